/*
 * Turns messages from the editor's views into edits of the project, the kernel and the editor's
 * screens. The constructor registers a fixed list of ids, and the dispatcher checks each payload
 * before passing it to the UI event manager, the processor, the pattern store or an editor
 * callback. Copies, moves, swaps and resets first ask the user, then change the store's bytes,
 * then announce the changed motion lanes. Sample loads write parameters and project attributes as
 * well, so their steps depend on order. The helpers at the end share the hub's parameters for the
 * current bank and pattern and read the project from the first filter manager.
 */
#include "gui/main/KRMEditorMessages.h"

#include "gui/main/KRMEditorValues.h"
#include "gui/widgets/KRMDraggableImageButton.h"
#include "kernel/KRMEffectSlotTables.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMPatternRecallInfoReader.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/KRMDialogs.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMLoadUndoActions.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"

#include <memory>
#include <vector>

namespace VELTRUM
{
namespace
{
using Layout = PatternStoreLayout;
using Unit = KRMDraggableImageButton::DragId;

// Constructor and destructor both walk this list, so a new id needs an entry here and a case in
// handleGuiMessage. Id 0, kTrackChanged, is absent because this class only sends it.
constexpr int kMessageIds[] = { 44, 34, 31, 30, 2, 4, 5, 12, 11, 32, 14, 13, 6, 21, 23, 7, 8, 9,
                                15, 16, 17, 19, 29, 36, 26, 10, 35, 41 };
constexpr int kDrums = Layout::kTracks;
constexpr int kPartSteps = 16;
// The part count also bounds the bank indexes in unitCount, so changing kPartSteps changes which
// banks a copy, move or swap accepts.
constexpr int kParts = Layout::kSteps / kPartSteps;
constexpr int kLanes = KRMParameterIds::kMotionLanes; // 36 motion lanes, repeat, shift, velocity

constexpr int kEditMode = 3160;
constexpr int kQueuedBank = 2516, kQueuedPattern = 2517;
constexpr int kBank = 2514, kPattern = 2515;
constexpr int kSoundDesigner = 3207;
constexpr int kGridCountsA = 1602, kGridCountsB = 1618;
constexpr int kLastEffectStrip = fx::kMasterSlot;

// The macros' start values and names of a drum that has just become a
// "Sample" drum: pitch centred, no attack, full decay, no frequency shift.
struct MacroDefault
{
    // The id for drum 0; the drum index is added to it, so Pitch of drum 3 is 143 + 3 = 146. The
    // starts lie at least 16 apart, which keeps the drums' ids from overlapping.
    int firstId;
    float value;
    const char* name;
};
constexpr MacroDefault kSampleMacros[6] = { { 143, 0.5f, "Pitch" },      { 159, 0.0f, "Attack" },
                                            { 175, 1.0f, "Decay" },      { 287, 0.0f, "Freq Shift" },
                                            { 303, 0.0f, "Shift Rate" }, { 319, 0.0f, "Shift Range" } };

bool inRange (int value, int low, int high) noexcept { return value >= low && value <= high; }

// How many units of a kind there are; 0 for a kind that is no store unit.
int unitCount (int kind) noexcept
{
    // Callers treat 0 as a refusal. Patterns borrow the track count and banks the sequencer part
    // count, so a change to either layout constant moves those limits too.
    switch (kind)
    {
        case Unit::kPatterns:
        case Unit::kSequencerTracks:
        case Unit::kInstruments:
        case Unit::kInsertEffects: return Layout::kTracks;
        case Unit::kBanks:
        case Unit::kSequencerParts: return kParts;
        default: return 0;
    }
}

// The byte ranges of one unit of the store, for the current bank and pattern:
// a pattern or bank whole (its headers with it), a sequencer part as its 16
// steps in each track, a track as its 64 steps.
struct Range
{
    int64_t at;
    size_t bytes;
};
// Two units of the same kind yield the same number of ranges with the same sizes, in the same
// order. The copy and swap below rely on that to pair range i of one unit with range i of the
// other. Kinds without a case, such as instruments, yield an empty list.
std::vector<Range> unitRanges (int kind, int index, int bank, int pattern)
{
    std::vector<Range> ranges;
    switch (kind)
    {
        case Unit::kPatterns: ranges.push_back ({ Layout::patternOffset (bank, index), (size_t) Layout::kPatternBytes }); break;
        // For a bank the index is itself the bank, so the current bank and pattern passed in play
        // no role.
        case Unit::kBanks: ranges.push_back ({ Layout::patternOffset (index, 0), (size_t) Layout::kBankBytes }); break;
        case Unit::kSequencerTracks:
            ranges.push_back ({ Layout::stepOffset (bank, pattern, index, 0), (size_t) Layout::kTrackBytes });
            break;
        case Unit::kSequencerParts:
            // A part is not one block: its steps are picked out of every track, one range per
            // track. Part 2, for example, starts at step 16 * 2 = 32 of each track.
            for (int t = 0; t < Layout::kTracks; ++t)
                ranges.push_back ({ Layout::stepOffset (bank, pattern, t, kPartSteps * index),
                                    (size_t) (kPartSteps * Layout::kStepBytes) });
            break;
        default: break;
    }
    return ranges;
}

// Indexes are zero-based in the messages and one-based on screen. Pattern 4 in bank 1 reads "B5",
// and sequencer part 1 reads "17-32".
juce::String unitLabel (int kind, int index, int bank, const KRMPreset* project)
{
    switch (kind)
    {
        case Unit::kPatterns: return juce::String::charToString ((juce::juce_wchar) ('A' + bank)) + juce::String (index + 1);
        case Unit::kBanks: return juce::String::charToString ((juce::juce_wchar) ('A' + index));
        // Without a project the drum's name is left empty, and the question is still built.
        case Unit::kInstruments: return project != nullptr ? KRMPresetManager::getDrumName (*project, index) : juce::String();
        case Unit::kSequencerParts: return juce::String (kPartSteps * index + 1) + "-" + juce::String (kPartSteps * index + kPartSteps);
        default: return juce::String (index + 1);
    }
}

const char* unitObject (int kind) noexcept
{
    switch (kind)
    {
        case Unit::kPatterns: return " patterns ";
        case Unit::kBanks: return " banks ";
        case Unit::kInstruments: return " instruments ";
        case Unit::kSequencerParts: return " sequencer parts ";
        case Unit::kInsertEffects: return " insert FXs ";
        case Unit::kSequencerTracks: return " sequencer tracks ";
        default: return "";
    }
}

const char* operationVerb (int operation) noexcept
{
    // Anything other than move or copy reads as "Swap", so callers check the operation's range
    // first.
    return operation == KRMEditorMessages::kMove ? "Move" : operation == KRMEditorMessages::kCopy ? "Copy" : "Swap";
}

// The message's ints, when it has at least `count` of them.
bool hasInts (const VJGuiMessage& m, int count) noexcept { return m.ints != nullptr && m.intCount >= count; }
} // namespace

KRMEditorMessages::KRMEditorMessages (VJGuiInterface& hub, KRMAudioProcessor& processor, EditorViews views)
    : mHub (hub), mProcessor (processor), mManager (processor.getUIEventManager()),
      mStore (processor.getPatternStore()), mViews (std::move (views))
{
    // Registration comes last, when all members are set, so a message that arrives straight away
    // finds a complete object.
    for (int id : kMessageIds)
        mHub.addGuiMessageListener (id, this);
}

KRMEditorMessages::~KRMEditorMessages()
{
    for (int id : kMessageIds)
        mHub.removeGuiMessageListener (id, this);
}

//==============================================================================
void KRMEditorMessages::handleGuiMessage (int id, VJGuiMessage* message)
{
    // This is the only check of mManager, and the methods below use it directly. A caller that
    // enters through a public method such as copyMoveSwap or loadSampleFolder therefore needs a
    // processor that has an event manager.
    if (message == nullptr || mManager == nullptr)
        return;
    auto& m = *message;
    // Keeps the low eight bits without checking the array, so hasInts must come first in each
    // condition. A payload of -1 becomes 255 and then fails the drum check, while 256 wraps round
    // to 0.
    const auto byte = [&m] (int k) { return m.ints[k] & 0xFF; };
    switch (id)
    {
        case kQueuePattern: queuePattern (m); break;
        case kLoadSample: loadSampleUndoably (m); break;
        case kSoundFileOnPad: loadSoundFileOnPad (m); break;
        case kLoadSampleFolder:
            if (auto* withFile = dynamic_cast<VJGuiMessageWithFile*> (&m); withFile != nullptr && hasInts (m, 1))
                if (withFile->file.exists() && inRange (m.ints[0], 0, kDrums - 1))
                    loadSampleFolder (withFile->file, m.ints[0]);
            break;
        case kPadTouch:
            if (hasInts (m, 2) && byte (0) < kDrums)
                mManager->sendPadTouch (byte (0), juce::jmin (byte (1), 127));
            break;
        case kPadRelease:
            if (hasInts (m, 1) && byte (0) < kDrums)
                mManager->pressPadButton (byte (0));
            break;
        case kPadPressure:
            if (hasInts (m, 2) && byte (0) < kDrums)
                mManager->sendPadPressure (byte (0), juce::jmin (byte (1), 127));
            break;
        case kEffectType: setEffectType (m); break;
        case kEffectParameter:
            if (hasInts (m, 4))
                mManager->setEffectParameter (byte (0), byte (1), byte (2), (int16_t) (m.ints[3] & 0xFFFF));
            break;
        case kModuleParameter:
            if (hasInts (m, 4))
                mManager->setModuleParameter (byte (0), byte (1), byte (2), (int16_t) (m.ints[3] & 0xFFFF), true);
            break;
        case kShowScreen: showScreen (m); break;
        // Studio, mixer and library are pages 0, 1 and 2 of the same lower screen.
        case kShowStudio: showLowerScreen (true, 0); break;
        case kShowMixer: showLowerScreen (true, 1); break;
        case kShowLibrary: showLowerScreen (true, 2); break;
        case kShowGraphEditor:
            // The graph editor opens only while the kSoundDesigner parameter is non-zero. The
            // callback is tested too, because calling an empty std::function throws.
            if (hasInts (m, 1) && mHub.getParameter (kSoundDesigner) != 0.0f && mViews.showGraphEditor)
                mViews.showGraphEditor (byte (0));
            break;
        case kShowParameterAssign:
            if (hasInts (m, 2) && byte (0) < kDrums && mViews.showParameterAssignWindow)
                mViews.showParameterAssignWindow (byte (0), byte (1));
            break;
        case kLoadPreset: loadPreset (m); break;
        case kLoadInstrument: loadInstrument (m); break;
        case kCopyMoveSwap: confirmCopyMoveSwap (m); break;
        case kSlicesIntoKit: slicesIntoKit (m); break;
        case kLoadSampleGrid:
            // Only the drum index is checked here; the last two ints reach the manager as they
            // came.
            if (hasInts (m, 4) && inRange (m.ints[0], 0, kDrums - 1))
                mManager->loadSampleGrid (m.ints[0], m.ints[1] != 0, m.ints[2], m.ints[3]);
            break;
        case kResetTrack: resetTrack (m); break;
        case kMotion: motion (m); break;
        case kExportAudio: exportAudio (m); break;
        case kReloadDrumSamples:
            if (hasInts (m, 1) && byte (0) < kDrums)
                if (auto* owner = mProcessor.getUndoOwner())
                    owner->reloadDrumSamples (byte (0));
            break;
        default: break; // 34, 35, 36: heard, nothing to do
    }
}

void KRMEditorMessages::queuePattern (const VJGuiMessage& m)
{
    // The pattern comes first in the payload and the bank second. The bank may be -1, which is
    // passed on as a value of its own, while the pattern may not.
    if (! hasInts (m, 2) || ! inRange (m.ints[0], 0, Layout::kPatternsPerBank - 1) || ! inRange (m.ints[1], -1, Layout::kBanks - 1))
        return;
    // While the controller edits, only the pattern is queued.
    const int editMode = (int) mHub.getParameter (kEditMode);
    // With the edit mode at 1 or 2 the queued bank keeps its earlier value. Otherwise ints { 5, 2
    // } queue bank 2 first and then pattern 5.
    if (editMode != 1 && editMode != 2)
        setParameter (kQueuedBank, (float) m.ints[1], false, true);
    setParameter (kQueuedPattern, (float) m.ints[0], false, true);
}

void KRMEditorMessages::loadSampleUndoably (VJGuiMessage& m)
{
    auto* withFile = dynamic_cast<VJGuiMessageWithFile*> (&m);
    auto* owner = mProcessor.getUndoOwner();
    if (withFile == nullptr || owner == nullptr)
        return;
    // fromMessage may return null, in which case nothing is performed and no undo step is made.
    if (auto* action = KRMSampleLoadAction::fromMessage (*owner, *withFile))
        mProcessor.performUndoableAction (action, action->getActionName());
}

// A sound file dropped on a drum pad becomes the drum's first sample layer.
// The whole drum is the undo step, so that undo brings back what it played
// before, a sample or a synthesised patch. A file the sample loader refuses
// is refused with its reason and changes nothing.
void KRMEditorMessages::loadSoundFileOnPad (VJGuiMessage& m)
{
    auto* withFile = dynamic_cast<VJGuiMessageWithFile*> (&m);
    auto* owner = mProcessor.getUndoOwner();
    if (withFile == nullptr || owner == nullptr || ! hasInts (m, 1) || ! inRange (m.ints[0], 0, kDrums - 1))
        return;
    const int drum = m.ints[0];
    // Generator parameters lie side by side, one per drum, starting at kGeneratorFirst.
    const int generatorId = KRMParameterIds::kGeneratorFirst + drum;
    // A drum that plays a sample already keeps its patch and its other layers.
    const bool becomesSample = (int) mHub.getParameter (generatorId) != kSampleGenerator;
    // The action is built before the load because it has to hold the drum as it was. Moving it
    // below loadSample would make undo return to the new sample.
    auto action = std::make_unique<KRMLoadInstrumentAction<1>> (*owner, std::array<int, 1> { drum });
    // On a refusal the method leaves before any parameter is written, and the unique_ptr discards
    // the unused action.
    if (! owner->loadSample (drum, 0, withFile->file, false, true))
        return;
    if (becomesSample)
    {
        // The kit says the drum plays samples before the kernel reloads it
        // with the sample patch, so that the reload loads the layers the
        // kit names, the new one among them.
        setParameter (generatorId, (float) kSampleGenerator, false, false);
        applySampleDrumDefaults (drum);
        mManager->setDrumGenerator (drum, kSampleGenerator);
    }
    // Runs for both kinds of drum: one that already played samples skips the branch above but
    // still needs its layers loaded again.
    owner->reloadDrumSamples (drum);
    // release() gives up the unique_ptr's hold, since the action now belongs to the undo history
    // and must not be deleted when this method returns.
    mProcessor.performUndoableAction (action.release(), "Load sample");
    refreshContent();
}

void KRMEditorMessages::setEffectType (const VJGuiMessage& m)
{
    if (! hasInts (m, 3) || ! inRange (m.ints[0], 0, 255) || ! inRange (m.ints[1], 0, 1))
        return;
    // Strip numbers past the last one are pulled back to it, so a payload of 255 addresses the
    // master strip.
    const int strip = juce::jmin (m.ints[0], kLastEffectStrip);
    const int type = m.ints[2] & 0xFFFF;
    // Only a type the strip's slot offers (or the empty slot) is taken.
    const int* offered = nullptr;
    // fxOfferedTypes points offered at the strip's list and returns its length. The bypass type is
    // accepted without a look at that list.
    const int count = fxOfferedTypes (strip, offered);
    bool known = type == fx::kBypassType;
    for (int i = 0; i < count && ! known; ++i)
        known = offered[i] == type;
    if (! known)
        return;
    // The manager counts drums from 1 and uses 0 for the strips shared by all drums. Strip 3 with
    // slot 1 becomes (4, 1). A strip between the drums and the master uses slots 2 and 3 of unit
    // 0, and the master uses slots 0 and 1.
    if (strip < kDrums)
        mManager->setEffectType (strip + 1, m.ints[1], false, true, type);
    else if (strip < kLastEffectStrip)
        mManager->setEffectType (0, m.ints[1] + 2, false, true, type);
    else
        mManager->setEffectType (0, m.ints[1], false, true, type);
}

void KRMEditorMessages::showScreen (const VJGuiMessage& m)
{
    if (! hasInts (m, 2))
        return;
    const int state = m.ints[1];
    switch (m.ints[0])
    {
        case 0: scrollToMainPanel(); break;
        // State 0 closes the screen and 1 opens page 0, while a higher state is itself the page: 2
        // opens page 2. Page 1 cannot be reached from here; motion opens it.
        case 1: showUpperScreen (state != 0, state == 1 ? 0 : state); break;
        case 2: showLowerScreen (state != 0, 0); break;
        default: break;
    }
}

void KRMEditorMessages::loadPreset (VJGuiMessage& m)
{
    auto* withManager = dynamic_cast<VJGuiMessageWithFilterManager*> (&m);
    if (withManager == nullptr || ! hasInts (m, 2) || m.ints[1] < 0)
        return;
    // A message that carries no list falls back to the processor's first one, but it must still be
    // of the class that can carry a list.
    auto* list = withManager->filterManager != nullptr ? withManager->filterManager : mProcessor.getFilterManager (0);
    const int kind = m.ints[0], index = m.ints[1];
    const auto byte = [&m] (int k) { return m.ints[k] & 0xFF; };
    // Kinds 6 and 5 need extra bank and pattern bytes. If these are missing or out of range
    // nothing loads, and the plain load at the end is not tried instead.
    if (kind == 6)
    {
        if (hasInts (m, 4) && byte (2) < Layout::kBanks && byte (3) < Layout::kBanks)
            mManager->loadBankPreset (index, list, byte (2), byte (3));
    }
    else if (kind == 5)
    {
        if (hasInts (m, 6) && byte (2) < Layout::kBanks && byte (3) < Layout::kBanks
            && byte (4) < Layout::kPatternsPerBank && byte (5) < Layout::kPatternsPerBank)
            mManager->loadPatternPreset (index, list, byte (2), byte (3), byte (4), byte (5));
    }
    else if (kind == 2)
    {
        if (hasInts (m, 3))
            mManager->loadPreset (2, index, m.ints[2] != 0, list);
    }
    else
        mManager->loadPreset (kind, index, false, list);
}

void KRMEditorMessages::loadInstrument (VJGuiMessage& m)
{
    if (auto* withManager = dynamic_cast<VJGuiMessageWithFilterManager*> (&m))
    {
        // The message class selects the form. A message with a filter manager holds the preset
        // index and then the drum, and if it is malformed it ends here without being read as the
        // three-int form.
        if (hasInts (m, 2) && m.ints[0] >= 0 && (m.ints[1] & 0xFF) < kDrums)
            mManager->loadInstrumentIntoDrum (m.ints[0], m.ints[1] & 0xFF, withManager->filterManager);
        return;
    }
    if (hasInts (m, 3) && m.ints[0] >= 0 && (m.ints[1] & 0xFF) < kDrums && (m.ints[2] & 0xFF) < kDrums)
        mManager->loadInstrument (m.ints[0], m.ints[2] & 0xFF, m.ints[1] & 0xFF);
}

void KRMEditorMessages::slicesIntoKit (VJGuiMessage& m)
{
    auto* withFiles = dynamic_cast<VJGuiMessageWithMultipleFilename*> (&m);
    if (withFiles == nullptr || withFiles->files.isEmpty())
        return;
    // Each drum that will receive a file becomes a sample drum before the files are loaded. With
    // five files, drums 0 to 4 are changed and the others keep their generator.
    for (int d = 0; d < juce::jmin (kDrums, withFiles->files.size()); ++d)
    {
        mManager->setDrumGenerator (d, kSampleGenerator);
        applySampleDrumDefaults (d);
    }
    mManager->loadSampleFilesIntoKit (withFiles->files);
    refreshContent();
}

void KRMEditorMessages::applySampleDrumDefaults (int drum)
{
    if (! inRange (drum, 0, kDrums - 1))
        return;
    auto* project = currentProject();
    for (int i = 0; i < 6; ++i)
    {
        // The macros are written with notification but without a kernel send, so callers that need
        // the kernel to follow must do that themselves, as loadSoundFileOnPad does with its
        // reload.
        setParameter (kSampleMacros[i].firstId + drum, kSampleMacros[i].value, true, false);
        // Stored under AssignParameter_0 to AssignParameter_5 in table order, so reordering
        // kSampleMacros would attach the names to other macros. Without a project only the values
        // are set.
        if (project != nullptr)
            project->setDrumAttribute (drum, "AssignParameter_" + juce::String (i), kSampleMacros[i].name, true);
    }
}

void KRMEditorMessages::motion (const VJGuiMessage& m)
{
    if (! hasInts (m, 1))
        return;
    // The third int is inverted: 0 enables motion for the parameter and any other value disables
    // it.
    if (m.ints[0] == 0)
        showUpperScreen (true, 1);
    else if (m.ints[0] == 1 && hasInts (m, 3) && KRMAudioProcessor::isDrumParameter (m.ints[1]))
        mProcessor.setMotionEnabled (m.ints[1], m.ints[2] == 0);
}

void KRMEditorMessages::exportAudio (VJGuiMessage& m)
{
    auto* withFiles = dynamic_cast<VJGuiMessageWithMultipleFilename*> (&m);
    if (withFiles == nullptr || withFiles->files.isEmpty() || ! hasInts (m, 3))
        return;
    // Only the first file of the list is used, as the export's target path.
    mManager->startAudioExport (withFiles->files.getFirst().getFullPathName(), m.ints[0], m.ints[1]);
    if (mViews.setRenderHoldText)
        mViews.setRenderHoldText (m.ints[2] != 0);
}

//==============================================================================
KRMEditorMessages::Question KRMEditorMessages::describeCopyMoveSwap (int operation, int kind, int from, int to)
{
    const juce::String verb = operationVerb (operation);
    const juce::String object = unitObject (kind);
    const bool swap = operation == kSwap;
    const int bank = currentBank();
    const auto* project = currentProject();
    Question q;
    q.title = verb + object;
    // Copying pattern 0 to pattern 4 in bank 1 asks "copy patterns B1 to B5 ?". The bank is the
    // current one and the indexes are taken as valid, so the caller checks them beforehand.
    q.text = "Are you sure you want to\n" + (verb + object).toLowerCase() + unitLabel (kind, from, bank, project)
             + (swap ? " and " : " to ") + unitLabel (kind, to, bank, project) + " ?\n";
    return q;
}

void KRMEditorMessages::confirmCopyMoveSwap (const VJGuiMessage& m)
{
    if (! hasInts (m, 4))
        return;
    const int operation = m.ints[0], kind = m.ints[1], from = m.ints[2], to = m.ints[3];
    const int count = unitCount (kind);
    // A unit onto itself is refused here, before the dialog, so the user is never asked to confirm
    // something that would change nothing.
    if (! inRange (operation, kMove, kSwap) || count == 0 || ! inRange (from, 0, count - 1) || ! inRange (to, 0, count - 1)
        || from == to)
        return;
    // STAND-IN: what a copy, move or swap of insert effects carries from one
    // strip to the other waits for the mixer's effect buttons, which decide
    // what their drag's indexes name; until then nothing is asked or changed.
    if (kind == Unit::kInsertEffects)
        return;
    const auto q = describeCopyMoveSwap (operation, kind, from, to);
    if (! confirm (q.title, q.text, "Yes", "No"))
        return;
    copyMoveSwap (operation, kind, from, to);
    // copyMoveSwap does not refresh the views, so another caller of it has to do this as well.
    refreshContent();
}

void KRMEditorMessages::copyMoveSwap (int operation, int kind, int from, int to)
{
    const int count = unitCount (kind);
    // The checks are repeated because this method is public and can be called without the
    // confirmation.
    if (! inRange (operation, kMove, kSwap) || count == 0 || ! inRange (from, 0, count - 1) || ! inRange (to, 0, count - 1)
        || from == to || kind == Unit::kInsertEffects)
        return;
    // Instruments have no byte ranges in the pattern store, so they go through the manager and
    // skip the announcement below.
    if (kind == Unit::kInstruments)
    {
        if (operation == kSwap)
            mManager->swapInstruments (from, to);
        else if (operation == kCopy)
            mManager->copyInstrument (from, to);
        else
            mManager->moveInstrument (from, to);
        return;
    }
    if (operation == kSwap)
        swapStoreUnits (kind, from, to);
    else
    {
        // A move is a copy followed by clearing the source. Clearing first would copy an emptied
        // unit.
        copyStoreUnit (kind, from, to);
        if (operation == kMove)
            clearStoreUnit (kind, from);
    }
    announceStoreEdit (kind == Unit::kSequencerTracks ? -1 : KernelEventUIManager::kAllTracks);
}

void KRMEditorMessages::copyStoreUnit (int kind, int from, int to)
{
    // Both lists are worked out from the current bank and pattern, so tracks and parts are copied
    // within one pattern, and patterns within one bank.
    const auto source = unitRanges (kind, from, currentBank(), currentPattern());
    const auto target = unitRanges (kind, to, currentBank(), currentPattern());
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < source.size(); ++i)
    {
        bytes.resize (source[i].bytes);
        mStore.getPlain (source[i].at, bytes.data(), bytes.size());
        mStore.putPlain (target[i].at, bytes.data(), bytes.size());
    }
}

void KRMEditorMessages::swapStoreUnits (int kind, int a, int b)
{
    const auto first = unitRanges (kind, a, currentBank(), currentPattern());
    const auto second = unitRanges (kind, b, currentBank(), currentPattern());
    std::vector<uint8_t> x, y;
    for (size_t i = 0; i < first.size(); ++i)
    {
        x.resize (first[i].bytes);
        y.resize (second[i].bytes);
        // Both sides are read before either is written; writing one first would destroy the bytes
        // still to be moved.
        mStore.getPlain (first[i].at, x.data(), x.size());
        mStore.getPlain (second[i].at, y.data(), y.size());
        mStore.putPlain (first[i].at, y.data(), y.size());
        mStore.putPlain (second[i].at, x.data(), x.size());
    }
}

void KRMEditorMessages::clearStoreUnit (int kind, int index)
{
    const auto bank = (uint8_t) currentBank(), pattern = (uint8_t) currentPattern();
    switch (kind)
    {
        case Unit::kPatterns: mStore.resetPatternAt (bank, (uint8_t) index, true); break;
        case Unit::kBanks: mStore.resetBank ((uint8_t) index, true); break;
        case Unit::kSequencerTracks: mStore.clearTrackSteps (bank, pattern, (uint8_t) index); break;
        case Unit::kSequencerParts:
            for (int t = 0; t < Layout::kTracks; ++t)
                for (int s = kPartSteps * index; s < kPartSteps * (index + 1); ++s)
                    mStore.clearStep (bank, pattern, (uint8_t) t, (uint8_t) s);
            break;
        default: break;
    }
}

void KRMEditorMessages::announceStoreEdit (int track)
{
    // A negative track stands for all tracks, and the announcement covers all lanes whichever of
    // them changed.
    mManager->sendMotionLaneChanged (track < 0 ? KernelEventUIManager::kAllTracks : track, KernelEventUIManager::kAllLanes);
}

//==============================================================================
void KRMEditorMessages::resetTrack (const VJGuiMessage& m)
{
    if (! hasInts (m, 4))
        return;
    const int action = m.ints[0], track = m.ints[1], bank = m.ints[2], pattern = m.ints[3];
    // The lane is a fifth int that only kResetLane needs. If it is absent the lane stays -1 and
    // the range check below drops the message.
    const int lane = action == kResetLane && hasInts (m, 5) ? m.ints[4] : -1;
    if (! inRange (action, kResetSteps, kResetLane) || ! inRange (track, 0, Layout::kTracks - 1)
        || ! inRange (bank, 0, Layout::kBanks - 1) || ! inRange (pattern, 0, Layout::kPatternsPerBank - 1)
        || (action == kResetLane && ! inRange (lane, 0, kLanes - 1)))
        return;
    const juce::String what = action == kResetSteps  ? "Reset track"
                              : action == kResetMotion ? "Reset track automations"
                                                       : "Reset current automation";
    const juce::String title = what + " ?\n";
    if (! confirm (title, "Are you sure you want to " + title, "Ok", "Cancel"))
        return;
    const auto b = (uint8_t) bank, p = (uint8_t) pattern, t = (uint8_t) track;
    if (action == kResetSteps)
    {
        mStore.clearTrackSteps (b, p, t);
        // With the motion gone, nothing in the pattern would bring the parameters back from their
        // last automated values, so their stored values are sent again. The store is cleared
        // first, and the lanes are announced afterwards.
        resendDrumBaseValues (track);
    }
    else if (action == kResetMotion)
    {
        mStore.clearTrackMotion (b, p, t);
        resendDrumBaseValues (track);
    }
    else
    {
        mStore.clearTrackLane (b, p, t, lane);
        // A single lane restores only its own parameter, leaving the drum's others untouched.
        resendLaneBaseValue (track, lane);
    }
    announceStoreEdit (track);
    auto* changed = new VJGuiMessage (1, 0);
    // Tells listeners which track changed; unlike a copy, move or swap, a reset does not refresh
    // the whole content.
    changed->ints[0] = track;
    mHub.sendGuiMessage (kTrackChanged, changed, false);
}

void KRMEditorMessages::resendDrumBaseValues (int drum)
{
    if (! inRange (drum, 0, kDrums - 1))
        return;
    for (int id : kDrumBaseParameters)
        setParameter (id + drum, mHub.getParameter (id + drum), true, true);
}

void KRMEditorMessages::resendLaneBaseValue (int drum, int lane)
{
    // Lanes 36-38 are step bytes: no parameter stands behind them.
    if (inRange (drum, 0, kDrums - 1) && inRange (lane, 0, Layout::kLanes - 1))
        mProcessor.reapplyDrumParameter (drum, lane);
}

//==============================================================================
void KRMEditorMessages::loadSampleFolder (const juce::File& folder, int drum)
{
    auto* project = currentProject();
    if (! inRange (drum, 0, kDrums - 1) || project == nullptr)
        return;
    // The folder is recorded in the project before any file is tried, so the drum keeps this root
    // path even if no sample is found.
    project->setDrumAttribute (drum, krmattr::kRootPath, folder.getFullPathName(), true);
    project->setDrumAttribute (drum, krmattr::kRootPacked, krmattr::kFullPath, true);
    // The two parameters give the grid's size. With 3 and 2 cells, six files are looked up for
    // each layer; if either is 0, none are.
    const int cellsA = (int) mHub.getParameter (kGridCountsA + drum);
    const int cellsB = (int) mHub.getParameter (kGridCountsB + drum);
    unsigned int longest = 0;
    for (int layer = 0; layer < KRMInstrumentUndoOwner::kLayers; ++layer)
        for (int j = 0; j < cellsA; ++j)
            for (int k = 0; k < cellsB; ++k)
            {
                // The cell's stored value, not its position, selects the file. Text that does not
                // start with a number reads as 0.
                const int valueA = project->getDrumAttribute (drum, "PARAM1_SAMPLE_VAL_" + juce::String (j)).getIntValue();
                const int valueB = project->getDrumAttribute (drum, "PARAM2_SAMPLE_VAL_" + juce::String (k)).getIntValue();
                const auto file = KRMPresetManager::findLayerSampleFile (folder, valueA, valueB, layer);
                // A cell without a usable file is skipped and the scan goes on, so a folder may
                // fill just part of the grid.
                const auto extension = file.getFileExtension();
                if (! file.existsAsFile() || (extension != ".wav" && extension != ".aif" && extension != ".aiff"))
                    continue;
                unsigned int length = 0;
                if (mManager->loadSample (drum, layer, j, k, kPhysicalGenerator, file, false, false, length))
                    longest = juce::jmax (longest, length);
            }
    // Called once after the whole scan, so the ranges fit the longest sample and not the last one
    // loaded. If nothing was loaded the length passed is 0.
    mManager->fitParameterRangesToSample (drum, (int) longest, -1, true);
}

//==============================================================================
bool KRMEditorMessages::confirm (const juce::String& title, const juce::String& text, const juce::String& yes,
                                 const juce::String& no)
{
    platform::dialogs::Request request;
    request.kind = platform::dialogs::Kind::question;
    request.title = title;
    request.text = text;
    request.buttons = { yes, no };
    request.icon = juce::MessageBoxIconType::NoIcon;
    request.lookAndFeel = KRMAudioProcessor::getDialogLookAndFeel();
    // The answer is the button's position in the list above, so yes must stay first. Any result
    // other than 0 counts as a refusal.
    return platform::dialogs::ask (request).button == 0;
}

void KRMEditorMessages::setParameter (int id, float value, bool notify, bool sendToKernel)
{
    setEditorParameter (mManager, mHub, id, value, notify, sendToKernel);
}

KRMPreset* KRMEditorMessages::currentProject() const
{
    auto* list = mProcessor.getFilterManager (0);
    // Null when there is no list, no current preset, or one of another class, so callers test the
    // result before use.
    return list != nullptr ? dynamic_cast<KRMPreset*> (list->getCurrentPreset()) : nullptr;
}

int KRMEditorMessages::currentBank() const
{
    // The parameter is a float: its fraction is dropped and the result is held within the banks,
    // so the store offsets built from it stay in range.
    return juce::jlimit (0, Layout::kBanks - 1, (int) mHub.getParameter (kBank));
}

int KRMEditorMessages::currentPattern() const
{
    return juce::jlimit (0, Layout::kPatternsPerBank - 1, (int) mHub.getParameter (kPattern));
}

void KRMEditorMessages::showUpperScreen (bool open, int page)
{
    // The editor may leave a callback empty, and then the request is silently ignored, as in the
    // three methods below.
    if (mViews.showUpperScreen)
        mViews.showUpperScreen (open, page);
}

void KRMEditorMessages::showLowerScreen (bool open, int page)
{
    if (mViews.showLowerScreen)
        mViews.showLowerScreen (open, page);
}

void KRMEditorMessages::scrollToMainPanel()
{
    if (mViews.scrollToMainPanel)
        mViews.scrollToMainPanel();
}

void KRMEditorMessages::refreshContent()
{
    if (mViews.refreshContent)
        mViews.refreshContent();
}

} // namespace VELTRUM
