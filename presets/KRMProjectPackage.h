// Project packages (".kpk"): one project with its samples and author image,
// to move it to another library or machine.
//
// Layout (int: 4 bytes little-endian; string: UTF-8 and one zero byte):
//   string "QTM_start", int the writing manager's kind, int the entry count
//   (always 1), string the project's id, int the size of its preset file, the
//   preset file, the drum-sample section and the optional author-image
//   section (KRMPresetManager.h), string "QTM_end".
//
// The package threads do the file work while their starter waits; they
// report their progress with the text "Exporting project..." or "Importing
// project...". A job is never cut off half way: whoever deletes one waits
// for its end (a killed thread would leave its files and locks behind).
#pragma once

#include "presets/VeltrumPresetManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace VELTRUM
{
class KRMPreset;
class KRMPresetFilterManager;

namespace package
{
inline const char* const kStartMarker = "QTM_start";
inline const char* const kEndMarker = "QTM_end";
inline const char* const kExtension = ".kpk";
inline const char* const kExportingText = "Exporting project...";
inline const char* const kImportingText = "Importing project...";

// Where a package job's progress goes: (fraction 0-1, text), from the job's thread.
using ProgressSink = std::function<void (float fraction, const juce::String& text)>;

// What an export takes from the instrument before its thread starts: a copy
// of the project's attributes and the instrument's data image as it is now.
struct ProjectSnapshot
{
    std::unique_ptr<KRMPreset> project;
    juce::MemoryBlock data;
};
} // namespace package

// Shared by both threads: the progress text and the sink.
class KRMPackageJob : public juce::Thread, public VeltrumProgressListener
{
public:
    KRMPackageJob (const juce::String& threadName, const juce::String& text, package::ProgressSink sink);
    ~KRMPackageJob() override;

    void setProgress (double fraction) override;
    bool succeeded() const noexcept { return mSucceeded.load(); }
    juce::String getProblem() const;

protected:
    void finish (bool ok, const juce::String& problem);

private:
    const juce::String mText;
    package::ProgressSink mSink;
    std::atomic<bool> mSucceeded { false };
    mutable juce::CriticalSection mProblemLock;
    juce::String mProblem;
};

// Writes a package of the snapshot into the target file: a complete package
// replaces the old file, a failed one leaves it as it was.
class KRMPresetExporter final : public KRMPackageJob
{
public:
    KRMPresetExporter (KRMPresetFilterManager& manager, package::ProjectSnapshot snapshot, const juce::File& target,
                       package::ProgressSink sink);
    ~KRMPresetExporter() override { waitForThreadToExit (-1); }
    void run() override;

private:
    KRMPresetFilterManager& mManager;
    package::ProjectSnapshot mSnapshot;
    const juce::File mTarget;
};

// Reads each package file of the list into the library, in order.
class KRMPresetImporter final : public KRMPackageJob
{
public:
    KRMPresetImporter (KRMPresetFilterManager& manager, juce::Array<juce::File> files, package::ProgressSink sink);
    ~KRMPresetImporter() override { waitForThreadToExit (-1); }
    void run() override;
    // The projects read, in package order, for the waiting thread to index
    // (once the thread has ended).
    std::vector<std::unique_ptr<KRMPreset>> takeImported() { return std::move (mImported); }

private:
    KRMPresetFilterManager& mManager;
    const juce::Array<juce::File> mFiles;
    std::vector<std::unique_ptr<KRMPreset>> mImported;
};

} // namespace VELTRUM
