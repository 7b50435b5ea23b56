// Project package export and import: the package frame around the preset
// entry and its two sections, the threads that do the file work, and the
// file choosers that start them.
#include "presets/KRMProjectPackage.h"

#include "platform/FileUtils.h"
#include "platform/KRMDialogs.h"
#include "platform/Platform.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/KRMPresetManager.h"

namespace VELTRUM
{
using namespace krmattr;

namespace
{
// The longest preset file an entry may carry: its XML and its data image.
constexpr int64_t kMaxEntryBytes = VeltrumPreset::kMaxXmlBytes + KRMPreset::kMaxDataSize * 2;
constexpr int kMaxMarkerBytes = 64;
constexpr int kMaxIdBytes = 4096;

// A null listener is allowed, so exportProject and importProject can report each stage without
// testing for one.
void report (VeltrumProgressListener* progress, double fraction)
{
    if (progress != nullptr)
        progress->setProgress (fraction);
}

// Hands a stored data image to a preset writer.
struct StoredData final : VeltrumPresetChunkInterface
{
    // Keeps a reference to the block, not a copy, so the block must outlive this object. In
    // exportProject it is the snapshot's data, which the caller holds throughout.
    explicit StoredData (const juce::MemoryBlock& b) : bytes (b) {}
    // Empty because this object only feeds a writer; exportProject passes it to writeToStream and
    // never reads through it.
    void readPresetData (juce::InputStream&) override {}
    void writePresetData (juce::OutputStream& out) override { out.write (bytes.getData(), bytes.getSize()); }
    const juce::MemoryBlock& bytes;
};

// An import's own hidden folder under the user half; removed, with all that
// was written into it, unless it became the project's folder.
struct StagingFolder
{
    // When no folder can be made within 100 tries, `folder` stays an empty File. The constructor
    // reports nothing itself, so importProject has to test for that before using it.
    explicit StagingFolder (const juce::File& user)
    {
        juce::Random random ((juce::int64) platform::randomSeed());
        for (int attempt = 0; attempt < 100 && folder == juce::File(); ++attempt)
        {
            const auto candidate = user.getChildFile (".krm-import-" + juce::String::toHexString (random.nextInt64()));
            // A name that is already in use counts as a failed try and a new random one is drawn,
            // so an import never adopts a folder it did not make.
            if (! files::anythingAt (candidate) && candidate.createDirectory().wasOk())
                folder = candidate;
        }
    }
    ~StagingFolder()
    {
        // An empty File means there is nothing to remove: either no folder was made, or
        // importProject cleared the member after the folder became the project's own.
        if (folder != juce::File())
            platform::removeTreeNoFollow (folder);
    }
    juce::File folder;
};

// A name for the imported project: the package's name made unique among the
// indexed presets (as every new name is), then, while the user half already
// holds anything of that name, base_2, base_3, … free in both.
juce::String uniqueImportName (KRMPresetManager& library, const juce::File& user, const juce::String& base)
{
    std::set<juce::String, CodeUnitLess> taken;
    for (auto* preset : library.getPresets())
        taken.insert (preset->getName());
    auto candidate = library.makeUniquePresetName (base);
    // The number is always appended to `base`, not to the last candidate. With base "Kit" and a
    // folder "Kit" already there, the next tries are "Kit_2" and "Kit_3", never "Kit_2_3".
    for (int n = 2; (taken.count (candidate) != 0 || files::anythingAt (user.getChildFile (candidate))) && n < 100000; ++n)
        candidate = base + "_" + juce::String (n);
    // The loop also ends when its counter runs out, so the last candidate is tested once more
    // here. An empty string tells importProject that no name was found.
    return files::isSafeName (candidate) && ! files::anythingAt (user.getChildFile (candidate)) ? candidate
                                                                                              : juce::String();
}
} // namespace

//==============================================================================
KRMPackageJob::KRMPackageJob (const juce::String& threadName, const juce::String& text, package::ProgressSink sink)
    : juce::Thread (threadName), mText (text), mSink (std::move (sink))
{
}

KRMPackageJob::~KRMPackageJob() { waitForThreadToExit (-1); }

// The run methods pass the job itself as the progress listener, so this and the sink it calls run
// on the job's thread, not on the thread that started the job.
void KRMPackageJob::setProgress (double fraction)
{
    if (mSink)
        mSink ((float) fraction, mText);
}

juce::String KRMPackageJob::getProblem() const
{
    // The job's thread writes the text while another thread may ask for it, so both sides take the
    // lock and the caller gets its own copy.
    const juce::ScopedLock sl (mProblemLock);
    return mProblem;
}

// Last step of both run methods. The text is stored before the success flag, so a thread that sees
// the flag set also finds the text that belongs to it.
void KRMPackageJob::finish (bool ok, const juce::String& problem)
{
    {
        const juce::ScopedLock sl (mProblemLock);
        mProblem = problem;
    }
    mSucceeded.store (ok);
}

KRMPresetExporter::KRMPresetExporter (KRMPresetFilterManager& manager, package::ProjectSnapshot snapshot,
                                      const juce::File& target, package::ProgressSink sink)
    : KRMPackageJob ("KRMPresetExporter", package::kExportingText, std::move (sink)), mManager (manager),
      mSnapshot (std::move (snapshot)), mTarget (target)
{
}

void KRMPresetExporter::run()
{
    // The package is put together whole, then replaces the old file at once.
    juce::MemoryOutputStream out;
    juce::String why;
    // Works from the snapshot alone, so the current preset may change while this thread is busy.
    // If it fails, the target file is not touched.
    bool ok = mManager.exportProject (mSnapshot, out, this, why);
    if (ok && ! files::writeAtomically (mTarget, out.getData(), out.getDataSize(), why))
        ok = false;
    finish (ok, why);
}

KRMPresetImporter::KRMPresetImporter (KRMPresetFilterManager& manager, juce::Array<juce::File> files,
                                      package::ProgressSink sink)
    : KRMPackageJob ("KRMPresetImporter", package::kImportingText, std::move (sink)), mManager (manager),
      mFiles (std::move (files))
{
}

// Takes the files one after another. A refused file does not stop the rest: its reason is added to
// the list and the job as a whole counts as failed, while projects already read stay in mImported.
void KRMPresetImporter::run()
{
    bool ok = true;
    juce::String problems;
    for (const auto& file : mFiles)
    {
        juce::String why;
        juce::FileInputStream source (file);
        if (! files::isRegularFile (file) || ! source.openedOk())
            why = "it cannot be opened";
        else
        {
            juce::BufferedInputStream in (source, 16384);
            std::unique_ptr<KRMPreset> project;
            // Because a place for the result is passed, importProject does not index the project
            // on this thread. importProjectFrom does that later, on its caller's thread.
            if (mManager.importProject (in, file.getFileNameWithoutExtension(), this, why, &project))
            {
                mImported.push_back (std::move (project));
                continue;
            }
        }
        ok = false;
        // Reasons are joined by "; ", each behind the quoted path of its file, so two refused
        // files give one line with two entries.
        problems << (problems.isEmpty() ? "" : "; ") << "\"" << file.getFullPathName() << "\": " << why;
    }
    finish (ok, problems);
}

//==============================================================================
bool KRMPresetFilterManager::captureProject (package::ProjectSnapshot& snapshot, juce::String& why)
{
    // Held until the data image has been written, so the cloned preset and its data are taken in
    // one locked step.
    const juce::ScopedLock sl (mLock);
    auto* current = dynamic_cast<KRMPreset*> (getCurrentPreset());
    if (current == nullptr || ! current->isProductPreset() || mChunk == nullptr)
    {
        why = "there is no project to export";
        return false;
    }
    auto copy = current->clone();
    snapshot.project.reset (static_cast<KRMPreset*> (copy.release()));
    juce::MemoryOutputStream data;
    // The data comes from the live chunk here and nowhere later; exportProject uses these stored
    // bytes through StoredData.
    mChunk->writePresetData (data);
    snapshot.data = data.getMemoryBlock();
    return true;
}

// The order written here is the format: start marker, kind, entry count, unique id, byte length,
// preset file, drum samples, author image, end marker. importProject reads the same fields in the
// same order, so a change on one side needs the same change on the other.
bool KRMPresetFilterManager::exportProject (const package::ProjectSnapshot& snapshot, juce::OutputStream& out,
                                            VeltrumProgressListener* progress, juce::String& why)
{
    auto* library = productManager();
    if (library == nullptr || snapshot.project == nullptr)
    {
        why = "there is no project to export";
        return false;
    }
    const auto& project = *snapshot.project;
    // A second clone, because the snapshot is const. The section writers get this entry along with
    // the project, and it is the entry that is written to the package.
    auto entry = std::unique_ptr<KRMPreset> (static_cast<KRMPreset*> (project.clone().release()));
    out.writeString (package::kStartMarker);
    out.writeInt (mKind);
    out.writeInt (1);

    // The sections follow the preset file in the package but are made first, into a buffer, since
    // the entry passes through both section writers before it is written itself.
    juce::MemoryOutputStream sections;
    library->writeDrumSamples (project, *entry, sections, progress);
    report (progress, 0.8);
    library->writeAuthorImage (project, *entry, sections);
    report (progress, 0.85);

    StoredData data (snapshot.data);
    juce::MemoryOutputStream file;
    if (! entry->writeToStream (&data, file))
    {
        // By now `out` already holds the start marker and two numbers. The caller must discard it
        // on failure, as KRMPresetExporter does with its memory stream.
        why = "the project cannot be written: " + entry->getLastProblem();
        return false;
    }
    report (progress, 0.9);
    out.writeString (entry->getUniqueId());
    // The length goes before the bytes so that the import knows where the preset file ends and the
    // sections begin.
    out.writeInt ((int) file.getDataSize());
    out.write (file.getData(), file.getDataSize());
    report (progress, 0.92);
    out.write (sections.getData(), sections.getDataSize());
    report (progress, 0.97);
    out.writeString (package::kEndMarker);
    report (progress, 1.0);
    return true;
}

// Everything is read into a staging folder first, and only the rename near the end gives the
// project its place. Until then a refusal leaves no project behind, just a reason in `why`.
bool KRMPresetFilterManager::importProject (juce::InputStream& in, const juce::String& packageName,
                                            VeltrumProgressListener* progress, juce::String& why,
                                            std::unique_ptr<KRMPreset>* imported)
{
    auto* library = productManager();
    if (library == nullptr)
    {
        why = "there is no library";
        return false;
    }
    juce::String marker, id;
    int kind = -1, count = 0, size = 0;
    if (! readBoundedString (in, kMaxMarkerBytes, marker) || marker != package::kStartMarker)
    {
        why = "it is no project package";
        return false;
    }
    if (! readWholeInt (in, kind) || kind != mKind)
    {
        why = "it was written by another kind of library";
        return false;
    }
    if (! readWholeInt (in, count) || count != 1)
    {
        why = "it holds " + juce::String (count) + " entries where a project package holds one";
        return false;
    }
    report (progress, 0.1);
    // Negative when the stream cannot tell its length; then only the fixed limit applies.
    // Otherwise a stored size of 5000 with 3000 bytes left is refused before anything is created
    // on disk.
    const auto left = in.getNumBytesRemaining();
    if (! readBoundedString (in, kMaxIdBytes, id) || ! readWholeInt (in, size) || size <= 0 || size > kMaxEntryBytes
        || (left >= 0 && size > left))
    {
        why = "its preset entry is damaged";
        return false;
    }

    const auto root = library->getLibraryRoot();
    const auto user = root.getChildFile (kUser);
    // The name becomes both a folder and a file name below, so it has to pass before any path is
    // built from it.
    if (! files::isSafeName (packageName))
    {
        why = "\"" + packageName + "\" cannot be a project name";
        return false;
    }
    if (! files::isWritableFolderUnder (root, user, why) || ! createDirectoryRecursively (user))
    {
        // Only the first of the two checks is given `why`; when making the directory fails, the
        // text is still empty and is filled in here.
        if (why.isEmpty())
            why = "the folder \"" + user.getFullPathName() + "\" cannot be made";
        return false;
    }
    // From here on, each early return removes the folder and what was written into it through the
    // destructor. It lies inside the user half, so the final move is a rename within one parent
    // folder.
    StagingFolder staging (user);
    const auto name = uniqueImportName (*library, user, packageName);
    if (staging.folder == juce::File() || name.isEmpty())
    {
        why = staging.folder == juce::File() ? "no folder can be made in \"" + user.getFullPathName() + "\""
                                             : "no free name is left for \"" + packageName + "\"";
        return false;
    }
    // The file gets its final name at once, so renaming the folder later is enough and the file
    // itself need not be renamed.
    const auto file = staging.folder.getChildFile (name + library->getExtension());
    // Takes the entry's `size` bytes from the stream, which must then stand at the first byte of
    // the drum samples.
    if (! files::copyStreamToFile (in, size, file, why))
        return false;
    report (progress, 0.2);

    auto read = library->createPresetFromFile (file);
    std::unique_ptr<KRMPreset> preset (dynamic_cast<KRMPreset*> (read.get()));
    // Ownership moves only when the cast succeeded. Otherwise `read` still owns the object and
    // deletes it; without the release both pointers would delete the same preset.
    if (preset != nullptr)
        read.release();
    if (preset == nullptr || preset->getLastProblem().isNotEmpty() || ! preset->isProductPreset())
    {
        why = preset == nullptr || preset->getLastProblem().isEmpty() ? juce::String ("its entry holds no project")
                                                                       : "its project does not read: " + preset->getLastProblem();
        return false;
    }
    // The project lives in the user half from now on, whatever half it came from.
    preset->setAttribute (kFactUser, kUser, false);
    report (progress, 0.5);
    // The stream is read straight through, so the samples must come before the author image, as
    // exportProject wrote them.
    if (! library->readDrumSamples (staging.folder, in, *preset, progress, why))
        return false;
    report (progress, 0.8);
    if (! library->readAuthorImage (staging.folder, in, *preset, why))
        return false;
    // Checked after both sections, so a package that is cut short or whose sections were read to
    // the wrong length is refused while it is still in staging.
    if (! readBoundedString (in, kMaxMarkerBytes, marker) || marker != package::kEndMarker)
    {
        why = "it does not end with its end marker";
        return false;
    }

    // From the rename on, events may name the preset: a refusal keeps it alive.
    preset->rename (name);
    // The id stored in the package may already be in the library, for instance when the same
    // package is imported twice, so it is not taken over as it stands.
    preset->setUniqueId (library->makeUniquePresetId (id));
    const auto folder = user.getChildFile (name);
    // The XML is updated first because the preset's file still lies in the staging folder; after
    // the folder's rename that path would be gone. If the update fails, the rename is not tried.
    if (! preset->updateXmlInFile() || ! files::renameWithoutReplacing (staging.folder, folder, why))
    {
        if (why.isEmpty())
            why = preset->getLastProblem();
        library->keepAlive (std::move (preset));
        return false;
    }
    preset->setModified (false);
    // Takes the folder out of the destructor's care, now that it is the project's.
    staging.folder = juce::File();
    // Same file name, new folder: the preset must stop pointing at the staging path, which no
    // longer exists.
    preset->setFile (folder.getChildFile (file.getFileName()));
    report (progress, 0.9 * 1.0 / 5.0);
    // With a receiver the caller owns the project and must index it; without one it is indexed
    // right here.
    if (imported != nullptr)
        *imported = std::move (preset);
    else
        indexImportedProject (std::move (preset));
    report (progress, 1.0);
    return true;
}

void KRMPresetFilterManager::indexImportedProject (std::unique_ptr<KRMPreset> project)
{
    auto* library = productManager();
    if (library == nullptr || project == nullptr)
        return;
    // The raw pointer is released to the library, so `project` is empty afterwards. The import
    // event is posted only once the preset has been added.
    library->addPresetWithDrums (project.release(), true, nullptr);
    postFilterEvent (kEventPackageImported, 0, 0, nullptr);
    mNeedsRebuild = true;
}

//==============================================================================
juce::File KRMPresetFilterManager::packageFileFor (const juce::File& chosen)
{
    // Drops the last extension before adding the package's own, so "Kit.v2" becomes "Kit" plus
    // that extension. A name that is not accepted gives an empty File, which exportProjectTo
    // refuses.
    const auto base = chosen.getFileNameWithoutExtension().trim();
    if (! files::isSafeName (base))
        return {};
    return chosen.getParentDirectory().getChildFile (base + package::kExtension);
}

bool KRMPresetFilterManager::runPackageJob (KRMPackageJob& job, juce::String& why)
{
    job.startThread();
    // Waits in slices of 20 ms on either path, so the end of the job is noticed soon. The problem
    // text and the result are read only after the thread has stopped.
    while (job.isThreadRunning())
    {
        auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        // The message loop keeps running meanwhile, so that the views stay
        // live and the progress is shown; once it is told to quit, plain waiting.
        if (messages == nullptr || ! messages->isThisTheMessageThread() || ! messages->runDispatchLoopUntil (20))
            job.waitForThreadToExit (20);
    }
    why = job.getProblem();
    return job.succeeded();
}

bool KRMPresetFilterManager::exportProjectTo (const juce::File& target, package::ProgressSink sink, juce::String& why)
{
    package::ProjectSnapshot snapshot;
    // The snapshot is taken on the calling thread before the job exists. With an empty target it
    // is skipped, which leaves `why` for the text below.
    if (target == juce::File() || ! captureProject (snapshot, why))
    {
        if (why.isEmpty())
            why = "no package file was named";
        return false;
    }
    // Ends the former job before the next is built; the assignment alone would construct the new
    // one while the old still existed.
    mExporter.reset();
    mExporter = std::make_unique<KRMPresetExporter> (*this, std::move (snapshot), target, std::move (sink));
    return runPackageJob (*mExporter, why);
}

bool KRMPresetFilterManager::importProjectFrom (const juce::File& file, package::ProgressSink sink, juce::String& why)
{
    mImporter.reset();
    mImporter = std::make_unique<KRMPresetImporter> (*this, juce::Array<juce::File> { file }, std::move (sink));
    const bool ok = runPackageJob (*mImporter, why);
    // Runs whatever `ok` says, because the list holds just the projects that did come through, and
    // they are indexed here on the calling thread once the job has ended.
    for (auto& project : mImporter->takeImported())
        indexImportedProject (std::move (project));
    return ok;
}

namespace
{
// The caller's sink and a progress window, both.
package::ProgressSink withWindow (platform::dialogs::Progress& window, package::ProgressSink sink)
{
    // The window is captured by reference and used from the job's thread. It must outlive the
    // job's run, which holds because runPackageJob does not return before the thread has ended.
    return [&window, sink = std::move (sink)] (float fraction, const juce::String& text) {
        window.moved (fraction, text);
        if (sink)
            sink (fraction, text);
    };
}
} // namespace

void KRMPresetFilterManager::exportProjectFile (package::ProgressSink sink)
{
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return;
    const auto proposed = juce::File::getSpecialLocation (juce::File::userDesktopDirectory)
                              .getChildFile (current->getDisplayName() + package::kExtension);
    const auto chosen = platform::dialogs::chooseFile ("Select the output file", proposed,
                                                       juce::String ("*") + package::kExtension, true);
    if (chosen == juce::File())
        return;
    // The chooser asked about the file it showed; the package may go to
    // another name, which is asked about again.
    const auto target = packageFileFor (chosen);
    // The question comes up only when the name was changed and something already has the new name;
    // declining it ends the export without a message.
    if (target != chosen && files::anythingAt (target)
        && ! platform::dialogs::askYesNo ("Replace the package?",
                                          "\"" + target.getFullPathName() + "\" already exists. Do you want to replace it?"))
        return;
    juce::String why;
    platform::dialogs::Progress window (package::kExportingText);
    if (! exportProjectTo (target, withWindow (window, std::move (sink)), why))
    {
        juce::Logger::writeToLog ("Project export failed: " + why);
        platform::dialogs::showMessage ("Error", "The project could not be exported: " + why);
    }
}

void KRMPresetFilterManager::importProjectFile (package::ProgressSink sink)
{
    const auto chosen = platform::dialogs::chooseFile ("Select the project to import", {},
                                                       juce::String ("*") + package::kExtension, false);
    if (chosen == juce::File())
        return;
    juce::String why;
    platform::dialogs::Progress window (package::kImportingText);
    if (! importProjectFrom (chosen, withWindow (window, std::move (sink)), why))
        juce::Logger::writeToLog ("Project import failed: " + why);
}

} // namespace VELTRUM
