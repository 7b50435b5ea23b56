#include "plugin/KRMLoadUndoActions.h"

#include "presets/XmlTextChecks.h"

namespace VELTRUM
{
namespace
{
constexpr int kXmlLineWidth = 60;

std::vector<int> allDrums()
{
    std::vector<int> drums;
    for (int d = 0; d < KRMInstrumentUndoOwner::kDrums; ++d)
        drums.push_back (d);
    return drums;
}
} // namespace

//==============================================================================
KRMReloadQueue::~KRMReloadQueue()
{
    stopTimer();
    finish();
}

void KRMReloadQueue::request (const std::vector<int>& targets, const juce::String& name)
{
    mTargets = targets;
    mName = name;
    mTries = 0;
    if (! mCounted && ! mTargets.empty())
    {
        mCounted = true;
        ++mOwner.mPendingReloads;
    }
    retry();
}

void KRMReloadQueue::retry()
{
    // One target at a time: each reload marks the UI event manager busy until
    // the kernel has taken it, so the next one is refused until then.
    while (! mTargets.empty())
    {
        const int target = mTargets.front();
        const bool started = target == kKit          ? mOwner.restoreKitFromUndo()
                             : target == kKitSamples ? mOwner.reloadKitSamples()
                                                     : mOwner.restoreInstrumentFromUndo (target);
        if (! started)
            break;
        mTargets.erase (mTargets.begin());
    }
    if (! mTargets.empty() && ++mTries >= kMaxTries)
    {
        // The restored data stay; what the kernel plays is what it had. Say so
        // rather than report a finished undo.
        juce::Logger::writeToLog (mName.trim() + ": the kernel did not take the restored drums");
        mOwner.sendDisplayText ("Reload failed\n" + mName.trim(), true);
        mTargets.clear();
    }
    if (mTargets.empty())
    {
        stopTimer();
        finish();
    }
    else if (! isTimerRunning())
    {
        startTimer (kRetryMs);
    }
}

void KRMReloadQueue::finish()
{
    mTargets.clear();
    if (mCounted)
    {
        mCounted = false;
        --mOwner.mPendingReloads;
    }
}

//==============================================================================
void KRMDrumAttributeSnapshot::take (KRMInstrumentUndoOwner& owner, int drum, const char* rootName)
{
    mBlock.clear();
    juce::XmlElement root (rootName);
    if (! owner.writeDrumAttributes (drum, root))
        return; // no current preset: nothing to bring back
    juce::XmlElement::TextFormat format; // with the XML header, UTF-8
    format.lineWrapLength = kXmlLineWidth;
    const auto text = root.toString (format);
    mBlock.take (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void KRMDrumAttributeSnapshot::restore (KRMInstrumentUndoOwner& owner, int drum) const
{
    juce::MemoryBlock text;
    if (! mBlock.restore (text))
        return;
    juce::String problem;
    if (auto root = xmltext::parseOutsideXml (text.toString(), problem))
        owner.readDrumAttributes (drum, *root);
    else
        juce::Logger::writeToLog ("The drum's attributes were not brought back: their text " + problem);
}

//==============================================================================
KRMDrumSetSnapshot::KRMDrumSetSnapshot (KRMInstrumentUndoOwner& owner, std::vector<int> drums, bool withProject)
    : mOwner (owner), mDrums (std::move (drums)), mWithProject (withProject)
{
    for (auto* images : { &mOld, &mNew })
    {
        images->programs.resize (mDrums.size());
        images->attributes.resize (mDrums.size());
    }
}

void KRMDrumSetSnapshot::take (bool after)
{
    auto& images = after ? mNew : mOld;
    juce::MemoryBlock image;
    mOwner.writeParameterValues (image);
    images.values.take (image);
    for (size_t i = 0; i < mDrums.size(); ++i)
    {
        mOwner.writeProgram (mDrums[i], image);
        images.programs[i].take (image);
        images.attributes[i].take (mOwner, mDrums[i], after ? "new_xml" : "old_xml");
    }
    if (mWithProject)
    {
        mOwner.writeProject (image);
        images.project.take (image);
        images.hasKitName = mOwner.writeKitName (images.kitName);
    }
}

bool KRMDrumSetSnapshot::restore (bool after)
{
    const auto& images = after ? mNew : mOld;
    juce::MemoryBlock image;
    bool complete = images.values.restore (image) && mOwner.readParameterValues (image);
    for (size_t i = 0; i < mDrums.size(); ++i)
    {
        if (! (images.programs[i].restore (image) && mOwner.readProgram (mDrums[i], image)))
            complete = false;
        images.attributes[i].restore (mOwner, mDrums[i]);
    }
    if (mWithProject && ! (images.project.restore (image) && mOwner.readProject (image)))
        complete = false;
    if (mWithProject && images.hasKitName)
        mOwner.readKitName (images.kitName);
    return complete;
}

//==============================================================================
KRMLoadKitAction::KRMLoadKitAction (KRMInstrumentUndoOwner& owner)
    : KRMOwnedAction (owner), mInstrument (owner), mState (owner, allDrums(), true), mReload (owner)
{
    mState.take (false);
}

bool KRMLoadKitAction::undo()
{
    mUndone = true;
    mState.take (true);
    if (! mState.restore (false))
        juce::Logger::writeToLog ("Undo Load Kit: part of the saved kit could not be read back");
    mReload.request ({ KRMReloadQueue::kKit, KRMReloadQueue::kKitSamples }, mName);
    showMessage ("Undo " + mName, true);
    return true;
}

bool KRMLoadKitAction::perform()
{
    if (! mUndone)
        return true; // the loader has made the change
    if (! mState.restore (true))
        juce::Logger::writeToLog ("Redo Load Kit: part of the loaded kit could not be read back");
    mReload.request ({ KRMReloadQueue::kKit, KRMReloadQueue::kKitSamples }, mName);
    showMessage ("Redo " + mName, true);
    return true;
}

//==============================================================================
template <int N>
KRMLoadInstrumentAction<N>::KRMLoadInstrumentAction (KRMInstrumentUndoOwner& owner, const std::array<int, N>& drums)
    : KRMOwnedAction (owner), mInstrument (owner), mDrums (drums),
      mState (owner, std::vector<int> (drums.begin(), drums.end()), false), mReload (owner)
{
    mState.take (false);
}

template <int N>
bool KRMLoadInstrumentAction<N>::undo()
{
    mUndone = true;
    mState.take (true);
    if (! mState.restore (false))
        juce::Logger::writeToLog ("Undo Load Instrument: part of the saved drums could not be read back");
    mReload.request (std::vector<int> (mDrums.begin(), mDrums.end()), mName);
    showMessage ("Undo " + mName, true);
    return true;
}

template <int N>
bool KRMLoadInstrumentAction<N>::perform()
{
    if (! mUndone)
        return true;
    if (! mState.restore (true))
        juce::Logger::writeToLog ("Redo Load Instrument: part of the loaded drums could not be read back");
    mReload.request (std::vector<int> (mDrums.begin(), mDrums.end()), mName);
    showMessage ("Redo " + mName, true);
    return true;
}

template class KRMLoadInstrumentAction<1>;
template class KRMLoadInstrumentAction<2>;

//==============================================================================
KRMSampleLoadAction::KRMSampleLoadAction (KRMInstrumentUndoOwner& owner, const juce::File& file, int drum, int layer,
                                          bool checkFreeSlot, bool updateAttributes)
    : KRMOwnedAction (owner), mInstrument (owner), mNewFile (file), mDrum ((uint8_t) drum), mLayer ((uint8_t) layer),
      mCheckFreeSlot (checkFreeSlot), mUpdateAttributes (updateAttributes)
{
    const auto path = owner.getSampleFilePath (drum, layer);
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        mOldFile = juce::File (path);
    // Load or unload is what was asked for: a file that is missing, or goes
    // before a redo, is refused like such an undo, never turned into an
    // unload that would empty the layer.
}

KRMSampleLoadAction* KRMSampleLoadAction::fromMessage (KRMInstrumentUndoOwner& owner, const VJGuiMessageWithFile& m)
{
    if (m.intCount < 4 || ! juce::isPositiveAndBelow (m.ints[0], KRMInstrumentUndoOwner::kDrums)
        || ! juce::isPositiveAndBelow (m.ints[1], KRMInstrumentUndoOwner::kLayers))
        return nullptr;
    return new KRMSampleLoadAction (owner, m.file, m.ints[0], m.ints[1], m.ints[2] != 0, m.ints[3] != 0);
}

juce::String KRMSampleLoadAction::getActionName() const
{
    return mNewFile != juce::File() ? "Load sample" : "Unload sample";
}

bool KRMSampleLoadAction::put (const juce::File& file)
{
    // A file that has gone since cannot be brought back: the layer keeps
    // what it holds.
    if (file != juce::File() && ! file.existsAsFile())
    {
        mInstrument.showAlert ("Error", "Can not find file");
        return false;
    }
    // A file the reader refuses is refused before the layer changes, with
    // the reason told by the load itself.
    if (! (file != juce::File() ? mInstrument.loadSample (mDrum, mLayer, file, mCheckFreeSlot, mUpdateAttributes)
                                : mInstrument.clearSample (mDrum, mLayer)))
        return false;
    mInstrument.reloadDrumSamples (mDrum);
    return true;
}

bool KRMSampleLoadAction::perform()
{
    // The first perform is the load itself: one that could not be made is
    // no step (the undo manager drops an action whose first perform fails).
    // A redo that cannot be made keeps its step, as such an undo does.
    if (! put (mNewFile) && ! mPerformed)
        return false;
    mPerformed = true;
    showMessage ("Redo " + getActionName(), true);
    return true;
}

bool KRMSampleLoadAction::undo()
{
    // A layer that was empty before is emptied again.
    put (mOldFile);
    showMessage ("Undo " + getActionName(), true);
    return true;
}

void KRMSampleLoadAction::showMessage (const juce::String& text, bool flag)
{
    mOwner.sendDisplayText (text, flag);
    if (mOwner.isEditorOpen())
        mInstrument.refreshCurrentPreset (mDrum);
}

} // namespace VELTRUM
