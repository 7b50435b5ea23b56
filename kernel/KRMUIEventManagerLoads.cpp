// The UI event manager's loading side: sample loads into the kernel's sample
// slots, the starters of the library loaders and the reload handshake with
// the kernel (command 33 out, event 90 back, event 93 for readiness) with its
// 50 ms retry.
#include "kernel/KRMUIEventManager.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMParameterIds.h"
#include "engine/samples/SampleFileReader.h"
#include "platform/FileUtils.h"

#include <cstdio>
#include <utility>

namespace VELTRUM
{
namespace
{
// Retry period of the handshake timer: a request that finds the kernel busy, or whose stop command
// was refused, is tried again after this many milliseconds.
constexpr int kRetryMs = 50;
constexpr int kStopPollMs = 20;
constexpr int kLayerCount = 6;
constexpr int kDrumCount = 16;
constexpr int kAllPrograms = 0xFFFF;
constexpr int kSampleGenerator = 3;
constexpr int kFirstGenerator = KRMParameterIds::kGeneratorFirst;
constexpr int kPhysicalGenerator = 2;
constexpr int kAnalogGenerator = 1;
// One id per drum from here: drum 0 uses 1602, drum 15 uses 1617, and the second axis begins right
// after at 1618. They hold how many recorded values each axis of a "Physical" drum's grid has.
constexpr int kFirstGridCount1 = 1602;
constexpr int kFirstGridCount2 = 1618;
constexpr int kLoaderStopMs = 1000;
constexpr int kPatternCopyPollMs = 100;
// The bank and pattern that play; and the motion-lane notice that means
// "every lane of every track".
constexpr int kPlayingBank = 2514;
constexpr int kPlayingPattern = 2515;

// Attribute names carry an index: numbered ("SAMPLE_PATH", 3) gives "SAMPLE_PATH_3".
juce::String numbered (const char* key, int n) { return juce::String (key) + "_" + juce::String (n); }
} // namespace

//==============================================================================
// Samples

juce::String KRMUIEventManager::inspectSampleFile (const juce::File& file, unsigned int& lengthMs)
{
    // Preset attributes name these files, so they come from outside: only a
    // regular file that an audio reader accepts is handed to the kernel (a
    // FIFO or a device would block the loader thread).
    lengthMs = 0;
    if (! file.exists())
        return "file does not exists";
    // A FIFO counts as a file to the framework, and opening it would wait
    // for a writer: only what stat calls a regular file is opened.
    if (! files::isRegularFile (file))
        return "not a regular file";
    // The sample loader's own opener and header check, so that what passes
    // here is what the loader takes.
    juce::String reason;
    // The reader is handed the file's stream and reads from it; when no reader comes back, the
    // opener has put the cause in reason.
    std::unique_ptr<juce::AudioFormatReader> reader (openSampleReader (file, file.createInputStream(), reason));
    if (reader == nullptr)
        return reason;
    reason = checkSampleReader (*reader, file.getSize());
    if (reason.isNotEmpty())
        return reason;
    // Computed only after the header check has passed. The cast cuts the fraction off: 1000 frames
    // at 44100 Hz last 22.67 ms and give 22. A file shorter than one millisecond gives 0, which
    // the "longest sample" searches treat like no sample at all.
    lengthMs = (unsigned int) ((double) reader->lengthInSamples / reader->sampleRate * 1000.0);
    return {};
}

juce::String KRMUIEventManager::checkSampleFile (const juce::File& file)
{
    unsigned int length = 0;
    return inspectSampleFile (file, length);
}

// The reason for a refusal is dropped here, so a caller sees a refused file only as length 0.
unsigned int KRMUIEventManager::measureSample (const juce::File& file)
{
    unsigned int length = 0;
    inspectSampleFile (file, length);
    return length;
}

// One entry for three situations. While collectKitSamples runs, the file only joins the batch;
// while the owner's whole load finishes its drums, the sample is only counted for the loader;
// otherwise a load command with an open stream goes to the kernel. Validation comes first in all
// three. lengthMs is left untouched on a refusal, and on a clear that is sent as a command, so
// callers start it at 0.
bool KRMUIEventManager::loadSample (int drum, int layer, int j, int k, int kind, const juce::File& file,
                                    bool resetGenerator, bool updateAttributes, unsigned int& lengthMs)
{
    // A default-constructed File is the request to clear the layer: it skips the inspection and
    // later travels as size 0 with a null stream.
    const bool hasFile = file != juce::File();
    unsigned int length = 0;
    if (hasFile)
    {
        const auto reason = inspectSampleFile (file, length);
        if (reason.isNotEmpty())
        {
            if (mAlert && (mCollecting == nullptr || mCollectAlerts))
                mAlert ("Error", "Can not load file " + file.getFullPathName() + "\nReason: " + reason);
            // The loader waits for one report per counted sample, so a refused file must report
            // too. A collecting pass is no part of the loader's job and reports nothing.
            if (mLoader != nullptr && mCollecting == nullptr)
                mLoader->sampleFailed();
            return false;
        }
    }
    // Only a file that can be loaded changes the drum's generator: a refused
    // one leaves the drum playing what it did.
    if (resetGenerator && ! setDrumGenerator (drum, kind))
        return false;
    if (mCollecting != nullptr)
    {
        if (hasFile)
            mCollecting->add (drum, layer, j, k, file);
        lengthMs = length;
        return true;
    }
    // The sample already went to the kernel with the whole load. Sending it again would load it
    // twice, yet the loader still needs its report to reach its total.
    if (mSamplesWithLoad)
    {
        lengthMs = length;
        if (mLoader != nullptr)
            mLoader->sampleLoaded();
        return true;
    }

    // Only "Sample" drums name a file per layer; a "Physical" drum finds its files through the
    // folder. On a clear the path becomes empty, so the next kit load skips this layer.
    if (updateAttributes && kind == kSampleGenerator)
    {
        mLibrary.setDrumAttribute (drum, numbered ("SAMPLE_PACKED", layer), "False", true);
        mLibrary.setDrumAttribute (drum, numbered ("SAMPLE_PATH", layer), hasFile ? file.getFullPathName() : juce::String(), true);
    }

    std::unique_ptr<juce::InputStream> stream;
    if (hasFile)
    {
        lengthMs = length;
        stream = file.createInputStream();
    }

    bool pushed;
    {
        // mPendingSampleCommand is a shared member, so filling it and sending it must happen under
        // one hold of the lock; otherwise another thread could overwrite the slot between the two
        // steps.
        const juce::ScopedLock sl (mLock);
        AudioKernelProxy::makeLoadSample (mPendingSampleCommand, drum, layer, j, k,
                                          hasFile ? file.getSize() : 0, stream.get(),
                                          mLoader != nullptr ? mLoader->sampleListener() : nullptr);
        pushed = mProxy.sendGuiCommand (mPendingSampleCommand);
    }
    if (pushed)
    {
        // Ownership passes on only when the queue took the command. After a refusal the unique_ptr
        // still holds the stream and closes it on return.
        stream.release(); // the kernel's sample loader owns it now
    }
    else if (mLoader != nullptr)
    {
        // The loader waits for one report per sample: this one never comes.
        mLoader->sampleFailed();
    }
    return pushed;
}

void KRMUIEventManager::loadGridSampleFromFolder (int drum, int layer, int j, int k, int value1, int value2,
                                                  const juce::File& folder, unsigned int& lengthMs)
{
    // A cell with no matching file is skipped without a word and without a loader report.
    // countDrumSamples uses the same lookup, so such a cell was not counted either.
    const auto file = mLibrary.findLayerSampleFile (folder, value1, value2, layer);
    if (file == juce::File())
        return;
    if (file.existsAsFile())
        loadSample (drum, layer, j, k, kPhysicalGenerator, file, false, false, lengthMs);
    else
        std::printf ("Can not load file %s\n", file.getFullPathName().toRawUTF8());
}

// Walks the grid with the layer innermost: 3 values on axis 1 and 4 on axis 2 give 3 * 4 * 6 = 72
// calls of cell. Counting and loading both go through here, which keeps their sets of cells the
// same. An empty folder path becomes an empty File, which is no directory, so nothing is called.
void KRMUIEventManager::forEachGridCell (int drum, const std::function<void (int, int, int, int, int, const juce::File&)>& cell)
{
    const auto folderPath = mLibrary.getSampleFilePath (drum, -1);
    const juce::File folder = folderPath.isNotEmpty() ? juce::File (folderPath) : juce::File();
    if (! folder.isDirectory())
        return;
    const int count1 = (int) mStore.getValue (kFirstGridCount1 + drum);
    const int count2 = (int) mStore.getValue (kFirstGridCount2 + drum);
    for (int j = 0; j < count1; ++j)
    {
        const int value1 = mLibrary.getDrumAttribute (drum, numbered ("PARAM1_SAMPLE_VAL", j)).getIntValue();
        for (int k = 0; k < count2; ++k)
        {
            const int value2 = mLibrary.getDrumAttribute (drum, numbered ("PARAM2_SAMPLE_VAL", k)).getIntValue();
            for (int layer = 0; layer < kLayerCount; ++layer)
                cell (layer, j, k, value1, value2, folder);
            // Run once per (j, k) pair so that a large grid does not hold up the message loop.
            // Kernel events can therefore be handled in the middle of the walk.
            runMessageLoop (1);
        }
    }
}

// The fixed line's value comes from the caller, while the other axis is read from the drum's
// attributes. With axis1, index 2 and value 64, the cells (0, 2), (1, 2) and so on are loaded,
// each with its own value1 and value2 = 64. The lengths are dropped: this reload does not fit the
// drum's macros.
void KRMUIEventManager::loadSampleGrid (int drum, bool axis1, int index, int value)
{
    const auto folderPath = mLibrary.getSampleFilePath (drum, -1);
    const juce::File folder = folderPath.isNotEmpty() ? juce::File (folderPath) : juce::File();
    if (! folder.isDirectory())
        return;
    // The other axis runs over its recorded values.
    const int count = (int) mStore.getValue ((axis1 ? kFirstGridCount1 : kFirstGridCount2) + drum);
    const char* key = axis1 ? "PARAM1_SAMPLE_VAL" : "PARAM2_SAMPLE_VAL";
    for (int layer = 0; layer < kLayerCount; ++layer)
        for (int n = 0; n < count; ++n)
        {
            const int other = mLibrary.getDrumAttribute (drum, numbered (key, n)).getIntValue();
            unsigned int length = 0;
            if (axis1)
                loadGridSampleFromFolder (drum, layer, n, index, other, value, folder, length);
            else
                loadGridSampleFromFolder (drum, layer, index, n, value, other, folder, length);
        }
}

bool KRMUIEventManager::refitDrumToSamples (int drum)
{
    unsigned int longest = 0;
    int longestLayer = -1;
    for (int n = 0; n < kLayerCount; ++n)
    {
        const auto path = mLibrary.getSampleFilePath (drum, n);
        const unsigned int length = path.isNotEmpty() ? measureSample (juce::File (path)) : 0;
        // The strict comparison keeps the first of equally long layers: lengths 300, 800, 800
        // choose layer 1. Without a readable file the result stays length 0 and layer -1.
        if (length > longest)
        {
            longest = length;
            longestLayer = n;
        }
    }
    return fitParameterRangesToSample (drum, (int) longest, longestLayer, true);
}

// The total announced to the loader must match the reports that loadDrumSamples will cause. Files
// that exist are counted even if the inspection refuses them later, because loadSample reports
// those as failed; missing ones are neither counted nor reported. Generators other than "Sample"
// and "Physical" give 0.
int KRMUIEventManager::countDrumSamples (int drum)
{
    int count = 0;
    const int generator = (int) mStore.getValue (kFirstGenerator + drum);
    if (generator == kSampleGenerator)
    {
        for (int n = 0; n < kLayerCount; ++n)
        {
            const auto path = mLibrary.getSampleFilePath (drum, n);
            if (path.isNotEmpty() && juce::File (path).existsAsFile())
                ++count;
            runMessageLoop (1);
        }
    }
    else if (generator == kPhysicalGenerator)
    {
        forEachGridCell (drum, [&] (int layer, int, int, int value1, int value2, const juce::File& folder) {
            if (mLibrary.findLayerSampleFile (folder, value1, value2, layer).existsAsFile())
                ++count;
        });
    }
    mLibrary.setDrumAttribute (drum, "SAMPLE_NUM", juce::String (count), false);
    return count;
}

bool KRMUIEventManager::loadSampleFilesIntoKit (const juce::Array<juce::File>& files)
{
    if (mLoadBusy > 0)
        return false;
    setLoadBusy();
    int drum = -1;
    // File i goes to drum i / 6, layer i % 6. With 14 files, drums 0 and 1 are filled and drum 2
    // gets files 12 and 13 as its layers 0 and 1. The loop ends at drum 16, so files beyond the
    // first 96 are ignored.
    for (int i = 0; i < files.size() && i / kLayerCount < kDrumCount; ++i)
    {
        const int layer = i % kLayerCount;
        // True once per drum, at its first file. The default patch must not be loaded again for
        // the following layers, and drum starts at -1 so that file 0 also gets here.
        if (i / kLayerCount != drum)
        {
            drum = i / kLayerCount;
            mImages.loadDefaultSamplePatch (drum + 1, 0);
            resetLayerSettings (drum);
            // Written straight to the store instead of through setDrumGenerator, which would ask
            // for a reload per drum; the one kit reload at the end covers them all.
            mStore.setValue (kFirstGenerator + drum, (float) kSampleGenerator);
        }
        mLibrary.setDrumAttribute (drum, numbered ("SAMPLE_PACKED", layer), "False", false);
        mLibrary.setDrumAttribute (drum, numbered ("SAMPLE_PATH", layer), files[i].getFullPathName(), false);
    }
    // Takes the busy state over under a new ticket; finishKitLoad releases it. If another reload
    // is still pending, this one waits on the timer.
    syncWithKernel();
    return true;
}

bool KRMUIEventManager::clearSample (int drum, int layer)
{
    unsigned int length = 0;
    return loadSample (drum, layer, 0, 0, kSampleGenerator, juce::File(), false, true, length);
}

//==============================================================================
// Requests and the handshake

bool KRMUIEventManager::sendProgramReload (int program)
{
    // The kernel answers this stop through programsReloaded, and only then are the patch and
    // samples pushed. Program 0 is the top program, 1 to 16 are drums 0 to 15.
    const juce::ScopedLock sl (mLock);
    return mProxy.sendProgramStop (program);
}

bool KRMUIEventManager::sendProgramReady (int program)
{
    const juce::ScopedLock sl (mLock);
    return mProxy.sendProgramStart (program);
}

// A drum that changes its generator starts from the default patch, and its
// sample layers from an open window at unity level: the values a drum kept
// while it played no samples (an analog drum's are near nil) would close the
// new patch's windows and silence every sample it loads.
void KRMUIEventManager::loadDefaultPatch (int drum, int generatorKind)
{
    mImages.loadDefaultPatch (drum + 1, generatorKind);
    resetLayerSettings (drum);
}

// Ids run by setting, then drum, then layer, so a drum's entries start kLayersPerDrum * drum past
// the setting's first id. The values are not sent one by one (sendToKernel is false): the reload
// that follows carries them.
void KRMUIEventManager::resetLayerSettings (int drum)
{
    for (int first : KRMParameterIds::kLayerSettingFirst)
        for (int layer = 0; layer < KRMParameterIds::kLayersPerDrum; ++layer)
        {
            const int id = first + KRMParameterIds::kLayersPerDrum * drum + layer;
            setParameter (id, KRMParameterIds::defaultValue (id), false, false, false, false, false, false, false);
        }
}

// False means postponed, not failed: the request is kept and the timer performs it once the kernel
// is free. There is room for one request only, so this replaces any that was still waiting.
bool KRMUIEventManager::setDrumGenerator (int drum, int kind)
{
    stopTimer();
    mRequest = {};
    mRequest.kind = kGeneratorChange;
    mRequest.drumA = drum;
    mRequest.generatorKind = kind;
    if (kernelBusy())
    {
        startTimer (kRetryMs);
        return false;
    }
    performPendingRequest();
    return true;
}

bool KRMUIEventManager::syncWithKernel() { return requestKitReload (false); }

bool KRMUIEventManager::requestKitReload (bool afterLibraryRead)
{
    setLoadBusy();
    stopTimer();
    mRequest = {};
    mRequest.kind = kReloadAll;
    mRequest.afterLibraryRead = afterLibraryRead;
    // Only a reload under way postpones the request here. A kernel that has not yet reported ready
    // is caught in performPendingRequest, which starts the timer itself, so true does not prove
    // that the stop has been sent.
    if (mPendingReload != 0)
    {
        startTimer (kRetryMs);
        return false;
    }
    performPendingRequest();
    return true;
}

// The single place where a stored request turns into action, reached from the starters, the timer
// and the library's change events. With the owner's whole load it is finished on the spot;
// otherwise it sends the stops, and programsReloaded does the rest when the kernel answers. With
// no request it just stops the timer.
void KRMUIEventManager::performPendingRequest()
{
    // A copy whose loader has not started yet is left out: loading the images now would take the
    // target drum before anything was copied into it.
    if (mImages.loadsWholeInstrument() && mRequest.kind != kNoRequest && ! mRequest.startCopyLoader)
    {
        stopTimer();
        const auto r = mRequest;
        mRequest = {};
        performWithWholeLoad (r);
        return;
    }
    if (kernelBusy())
    {
        startTimer (kRetryMs);
        return;
    }
    stopTimer();

    const auto r = mRequest;
    mRequest = {};
    bool sent = true;
    switch (r.kind)
    {
        case kReloadAll:
            // (1 << 16) - 1 sets bits 0 to 15, so one stop of program 0 is expected to bring
            // reports for all the drums. The awaited mask and mPendingReload are set before each
            // send, so an answer finds them in place.
            awaitReloads ((1 << kDrumCount) - 1);
            mPendingReload = kReloadAll;
            sent = sendProgramReload (0);
            break;
        case kReloadOne:
            if (r.startCopyLoader)
            {
                // A copy that waited for the kernel starts its loader now and,
                // like a copy started at once, waits for the loader's refresh
                // (filter event 13) before it asks for the reload: reloading
                // now would push the target's image before it was copied.
                dropLoader();
                mLoader = mLibrary.startInstrumentLoader (-1, r.drumA, r.drumB, 2);
                if (mLoader == nullptr)
                {
                    mLoadBusy = 0; // no job runs to end it
                    return;
                }
                // The request goes back with the flag cleared, so that the next call, from the
                // loader's change event, takes the reload path below instead of starting a second
                // copy.
                mRequest = r;
                mRequest.startCopyLoader = false;
                return;
            }
            // Drums count from 0 and programs from 1: for target drum 4 the awaited bit is 1 << 4
            // and the stopped program is 5.
            awaitReloads (1 << r.drumB);
            mPendingReload = kReloadOne;
            sent = sendProgramReload (r.drumB + 1);
            break;
        case kReloadTwo:
            awaitReloads ((1 << r.drumA) | (1 << r.drumB));
            mPendingReload = kReloadTwo;
            if (! r.swap)
                mLibrary.loadDrumFromPreset (r.drumA, r.drumB);
            sent = sendProgramReload (r.drumA + 1);
            // The call stands before "&& sent" so that the second stop goes out even when the
            // first was refused. One refusal is enough to have the whole request repeated.
            sent = sendProgramReload (r.drumB + 1) && sent;
            break;
        case kGeneratorChange:
            awaitReloads (1 << r.drumA);
            mPendingReload = kGeneratorChange;
            {
                const juce::ScopedLock sl (mLock);
                mPendingSampleCommand.clear();
            }
            loadDefaultPatch (r.drumA, r.generatorKind);
            sent = sendProgramReload (r.drumA + 1);
            break;
        default:
            break;
    }

    if (! sent)
    {
        // The kernel never heard the reload and will not answer: ask again
        // once the queue has room.
        mPendingReload = 0;
        mRequest = r;
        mRequest.startCopyLoader = false;
        startTimer (kRetryMs);
    }
}

// Order matters: the images are changed first, then the owner loads them, and only then are the
// drums finished, since that step assumes the kernel already has the programs and samples.
void KRMUIEventManager::performWithWholeLoad (const Request& r)
{
    if (r.kind == kGeneratorChange)
    {
        {
            const juce::ScopedLock sl (mLock);
            mPendingSampleCommand.clear();
        }
        loadDefaultPatch (r.drumA, r.generatorKind);
    }
    if (r.kind == kReloadTwo && ! r.swap)
        mLibrary.loadDrumFromPreset (r.drumA, r.drumB);
    mImages.loadWholeInstrument (r.afterLibraryRead);
    mPendingReload = 0;

    // The drums the request concerns, each with its sample loads, as the
    // kernel's answer for them would have had them finished.
    auto finishDrums = [this] (std::initializer_list<int> drums) {
        // finishProgramLoad picks the lowest flagged drum and clears its flag, so it runs once per
        // listed drum. For drums 7 and 3, the first pass finishes 3 and the second 7. The clamp
        // keeps an out-of-range number inside the array.
        mProgramReady.fill (false);
        for (int d : drums)
            mProgramReady[(size_t) juce::jlimit (0, kDrumCount - 1, d)] = true;
        for (size_t i = 0; i < drums.size(); ++i)
            finishProgramLoad (true);
        mLibrary.presetLoadFinished();
    };
    switch (r.kind)
    {
        case kReloadAll: finishKitLoad (true); break;
        case kReloadOne: finishDrums ({ r.drumB }); break;
        case kReloadTwo: finishDrums ({ r.drumA, r.drumB }); break;
        case kGeneratorChange: finishDrums ({ r.drumA }); break;
        default: break;
    }
}

void KRMUIEventManager::retryPendingRequest()
{
    // A program that missed a refused push is reloaded whole through the
    // same handshake as a load (stop, reload, push, ready), once the kernel
    // is free; the top program's miss reloads the kit.
    if (mRequest.kind == kNoRequest && ! kernelBusy())
    {
        // Takes one marked program per tick and leaves the others marked. Program 0 is looked at
        // first because its kit reload pushes every program again, which is why it clears all the
        // marks at once.
        for (int p = 0; p <= kDrumCount; ++p)
        {
            if (! mNeedsRepush[(size_t) p])
                continue;
            mRequest.kind = p == 0 ? kReloadAll : kReloadOne;
            mRequest.drumB = p - 1;
            if (p == 0)
                mNeedsRepush.fill (false);
            else
                mNeedsRepush[(size_t) p] = false;
            break;
        }
    }

    if (mRequest.kind == kNoRequest)
    {
        stopTimer();
        return;
    }
    performPendingRequest();
}

void KRMUIEventManager::timerCallback()
{
    retryPendingRequest();
}

void KRMUIEventManager::setKernelReady (int mask)
{
    // Ready needs all sixteen bits: 0xFFFF counts as ready, 0x7FFF does not, and bits above the
    // sixteenth are ignored.
    mKernelReady = (mask & kAllPrograms) == kAllPrograms;
}

void KRMUIEventManager::awaitReloads (int mask)
{
    mProgramReady.fill (false);
    mAwaitedReloads = mask;
}

void KRMUIEventManager::programsReloaded (int mask)
{
    // The kernel's report may name programs this request did not reload;
    // taking them would finish another drum and leave the asked-for one
    // waiting for its patch for good.
    mask &= mAwaitedReloads;
    // Flags add up over several reports. A kit reload answered with 0x00FF and then 0xFF00
    // finishes on the second one; until then the case below returns early.
    for (int i = 0; i < kDrumCount; ++i)
        if ((mask >> i) & 1)
            mProgramReady[(size_t) i] = true;

    switch (mPendingReload)
    {
        case kReloadAll:
            for (bool ready : mProgramReady)
                if (! ready)
                    return;
            // mPendingReload is cleared only afterwards. finishKitLoad lets the message loop run,
            // and a reload requested meanwhile must still see this one as pending and wait.
            finishKitLoad();
            mPendingReload = 0;
            break;
        case kReloadOne:
            finishProgramLoad();
            mPendingReload = 0;
            mLibrary.presetLoadFinished();
            break;
        case kReloadTwo:
            // If one report named both drums, the two calls finish both. If only one has arrived,
            // the second call finds no flag and returns false, and the wait goes on as a reload of
            // a single drum.
            finishProgramLoad();
            if (finishProgramLoad())
            {
                mLibrary.presetLoadFinished();
                mPendingReload = 0;
            }
            else
            {
                mPendingReload = kReloadOne;
            }
            break;
        case kGeneratorChange:
            // A report without the awaited drum finishes nothing, so the reload stays pending.
            if (finishProgramLoad())
                mPendingReload = 0;
            mLibrary.presetLoadFinished();
            break;
        default:
            break;
    }
}

bool KRMUIEventManager::loadDrumProgram (int program)
{
    mProgramReady[(size_t) (program - 1)] = false;
    // Patch and connections go out under one hold of the lock, so no other sender gets in between.
    // If the patch is refused the connections are not tried, and sendForProgram marks the program
    // for a full push.
    const bool sent = sendForProgram (program, [&] {
        return mImages.pushProgram (mProxy, program) && mImages.pushConnections (mProxy, program);
    });
    // A program whose patch did not reach the kernel loads no samples now:
    // its re-push reloads it.
    if (sent)
        loadDrumSamples (program);
    else if (mLoader != nullptr)
        mLoader->sampleFailed(); // the loader counts one step per program
    return sent;
}

void KRMUIEventManager::collectKitSamples (SampleBatch& batch, bool alerts)
{
    // While mCollecting is set, loadSample appends to the batch and returns before it reaches the
    // kernel or the loader. This way the batch is built by the same walk and checks as a normal
    // load. The earlier values are put back at the end.
    const auto previous = std::exchange (mCollecting, &batch);
    const bool previousAlerts = std::exchange (mCollectAlerts, alerts);
    for (int i = 0; i < kDrumCount; ++i)
        loadDrumSamples (i + 1, true);
    mCollecting = previous;
    mCollectAlerts = previousAlerts;
}

// Clearing the ready flag here is what lets finishProgramLoad move on to the next drum. With
// asLoaded the function only reads: flags, attributes, macro ranges and loader count stay as they
// are.
void KRMUIEventManager::loadDrumSamples (int program, bool asLoaded)
{
    const int d = program - 1;
    if (! asLoaded)
        mProgramReady[(size_t) d] = false;
    const int generator = (int) mStore.getValue (kFirstGenerator + d);
    unsigned int longest = 0;
    int longestLayer = -1;
    if (generator == kSampleGenerator)
    {
        for (int n = 0; n < kLayerCount; ++n)
        {
            const auto path = mLibrary.getSampleFilePath (d, n);
            if (path.isEmpty())
                continue;
            const juce::File file (path);
            if (! file.existsAsFile())
            {
                // Not counted among the loader's samples: alert once and
                // forget the name so that the next load does not ask again.
                if (mAlert && (mCollecting == nullptr || mCollectAlerts))
                    mAlert ("Error", "Can not load file " + path + "\nReason: " + checkSampleFile (file));
                if (! asLoaded)
                    mLibrary.setDrumAttribute (d, numbered ("SAMPLE_PATH", n), {}, false);
                continue;
            }
            unsigned int length = 0;
            // The result is not needed: a refused file leaves length at 0 and so cannot become the
            // longest, and loadSample has already reported it.
            loadSample (d, n, 0, 0, kSampleGenerator, file, false, false, length);
            if (length > longest)
            {
                longest = length;
                longestLayer = n;
            }
        }
    }
    else if (generator == kPhysicalGenerator)
    {
        forEachGridCell (d, [&] (int layer, int j, int k, int value1, int value2, const juce::File& folder) {
            unsigned int length = 0;
            loadGridSampleFromFolder (d, layer, j, k, value1, value2, folder, length);
            // longestLayer stays -1 for a grid, so the fit uses the whole length of the sample
            // instead of one layer's played fraction.
            longest = juce::jmax (longest, length);
        });
    }
    else if (generator == kAnalogGenerator && ! asLoaded)
    {
        for (int n = 0; n < kLayerCount; ++n)
            mLibrary.setDrumAttribute (d, numbered ("SAMPLE_PATH", n), {}, false);
    }
    if (longest > 0 && ! asLoaded)
        fitParameterRangesToSample (d, (int) longest, longestLayer, false);
    // This step is due on success as well; sampleFailed serves here as a plain count and signals
    // no error.
    if (mLoader != nullptr && ! asLoaded)
        mLoader->sampleFailed(); // the loader counts one step per program
}

// Finishes exactly one drum, the lowest one flagged, and returns false when none is. The loader
// hears the expected number before the first load and setSamplesRequested after the last.
bool KRMUIEventManager::finishProgramLoad (bool programsIn)
{
    int drum = -1;
    for (int i = 0; i < kDrumCount && drum < 0; ++i)
        if (mProgramReady[(size_t) i])
            drum = i;
    if (drum >= 0)
    {
        if (mLoader != nullptr)
            mLoader->addSamplesToLoad (countDrumSamples (drum));
        if (programsIn)
        {
            // The owner's load carried the program, its values, the hi-hat
            // pairs and its samples.
            const bool previous = std::exchange (mSamplesWithLoad, true);
            loadDrumSamples (drum + 1);
            mSamplesWithLoad = previous;
        }
        else
        {
            // The patch has to be in place before the program starts again; the mix values and the
            // hi-hat pairing follow the start.
            loadDrumProgram (drum + 1);
            sendProgramReady (drum + 1);
            resendDrumMixParameters (drum);
            sendHiHatPairs();
        }
        if (mLoader != nullptr)
            mLoader->setSamplesRequested();
    }
    mLoadBusy = 0;
    return drum >= 0;
}

void KRMUIEventManager::finishKitLoad (bool programsIn)
{
    // The counts of all drums are summed before the first load, so the loader knows the full total
    // before any report comes in.
    if (mLoader != nullptr)
    {
        int samples = 0;
        for (int i = 0; i < kDrumCount; ++i)
            samples += countDrumSamples (i);
        mLoader->addSamplesToLoad (samples);
    }
    if (programsIn)
    {
        // The owner's load carried every program, the values, the hi-hat
        // pairs and the samples; what is left is each drum's bookkeeping.
        const bool previous = std::exchange (mSamplesWithLoad, true);
        for (int i = 0; i < kDrumCount; ++i)
            loadDrumSamples (i + 1);
        mSamplesWithLoad = previous;
    }
    else
        sendKitAfterStop();
    if (mLoader != nullptr)
        mLoader->setSamplesRequested();
    mLibrary.presetLoadFinished();
    mStopAcknowledged = false;
    // The host sees the new kit's values.
    for (int id = KRMParameterIds::kMainFirst; id < KRMParameterIds::kMainFirst + KRMParameterIds::kMainCount; ++id)
        refreshHostEntry (id, false);
    setParameter (2497, mStore.getValue (2497), true, true, true, false, true, false, true);
    // Released last: the sends above let the message loop run, and a load started from there must
    // be refused by beginLoad until the kit is complete.
    mLoadBusy = 0;
}

void KRMUIEventManager::sendKitAfterStop()
{
    runMessageLoop (kStopPollMs);
    sendForProgram (0, [&] { return mImages.pushProgram (mProxy, 0); });
    // Cleared just before the drums so that only a stop arriving from now on counts. Each turn
    // runs the message loop for 20 ms, which gives such a stop a chance to be noticed between two
    // drums.
    mStopAcknowledged = false;
    for (int i = 0; i < kDrumCount; ++i)
    {
        runMessageLoop (kStopPollMs);
        if (! mStopAcknowledged)
        {
            loadDrumProgram (i + 1);
            sendProgramReady (i + 1);
            resendDrumMixParameters (i);
        }
        else
        {
            // After a stop no further patches or samples are pushed, but the remaining programs
            // were halted for the reload and must still be started, or they would stay silent.
            sendProgramReady (i + 1);
        }
    }
    sendProgramReady (0);
    if (! mStopAcknowledged)
        sendHiHatPairs();
}

//==============================================================================
// Load starters

bool KRMUIEventManager::beginLoad()
{
    if (mLoadBusy > 0)
        return false;
    // Set before the old loader is stopped, because that wait runs the message loop and a second
    // load started there must be turned away. After success mRequest is empty, so starters fill it
    // in only after this call.
    setLoadBusy();
    stopRunningLoader();
    return true;
}

void KRMUIEventManager::setLoadBusy() noexcept
{
    // mLoadBusy is a state and not a count; the ticket tells its holders apart. If a loader holds
    // ticket 5 and its kit reload takes 6, endLoadBusy (5) changes nothing.
    mLoadBusy = 1;
    ++mBusyTicket;
}

void KRMUIEventManager::endLoadBusy (int ticket)
{
    // A running timer means that a request is still waiting, and a pending reload will clear the
    // state itself when it finishes.
    if (ticket != mBusyTicket || mLoadBusy == 0 || mPendingReload != 0 || isTimerRunning())
        return;
    mRequest = {};
    mLoadBusy = 0;
}

bool KRMUIEventManager::startedOrFree()
{
    if (mLoader != nullptr)
        return true;
    endLoadBusy (mBusyTicket);
    return false;
}

void KRMUIEventManager::stopRunningLoader()
{
    if (mLoader != nullptr)
    {
        if (mLoader->isRunning())
        {
            mStopAcknowledged = false;
            // Tells the loader that no more requests will follow, and the kernel to drop its
            // queued sample loads, so that the thread can run to its end.
            mLoader->setSamplesRequested();
            sendProductCommand (KernelCommand::kSubStopSampleLoad, 0, 0);
            bool nudged = false;
            // There is no time limit here, unlike dropLoader. A loader still waiting for a sample
            // gets one made-up report, once, since the stopped kernel may not send it.
            while (mLoader->isRunning())
            {
                runMessageLoop (kStopPollMs);
                if (! nudged && mLoader->expectsSamples())
                {
                    mLoader->sampleLoaded();
                    nudged = true;
                }
            }
            // sendKitAfterStop reads this flag and then pushes no more drums.
            mStopAcknowledged = true;
        }
        mLoader.reset();
    }
    mRequest = {};
}

bool KRMUIEventManager::loadInstrument (int preset, int sourceDrum, int targetDrum)
{
    if (! beginLoad())
        return false;
    // The request is filled in before the loader starts, because the loader's change event makes
    // performPendingRequest act on it. The reload thus waits until the drum has been read into the
    // images.
    mRequest.kind = kReloadOne;
    mRequest.preset = preset;
    mRequest.drumA = sourceDrum;
    mRequest.drumB = targetDrum;
    mLoader = mLibrary.startInstrumentLoader (preset, sourceDrum, targetDrum, 1);
    return startedOrFree();
}

bool KRMUIEventManager::loadInstrumentIntoDrum (int preset, int targetDrum, KRMPresetFilterManager* filterManager)
{
    if (! beginLoad())
        return false;
    mRequest.kind = kReloadOne;
    mRequest.preset = preset;
    mRequest.drumB = targetDrum;
    mLoader = mLibrary.startInstrumentLoaderFor (filterManager, preset, targetDrum);
    return startedOrFree();
}

bool KRMUIEventManager::copyInstrument (int drumA, int drumB)
{
    // A drum copied onto itself is nothing: no job, no step, no busy state.
    if (drumA == drumB || ! beginLoad())
        return false;
    mRequest.kind = kReloadOne;
    mRequest.drumA = drumA;
    mRequest.drumB = drumB;
    mRequest.copy = true;
    if (kernelBusy())
    {
        // False is returned although the copy will still happen: the timer calls
        // performPendingRequest, which starts the loader when the kernel is free.
        mRequest.startCopyLoader = true;
        startTimer (kRetryMs);
        return false;
    }
    mLoader = mLibrary.startInstrumentLoader (-1, drumA, drumB, 2);
    return startedOrFree();
}

bool KRMUIEventManager::startTwoDrumLoad (int drumA, int drumB, bool swap)
{
    // A move onto itself or a swap with itself is nothing: no job, no busy state.
    if (drumA == drumB || ! beginLoad())
        return false;
    mRequest.kind = kReloadTwo;
    mRequest.drumA = drumA;
    mRequest.drumB = drumB;
    mRequest.swap = swap;
    mLoader = mLibrary.startInstrumentLoader (-1, drumA, drumB, swap ? 4 : 3);
    return startedOrFree();
}

bool KRMUIEventManager::moveInstrument (int drumA, int drumB) { return startTwoDrumLoad (drumA, drumB, false); }
bool KRMUIEventManager::swapInstruments (int drumA, int drumB) { return startTwoDrumLoad (drumA, drumB, true); }

bool KRMUIEventManager::loadPreset (int mode, int preset, bool flag, KRMPresetFilterManager* filterManager)
{
    if (! beginLoad())
        return false;
    mRequest.kind = kReloadAll;
    mRequest.preset = preset;
    mLoader = filterManager != nullptr ? mLibrary.startPresetLoaderFor (filterManager, mode, preset, flag)
                                       : mLibrary.startPresetLoader (mode, preset, flag);
    return startedOrFree();
}

bool KRMUIEventManager::restoreFromUndo (int drum)
{
    if ((mLoader != nullptr && mLoader->isRunning()) || mLoadBusy > 0)
        return false;
    setLoadBusy();
    // Only the stop and clear steps of the prelude: its busy check would
    // refuse the flag just set.
    stopRunningLoader();
    mRequest.kind = drum < 0 ? kReloadAll : kReloadOne;
    mRequest.drumB = drum;
    mLoader = mLibrary.startUndoLoader();
    // Unlike the other starters, this asks for the reload at once and does not wait for a change
    // event. A negative drum stands for the kit.
    performPendingRequest();
    mLibrary.refreshEditor (drum);
    return true;
}

bool KRMUIEventManager::restoreKitFromUndo() { return restoreFromUndo (-1); }
bool KRMUIEventManager::restoreInstrumentFromUndo (int drum) { return restoreFromUndo (drum); }

bool KRMUIEventManager::savePreset (KRMPreset* preset, bool copySamples, bool makeCurrent)
{
    if (preset == nullptr || mLoadBusy > 0)
        return false;
    setLoadBusy();
    dropLoader();
    mLoader = mLibrary.startPresetSaver (preset, copySamples, makeCurrent);
    return startedOrFree();
}

// The short way to end a loader: wait up to a second, then delete it. The kernel is not told and
// mRequest is left alone.
void KRMUIEventManager::dropLoader()
{
    if (mLoader != nullptr && mLoader->isRunning())
        mLoader->stop (kLoaderStopMs);
    mLoader.reset();
}

void KRMUIEventManager::finishPatternCopy (int bank, int pattern)
{
    // Blocks the caller in 100 ms steps without running the message loop. The notice must come
    // after the copy, or the lanes would be renewed from the old pattern.
    while (mLoader != nullptr && mLoader->isRunning())
        sleep (kPatternCopyPollMs);
    const bool playingBank = bank == (int) mStore.getValue (kPlayingBank);
    // A negative pattern means the whole bank was copied. If bank 1, pattern 4 is playing, a copy
    // into bank 1, pattern 5 sends nothing, while a copy of all of bank 1 does.
    const bool playingPattern = pattern < 0 || pattern == (int) mStore.getValue (kPlayingPattern);
    if (playingBank && playingPattern)
        sendMotionLaneChanged (kAllTracks, kAllLanes);
}

bool KRMUIEventManager::loadPatternPreset (int preset, KRMPresetFilterManager* filterManager, int bank0, int bank1,
                                           int pattern0, int pattern1)
{
    // Pattern copies go beside a running kit load: no busy check.
    dropLoader();
    mLoader = mLibrary.startPatternLoader (filterManager, preset, bank0, bank1, pattern0, pattern1);
    finishPatternCopy (bank1, pattern1);
    return true;
}

bool KRMUIEventManager::loadBankPreset (int preset, KRMPresetFilterManager* filterManager, int bank0, int bank1)
{
    dropLoader();
    mLoader = mLibrary.startBankLoader (filterManager, preset, bank0, bank1);
    finishPatternCopy (bank1, -1);
    return true;
}

void KRMUIEventManager::setAudioExporter (std::unique_ptr<UIEventAudioExport> exporter)
{
    stopAudioExport();
    mAudioExporter = std::move (exporter);
    if (mAudioExporter != nullptr)
        mAudioExporter->setGuiInterface (mEditor);
}

void KRMUIEventManager::startAudioExport (const juce::String& path, int bank, int pattern)
{
    // The old export ends before the arguments are checked, so an out-of-range bank or pattern
    // still stops it. Bank -1 is the plain stop request.
    stopAudioExport();
    if (bank == -1 || makeAudioExporter == nullptr || ! juce::isPositiveAndBelow (bank, PatternStoreLayout::kBanks)
        || ! juce::isPositiveAndBelow (pattern, PatternStoreLayout::kPatternsPerBank))
        return;
    setAudioExporter (makeAudioExporter (path, bank, pattern));
}

void KRMUIEventManager::stopAudioExport()
{
    if (mAudioExporter == nullptr)
        return;
    if (mAudioExporter->isRunning())
        mAudioExporter->stop (kLoaderStopMs);
    mAudioExporter.reset();
}

void KRMUIEventManager::setEditor (VJGuiInterface* editor)
{
    // Kept even without an export, since setAudioExporter passes it to the next one.
    mEditor = editor;
    if (mAudioExporter != nullptr && mAudioExporter->isRunning())
        mAudioExporter->setGuiInterface (editor);
}

void KRMUIEventManager::postBrowseMessage (const juce::String& text, int value)
{
    if (mEditor == nullptr)
        return;
    auto* message = new VJGuiMessageWithMultipleString (1, 0, juce::StringArray (text));
    message->ints[0] = value;
    mEditor->sendGuiMessage (kBrowseMessage, message, false);
}

void KRMUIEventManager::presetFilterManagerChanged (int event, int a, int b)
{
    if (event == 9)
    {
        // Replaces the request the starter left and takes a new busy ticket, so the loader's own
        // end cannot release the state while the kit is still reloading.
        requestKitReload (true);
        setParameter (105, 0.0f, false, false, true, false, true, false, true);
        setParameter (2527, 0.0f, false, false, true, false, true, false, true);
        // Sent to the kernel only if the stored value is 1; when it is not, nothing has to change
        // there.
        if ((int) mStore.getValue (2524) == 1)
            setParameter (2524, 0.0f, true, false, true, false, true, false, true);
        if (mStore.getValue (3160) != 0.0f)
            setParameter (3160, 0.0f, true, true, true, false, true, false, true);
        setParameter (2505, 0.0f, false, false, true, false, true, false, true);
        setParameter (1490, 0.0f, false, true, true, false, true, false, true);
        mLibrary.refreshEditor (-1);
        mLibrary.clearUndoHistory();
    }
    else if (event == 13)
    {
        // An empty request must not be marked, as there is nothing to reload. The mark later
        // reaches loadWholeInstrument as its changedOnly argument.
        if (mRequest.kind != kNoRequest)
            mRequest.afterLibraryRead = true;
        performPendingRequest();
        mLibrary.refreshEditor (a);
        if (b >= 0)
            mLibrary.refreshEditor (b);
    }
}

} // namespace VELTRUM
