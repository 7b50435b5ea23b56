/*
 * Lays out sixteen drum strips, two returns and a master, feeds them levels and values, and slides
 * the effect editor's frame over their lower part. Kernel level events go to the meters, parameter
 * changes to the current drum's strip, and GUI messages open the editor or refresh a strip. While
 * the editor is open or moving, new levels are dropped. Strips are told to collapse before the
 * frame slides up, but to expand only once it has slid down again. The remaining functions answer
 * questions about a strip's effects and send changes to them as messages.
 */
#include "gui/studio/KRMMixerView.h"

#include "engine/model/ProgramLayout.h"
#include "gui/studio/KRMIntMessage.h"
#include "gui/studio/KRMMasterSlice.h"
#include "gui/studio/KRMReturnSlice.h"
#include "plugin/KRMPresetChunkManager.h"

namespace VELTRUM
{
namespace
{
const juce::Colour kOverlayColour { 191, 223, 255 };
constexpr int kStripTop = 0;
// Drum d starts at 5 + 38 * d, so the last one, drum 15, starts at 575, clear of the first
// separator at 615.
constexpr int kDrumX = 5, kDrumPitch = 38;
constexpr int kReturnX[2] = { 621, 661 };
constexpr int kMasterX = 709;
constexpr int kSeparatorX[2] = { 615, 702 };
constexpr int kOverlayBottom = 376;

// STAND-IN(frame): KRMFxEditWindow, effect panels (nobody this wave). The
// frame takes the window's place and its slide; setEffectSlots is not called.
std::unique_ptr<juce::Component> makeFxEditWindow()
{
    auto frame = std::make_unique<juce::Component> ("KRMFxEditWindow");
    frame->setOpaque (false);
    return frame;
}

} // namespace

KRMMixerView::KRMMixerView (VJGuiInterface* gui, void* contextA, void* contextB, KRMPresetChunkManager* chunkManager)
    : KRMMuteSoloButtonHandlerOwner (gui, contextA, contextB), mChunkManager (chunkManager)
{
    for (int d = 0; d < mixer::kDrumStrips; ++d)
    {
        auto strip = std::make_unique<KRMInstrumentSlice> (gui, this, contextA, contextB, (uint8_t) d);
        // The raw pointer has to be taken before the move below empties the local one. mStrips
        // owns the strip, and mHandlers only refers to it; returns and master are not entered
        // there.
        mHandlers[d] = strip.get();
        mStrips[(size_t) d] = std::move (strip);
    }
    for (int r = 0; r < 2; ++r)
        mStrips[(size_t) (mixer::kReturn1 + r)] = std::make_unique<KRMReturnSlice> (gui, this, contextA, contextB, r);
    mStrips[mixer::kMaster] = std::make_unique<KRMMasterSlice> (gui, this, contextA, contextB);
    for (auto& strip : mStrips)
        addAndMakeVisible (*strip);

    // Added after the strips, so it lies in front of them when it slides up.
    mFxEditWindow = makeFxEditWindow();
    addAndMakeVisible (*mFxEditWindow);

    addKernelListener (mixer::kLevelEvent, this);
    if (mGui != nullptr)
    {
        for (int id : kWatchedParameters)
            mGui->addParameterListener (id, this);
        for (int id : kHandledMessages)
            mGui->addGuiMessageListener (id, this);
        // Called by hand once, so that the current drum's strip is marked without waiting for the
        // first change.
        parameterChanged (mixer::kCurrentDrum, mGui->getParameter (mixer::kCurrentDrum));
    }

    // Started last, when all the strips it is to work on exist.
    mMeterTimer = std::make_unique<KRMAudioMeterTimer> (this);
    mMeterTimer->startTimer (kMeterPeriodMs);
}

// The timer goes first, since it holds a pointer to this view. The change listener may still be
// registered if the view closes during the closing slide, and cancelling with false leaves the
// frame where it is instead of moving it to its end position.
KRMMixerView::~KRMMixerView()
{
    mMeterTimer->stopTimer();
    mMeterTimer.reset();
    removeChangeListener (this);
    cancelAllAnimations (false);
    removeKernelListener (mixer::kLevelEvent, this);
    if (mGui != nullptr)
    {
        for (int id : kHandledMessages)
            mGui->removeGuiMessageListener (id, this);
        for (int id : kWatchedParameters)
            mGui->removeParameterListener (id, this);
    }
    // Cleared before mStrips destroys the strips these pointers refer to.
    for (auto*& handler : mHandlers)
        handler = nullptr;
}

//==============================================================================
void KRMMixerView::resized()
{
    for (int d = 0; d < mixer::kDrumStrips; ++d)
        mStrips[(size_t) d]->setBounds (kDrumX + kDrumPitch * d, kStripTop, KRMSlice::kWidth, KRMSlice::kHeight);
    for (int r = 0; r < 2; ++r)
        mStrips[(size_t) (mixer::kReturn1 + r)]->setBounds (kReturnX[r], kStripTop, KRMSlice::kWidth, KRMSlice::kHeight);
    mStrips[mixer::kMaster]->setBounds (kMasterX, kStripTop, KRMSlice::kWidth, KRMSlice::kHeight);
    // The closed position: no height, at the bottom edge. showFxEditor slides to the same
    // rectangle when it closes.
    mFxEditWindow->setBounds (4, getHeight(), getWidth() - 4, 0);
}

// Draws the separators on top of the strips. The dotted part sets one pixel in three and stops at
// the editor: at the frame's moving top edge during a slide, at kEditorTop once it is open, and
// otherwise at kOverlayBottom.
void KRMMixerView::paintOverChildren (juce::Graphics& g)
{
    g.setColour (kOverlayColour);
    int limit = kOverlayBottom;
    const bool sliding = isAnimating (mFxEditWindow.get());
    if (mFxEditorShown || sliding)
        limit = sliding ? mFxEditWindow->getY() : kEditorTop;
    for (int y = 13; y < limit; y += 3)
        for (int x : kSeparatorX)
            g.fillRect (x, y, 1, 1);
    // Fifteen lines between sixteen drums. The first is at x = 41, two pixels left of drum 1 at
    // 43.
    for (int k = 0; k < mixer::kDrumStrips - 1; ++k)
        g.drawVerticalLine (41 + kDrumPitch * k, 2.0f, 13.0f);
    for (int x : kSeparatorX)
        g.drawVerticalLine (x, 2.0f, 13.0f);
}

//==============================================================================
bool KRMMixerView::levelsDropped() const { return mFxEditorShown || isAnimating (mFxEditWindow.get()); }

// Hands each strip its pair of levels. Strip 3 reads the upper half of word 2, and the master
// reads pair 20, the lower half of word 11.
void KRMMixerView::handleKernelMessage (int id, const int* words)
{
    if (id != mixer::kLevelEvent || words == nullptr || levelsDropped())
        return;
    for (int s = 0; s < mixer::kStripCount; ++s)
    {
        const auto pair = mixer::levelPair (words, mixer::levelPairOf (s));
        mStrips[(size_t) s]->setMeterLevels (pair.left, pair.right);
    }
}

// Runs whether or not levels are being dropped, so meters without new levels keep falling.
void KRMMixerView::updateMeters()
{
    for (auto& strip : mStrips)
        strip->decayMeters();
}

// A new current drum moves the mark to its strip. The other ids mirror the current drum's mixer
// values, so the strip they belong to is looked up at the moment they arrive.
void KRMMixerView::parameterChanged (int id, float value)
{
    if (id == mixer::kCurrentDrum)
    {
        const int current = mixer::currentDrumOf (value);
        for (int d = 0; d < mixer::kDrumStrips; ++d)
            getDrumStrip (d).setCurrent (d == current);
        return;
    }
    if (mGui == nullptr)
        return;
    auto& strip = getDrumStrip (mixer::currentDrumOf (mGui->getParameter (mixer::kCurrentDrum)));
    switch (id)
    {
        case mixer::kCurrentVolume: strip.setVolumeValue (value); break;
        case mixer::kCurrentPan: strip.setPanValue (value); break;
        case mixer::kCurrentSend1: strip.setSend1Value (value); break;
        case mixer::kCurrentSend2: strip.setSend2Value (value); break;
        default: break;
    }
}

void KRMMixerView::handleGuiMessage (int id, VJGuiMessage* message)
{
    if (message == nullptr)
        return;
    // A missing integer reads as -1, so a message that is too short fails the range test below.
    const auto intAt = [message] (int i) { return i < message->intCount ? message->ints[i] : -1; };
    const int strip = intAt (0), effect = intAt (1);
    if (strip < 0 || strip >= mixer::kStripCount || effect < 0 || effect > 1)
        return;
    if (id == mixer::kOpenFxEditorMessage)
        return fxSelected ((uint8_t) strip, (uint8_t) effect);
    if (id == mixer::kFxTypeMessage)
    {
        selectFxForEdit ((uint8_t) strip);
        // The strip that shows the effect can differ from the one named: (16, 1) refreshes strip
        // 17.
        mStrips[(size_t) stripShowing (strip, effect)]->refresh (mPreset);
    }
}

//==============================================================================
void KRMMixerView::refresh (KRMPreset* preset)
{
    updateMuteSoloButtons (preset);
    for (auto& strip : mStrips)
        strip->refresh (preset);
    // Selects the strip again for an open editor. A negative strip means none has been chosen yet.
    if (mFxEditorShown && mFxEditorStrip >= 0)
        selectFxForEdit ((uint8_t) mFxEditorStrip);
}

void KRMMixerView::fxSelected (uint8_t strip, uint8_t)
{
    selectFxForEdit (strip);
    showFxEditor (true);
}

void KRMMixerView::selectFxForEdit (uint8_t strip)
{
    // The window shows both slots of the strip; both returns' effects are
    // the window's strip 16.
    mFxEditorStrip = mixer::isReturn (strip) ? mixer::kReturn1 : strip;
}

// The view is its own animator and listens to itself only while closing. Removing the listener
// first means that reopening during a closing slide does not let the end of that slide expand the
// strips. On opening, the meters are hidden and the strips collapsed at once; on closing, both
// wait for changeListenerCallback.
void KRMMixerView::showFxEditor (bool show)
{
    removeChangeListener (this);
    mFxEditorShown = show;
    juce::Rectangle<int> target (4, getHeight(), getWidth() - 4, 0);
    if (show)
    {
        for (auto& strip : mStrips)
            strip->setMetersVisible (false);
        target = { 4, kEditorTop, getWidth() - 4, getHeight() - kEditorTop };
        notifyStripsCollapsed (true);
    }
    else
    {
        addChangeListener (this);
    }
    animateComponent (mFxEditWindow.get(), target, 1.0f, kSlideMs, false, 1.0, 1.0);
}

void KRMMixerView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The animator also reports the start of a slide, so anything that comes while the frame is
    // still moving is ignored.
    if (isAnimating (mFxEditWindow.get()))
        return;
    removeChangeListener (this);
    notifyStripsCollapsed (false);
    for (auto& strip : mStrips)
        strip->setMetersVisible (true);
    // Brings the separators back to their full length.
    repaint();
}

void KRMMixerView::notifyStripsCollapsed (bool collapsed)
{
    sendIntMessage (mGui, mixer::kCollapseMessage, { collapsed ? 1 : 0 }, true);
}

//==============================================================================
int KRMMixerView::stripShowing (int strip, int effect) noexcept
{
    return mixer::isReturn (strip) ? mixer::kReturn1 + mixer::returnIndex (strip, effect) : strip;
}

// Finds the stored block, or null without a chunk manager, without the drum's program or with a
// block outside 0-3. Programs count from 1, so strip 0 reads program 1. Callers must check for
// null.
const int16_t* KRMMixerView::storedEffectBlock (int strip, int effect) const
{
    if (mChunkManager == nullptr)
        return nullptr;
    if (mixer::isDrum (strip))
    {
        auto* program = mChunkManager->getProgramPreset (strip + 1);
        return program != nullptr ? program->getEffectBlock (effect) : nullptr;
    }
    const int block = mixer::projectBlock (strip, effect);
    if (block < 0 || block > 3)
        return nullptr;
    return mChunkManager->getProjectPreset().getModuleBlock (kSlotFirstTopEffect + block);
}

// Reads the live kernel parameter, unlike getFxName and isFxActive, which read the stored block. A
// parameter value of 0 gives type 22.
uint8_t KRMMixerView::getFxType (uint8_t strip, uint8_t effect)
{
    if (mGui == nullptr)
        return (uint8_t) mixer::kNoEffect;
    return (uint8_t) (int) (mGui->getParameter (mixer::fxTypeParameter (strip, effect)) + (float) mixer::kEffectTypeOffset);
}

juce::String KRMMixerView::getFxName (uint8_t strip, uint8_t effect)
{
    const auto* block = storedEffectBlock (strip, effect);
    // The type sits in the high byte: a word of 0x1600 gives 22. A missing block is named as no
    // effect.
    const int type = block != nullptr ? (int) (int16_t) (block[mixer::kBlockTypeWord] >> 8) : mixer::kNoEffect;
    return fxTypeName (type);
}

bool KRMMixerView::isFxActive (uint8_t strip, uint8_t effect)
{
    const auto* block = storedEffectBlock (strip, effect);
    // The stored word is a bypass, so 0 means running. A missing block counts as inactive.
    return block != nullptr && block[mixer::kBlockBypassWord] == 0;
}

void KRMMixerView::setFxBypass (bool bypass, uint8_t strip, uint8_t effect)
{
    fxParameterChanged (strip, effect, mixer::kBypassParameterIndex, bypass ? 1.0f : 0.0f);
}

// Passes on the bypass alone and ignores other parameters. Drum strip 3 with effect 1 is addressed
// as program 4, slot 1, and strip 16 with effect 1 as program 0, slot 3.
void KRMMixerView::fxParameterChanged (uint8_t strip, uint8_t effect, int parameterIndex, float value)
{
    if (parameterIndex != mixer::kBypassParameterIndex || strip >= mixer::kStripCount || effect > 1)
        return;
    const auto address = mixer::messageAddress (strip, effect);
    sendIntMessage (mGui, mixer::kFxParameterMessage, { address.program, address.slot, parameterIndex, (int) value }, true);
    mStrips[(size_t) stripShowing (strip, effect)]->refresh (mPreset);
}

// Only sends the message; the strip's refresh happens in handleGuiMessage when this id arrives
// there.
void KRMMixerView::fxTypeSelected (uint8_t strip, uint8_t effect, uint8_t type)
{
    sendIntMessage (mGui, mixer::kFxTypeMessage, { strip, effect, type }, true);
}

} // namespace VELTRUM
