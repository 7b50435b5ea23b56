// The "Audio Exporter": a thread that renders one pattern of the current
// project into a 16-bit stereo WAV file through the processor's own block
// renderer, faster than real time, while the host's processing is suspended
// (the host's blocks get silence meanwhile, never a wait). Its progress goes
// to parameter 3202: 0 at the start, 0.5 after the pre-roll, 0.8 after the
// first pass, then 1 when the file is complete, or -1 when the render was
// stopped or the file could not be written; in both of the latter cases no
// file is left (nor a part of one), and a failure says why in an alert.
#pragma once

#include "kernel/KRMUIEventManager.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace VELTRUM
{
class KRMAudioProcessor;

// Where an export writes its bytes: the stream for a file (a test gives one
// that fails); null when the file cannot be opened.
using KRMExportStreamFactory = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

// What the render needs of the thread that runs it.
struct KRMExportJob
{
    std::function<bool()> shouldStop = [] { return false; };
    KRMExportStreamFactory openStream;
    // Why the file was not written (empty when it was, or when stopped).
    juce::String error;
};

class KRMAudioExporter final : public juce::Thread, public UIEventAudioExport
{
public:
    static constexpr int kProgressParameter = 3202;
    static constexpr int kSecondPassParameter = 2413;
    static constexpr int kPreRollSamples = 96000;
    static constexpr int kStreamBufferBytes = 32768;

    KRMAudioExporter (KRMAudioProcessor& processor, juce::String path, int bank, int pattern,
                      KRMExportStreamFactory streams = {});
    // Waits for the render to end (it checks for a stop every block): the
    // processor must never stay suspended.
    ~KRMAudioExporter() override;

    bool isRunning() override { return isThreadRunning(); }
    // Asks the render to stop and waits up to timeoutMs; never kills it.
    bool stop (int timeoutMs) override;
    void setGuiInterface (VJGuiInterface* gui) override { mGui.store (gui); }

    // A file stream with the export's buffer (null when it cannot be opened).
    static std::unique_ptr<juce::OutputStream> openFileStream (const juce::File& file);

private:
    void run() override;

    KRMAudioProcessor& mProcessor;
    const juce::String mPath;
    const int mBank, mPattern;
    KRMExportStreamFactory mStreams;
    std::atomic<VJGuiInterface*> mGui { nullptr };
};

} // namespace VELTRUM
