/*
 * Builds the plug-in's editor window and joins the processor, the preset managers and the views.
 * The constructor registers the listeners, creates the message and notices handlers with callbacks
 * into this window, then the toolbar, the scrolled content and the popups; the destructor undoes
 * this before the base classes go. Parameter changes arrive in parameterChanged, which opens
 * screens, updates the export popup or passes drum changes on to the UI event manager. Preset
 * changes end in setCurrentPreset, which refreshes the content. Whatever changes the content's
 * height has to be followed by updateSizeLimits.
 */
#include "gui/main/KRMEditorComponent.h"

#include "gui/main/AudioRendererPopUp.h"
#include "gui/main/HWConnectPopUp.h"
#include "gui/main/KRMContentComponent.h"
#include "gui/main/KRMEditorMessages.h"
#include "gui/main/KRMEditorNotices.h"
#include "gui/main/KRMToolbar.h"
#include "kernel/KRMParameterIds.h"
#include "kernel/KRMUIEventManager.h"
#include "midi/KRMPatternImportExport.h"
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPreset.h"
#include "presets/KRMPresetManager.h"
#include "presets/VeltrumFindFolder.h"
#include "presets/VeltrumPreferenceFile.h"
#include "tables/KRMKeys.h"

namespace VELTRUM
{
namespace
{
using Id = KRMParameterIds;
constexpr int kDrums = 16;
constexpr int kMotionLanes = 39;

// Parameter ids the editor follows by number.
constexpr int kControllerConnected = 3172;
constexpr int kViewRequest = 3204;
constexpr int kAudioExportProgress = 3202;
constexpr int kSoundDesignerMode = 3207;
constexpr int kSampleGenerator = 3;
// The first filter manager's event after which the views re-read the project.
constexpr int kFilterRefreshEvent = 13;

juce::AudioProcessorEditor* makeEditor (KRMAudioProcessor& processor) { return new KRMEditorComponent (processor); }
// The comma expression is there for its side effect: setEditorFactory runs while static objects
// are initialised, and the constant merely receives true.
const bool gEditorFactoryRegistered = (KRMAudioProcessor::setEditorFactory (&makeEditor), true);
} // namespace

// Named by the link of every deliverable (krm_core), so that this file, and
// with it the registration above, is always linked in.
extern "C" const int krm_editor_factory_link = gEditorFactoryRegistered ? 1 : 0;

// A static built on the first call, so the returned reference stays valid. registerListeners uses
// the same list to add and to remove, which keeps the two in step.
const std::vector<int>& KRMEditorComponent::handledGuiMessages()
{
    static const std::vector<int> ids { 44, 34, 31, 30, 2, 4, 5, 12, 11, 32, 14, 13, 6, 21, 23, 7, 8, 9, 15, 16, 17, 29, 36,
                                        26, 10, 35, 41 };
    return ids;
}

// Yields 664 ids: 6 at the start, 41 for each of the 16 drums (generator, kind and 39 motion
// lanes) and 2 at the end. The lanes lie drum after drum, so lane 5 of drum 2 is
// kMotionEnableFirst + 39 * 2 + 5, which is kMotionEnableFirst + 83.
std::vector<int> KRMEditorComponent::followedParameters()
{
    std::vector<int> ids { kControllerConnected, kViewRequest, Id::kEditMode, Id::kCurrentDrum, Id::kPlayState, Id::kPattern };
    for (int d = 0; d < kDrums; ++d)
    {
        ids.push_back (Id::kGeneratorFirst + d);
        ids.push_back (Id::kDrumKindFirst + d);
        for (int lane = 0; lane < kMotionLanes; ++lane)
            ids.push_back (Id::kMotionEnableFirst + kMotionLanes * d + lane);
    }
    ids.push_back (Id::kPadMapModel);
    ids.push_back (kAudioExportProgress);
    return ids;
}

KRMEditorComponent::KRMEditorComponent (KRMAudioProcessor& processor)
    : VeltrumAudioFilterEditor (processor), mFilterManager (processor.getFilterManager (0))
{
    addKeyListener (this);
    readSoundDesignerMode();

    if (mFilterManager != nullptr)
    {
        mFilterManager->setParameterReader (this);
        // The viewport has no content yet, so this call stores the preset and fills its style but
        // refreshes nothing.
        setCurrentPreset (mFilterManager->getCurrentPreset());
        mFilterManager->addListener (this);
    }
    if (auto* library = KRMPresetManager::getInstance())
        library->addListener (this);
    registerListeners (true);

    // The GUI messages and the notices are carried out by handlers of their
    // own; what they ask of the window comes back here.
    KRMEditorMessages::EditorViews messageViews;
    messageViews.showUpperScreen = [this] (bool open, int page) { showUpperScreen (open, page); };
    messageViews.showLowerScreen = [this] (bool open, int page) { showLowerScreen (open, page); };
    messageViews.scrollToMainPanel = [this] { scrollToMainPanel(); };
    messageViews.refreshContent = [this] {
        if (auto* content = getContentComponent())
            content->refresh (mCurrentPreset);
    };
    // The popups are created further down, after the handlers that hold these callbacks; hence the
    // null tests in this callback and in the connection ones below.
    messageViews.setRenderHoldText = [this] (bool show) {
        if (mRenderPopup != nullptr)
            mRenderPopup->setShowHoldText (show);
    };
    mMessages = std::make_unique<KRMEditorMessages> (*this, processor, std::move (messageViews));
    KRMEditorNotices::EditorViews noticeViews;
    noticeViews.toggleAlternateLook = [this] {
        if (auto* content = getContentComponent())
            content->toggleAlternateLook();
    };
    noticeViews.showConnectionState = [this] (int state) {
        if (mConnectionPopup != nullptr)
            mConnectionPopup->showState (state);
    };
    noticeViews.connectionState = [this] {
        return mConnectionPopup != nullptr && mConnectionPopup->isVisible() ? mConnectionPopup->getState()
                                                                          : (int) KRMEditorNotices::kHidden;
    };
    noticeViews.warnWhenConnectionHides = [this] {
        if (mConnectionPopup != nullptr)
            mConnectionPopup->setWarnWhenHidden (true);
    };
    mNotices = std::make_unique<KRMEditorNotices> (*this, processor, std::move (noticeViews));

    mTooltipWindow = std::make_unique<juce::TooltipWindow> (nullptr, kTooltipDelayMs);
    addAndMakeVisible (mViewport);
    mToolbar = std::make_unique<KRMToolbar> (this, mFilterManager, &processor);
    addAndMakeVisible (*mToolbar);
    auto content = std::make_unique<KRMContentComponent> (
        this, nullptr, nullptr, processor.getUIEventManager(), &processor.getCmdSender(), processor.getHostParameterMap(),
        processor.getChunkManager(), KRMPresetManager::getInstance(), mFilterManager, processor.getFilterManager (1),
        processor.getKernelEventDispatcher(), processor.getTimer(), &mViewport, processor.getWheelHandler(), nullptr);
    // Lets the content ask for new limits when its own height changes, without knowing the
    // editor's class.
    content->editorSizeLimits = [this] { updateSizeLimits(); };
    mViewport.setScrollBarThickness (kScrollBarThickness);
    // Passing true makes the viewport the owner, which is why the unique_ptr releases the content
    // here.
    mViewport.setViewedComponent (content.release(), true);
    // The last two arguments allow scrolling in both directions even while the scroll bars are not
    // shown.
    mViewport.setScrollBarsShown (true, true, true, true);

    mConnectionPopup = std::make_unique<HWConnectPopUp> (this);
    mRenderPopup = std::make_unique<AudioRendererPopUp>();
    addChildComponent (*mConnectionPopup);
    addChildComponent (*mRenderPopup);
    // Added last, so the corner lies in front of the popups, which cover the whole window, and can
    // still be dragged while one is open. It keeps a pointer to mConstrainer, so later calls to
    // updateSizeLimits take effect without touching the corner.
    mResizer = std::make_unique<juce::ResizableCornerComponent> (this, &mConstrainer);
    addAndMakeVisible (*mResizer);

    // setSize runs resized(), which gives the viewport its width. updateSizeLimits reads that
    // width and so has to come second; before it the width would still be 0.
    setSize (kInitialWidth, kInitialHeight);
    updateSizeLimits();
    setVisible (true);
}

KRMEditorComponent::~KRMEditorComponent()
{
    getProcessor().onEditorDeleted();
    messenger().clear();
    // The hub's own destructor also disconnects, but it runs only after this class's members are
    // gone. Calling it here ends the processor's registrations while the views still exist.
    disconnect();
    if (mFilterManager != nullptr)
    {
        mFilterManager->setParameterReader (nullptr);
        mFilterManager->removeListener (this);
    }
    if (auto* library = KRMPresetManager::getInstance())
        library->removeListener (this);
    registerListeners (false);
    removeKeyListener (this);
    stopTimer();

    // The handlers hold callbacks that capture this and reach the popups and the content, so they
    // are deleted before either.
    mNotices.reset();
    mMessages.reset();
    mResizer.reset();
    mRenderPopup.reset();
    mConnectionPopup.reset();
    // Deletes the content, which the viewport owns, while the editor and mViewport are still
    // whole; the content was given pointers to both.
    mViewport.setViewedComponent (nullptr, true);
    mToolbar.reset();
    mTooltipWindow.reset();
}

void KRMEditorComponent::registerListeners (bool add)
{
    for (int id : handledGuiMessages())
        add ? addGuiMessageListener (id, this) : removeGuiMessageListener (id, this);
    for (int id : followedParameters())
        add ? addParameterListener (id, this) : removeParameterListener (id, this);
}

void KRMEditorComponent::readSoundDesignerMode()
{
    // Falls back to 0 when there is no folder finder to ask. The value is stored without notifying
    // listeners and without sending it to the kernel.
    const float mode = VeltrumFindFolder::hasInstance() ? KRMEditorNotices::readSoundDesignerMode() : 0.0f;
    setParameterValue (kSoundDesignerMode, mode, false, false, false, false);
}

//==============================================================================
void KRMEditorComponent::setCurrentPreset (VeltrumPreset* preset)
{
    getProcessor().updateHostDisplay();
    mCurrentPreset = preset;
    // A preset without a style takes the first one the library knows: with the values House and
    // Techno it becomes House. When there is no library or it has no styles, the attribute stays
    // empty.
    if (preset != nullptr && preset->getAttribute ("Style").trim().isEmpty())
    {
        juce::StringArray styles;
        if (auto* library = KRMPresetManager::getInstance())
            library->getAllValuesOfAttribute ("Style", styles);
        if (! styles.isEmpty())
            preset->setAttribute ("Style", styles[0], true);
    }
    // Runs for a null preset as well, so the content is told when there is no current project.
    if (auto* content = getContentComponent())
        content->refresh (preset);
}

void KRMEditorComponent::refreshCurrentPreset()
{
    if (mFilterManager != nullptr)
        setCurrentPreset (mFilterManager->getCurrentPreset());
}

void KRMEditorComponent::presetManagerChanged (int event, int, int, VeltrumPreset* preset)
{
    // Events about the preset the filter manager already holds as current are dropped, whatever
    // their number. Of the others only 4, 7 and 9 change the preset shown here.
    if (mFilterManager != nullptr && preset == mFilterManager->getCurrentPreset())
        return;
    if (event == 4 || event == 7 || event == 9)
        setCurrentPreset (preset);
}

void KRMEditorComponent::presetFilterManagerChanged (int event, int, int, void*)
{
    if (event == kFilterRefreshEvent)
        if (auto* content = getContentComponent())
            content->refresh (mCurrentPreset);
}

void KRMEditorComponent::toggleControllerConnection()
{
    if (mNotices != nullptr)
        mNotices->toggleControllerConnection();
}

void KRMEditorComponent::checkControllerFirmware()
{
    if (mNotices != nullptr)
        mNotices->checkControllerFirmware();
}

void KRMEditorComponent::showMidiPortWarning()
{
    if (mNotices != nullptr)
        mNotices->showMidiPortWarning();
}

KRMContentComponent* KRMEditorComponent::getContentComponent() const noexcept
{
    // Null while the viewport has no content, that is early in the constructor and late in the
    // destructor; callers have to test the result.
    return dynamic_cast<KRMContentComponent*> (getContent());
}

void KRMEditorComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != nullptr)
        if (auto* manager = getUIEventManager())
            manager->forwardChangeToKernel (source);
}

//==============================================================================
void KRMEditorComponent::updateSizeLimits()
{
    // The viewport is as wide as the editor, so both width limits follow the present width: at 920
    // the corner may set 918 to 920. With a content height of 600 the greatest height is 30 + 600
    // = 630.
    const int width = mViewport.getWidth();
    const int contentHeight = getContent() != nullptr ? getContent()->getHeight() : 0;
    const int tallest = kToolbarHeight + contentHeight;
    mConstrainer.setSizeLimits (width - 2, kMinimumHeight, width, tallest);
    // New limits alone do not resize a window that already exceeds them. In the example above, an
    // editor 710 high is set to 630 here.
    if (tallest < getHeight())
        setSize (getWidth(), tallest);
}

void KRMEditorComponent::showUpperScreen (bool open, int page)
{
    if (auto* content = getContentComponent())
        content->showUpperScreen (open, page);
    // Brings the top of the content into view, where an opened upper screen would otherwise stay
    // scrolled out of sight.
    if (open)
        mViewport.setViewPosition (0, 0);
    updateSizeLimits();
}

void KRMEditorComponent::showLowerScreen (bool open, int page)
{
    if (auto* content = getContentComponent())
        content->showLowerScreen (open, page);
    if (open)
    {
        mViewport.setViewPosition (0, 0);
        // Measured after the content has opened the screen, because that can change its height.
        // With content 1400 high and a viewport of 680 the view moves down to 720, which shows the
        // bottom edge; content that fits stays at 0.
        const int below = (getContent() != nullptr ? getContent()->getHeight() : 0) - mViewport.getHeight();
        if (below > 0)
            mViewport.setViewPosition (0, below);
    }
    updateSizeLimits();
}

void KRMEditorComponent::scrollToMainPanel()
{
    auto* content = getContentComponent();
    mViewport.setViewPosition (0, content != nullptr ? content->getMainPanelTop() : 0);
    updateSizeLimits();
}

// The message handler keeps the drums' base parameters and their lanes.
void KRMEditorComponent::resendDrumBaseValues (int drum)
{
    if (mMessages != nullptr)
        mMessages->resendDrumBaseValues (drum);
}

void KRMEditorComponent::resendLaneBaseValue (int drum, int lane)
{
    if (mMessages != nullptr)
        mMessages->resendLaneBaseValue (drum, lane);
}

bool KRMEditorComponent::getMotionMapping (int id, int& drum, int& slot, int& enableId, int& valueId)
{
    // The processor takes the two ids before drum and slot, unlike this method. All four are int
    // references, so the compiler would not notice a swapped pair.
    return getProcessor().decodeDrumParameter (id, enableId, valueId, drum, slot);
}

//==============================================================================
void KRMEditorComponent::parameterChanged (int id, float value)
{
    if (id == Id::kPadMapModel)
    {
        // The stored value counts from 1 and 0 stands for no model, so 3 applies model 2. The hub
        // writes 0 when a pad's note is learned; that change ends here without applying a map over
        // the new note.
        const int model = (int) getParameter (Id::kPadMapModel);
        if (model != 0 && getUIEventManager() != nullptr)
        {
            KRMPatternImportExport::Context context;
            context.parameters = getUIEventManager();
            context.gui = this;
            context.midi = &getProcessor().getMidiManager();
            KRMPatternImportExport (context).applyPadMapModel (model - 1, true);
        }
    }
    else if (id == Id::kEditMode)
    {
        // Only leaving the edit mode, a change to 0, announces a changed pattern to the views;
        // entering it sends nothing.
        if (value == 0.0f)
        {
            auto* message = new VJGuiMessage (1, 0);
            message->ints[0] = KRMPatternImportExport::kPatternChangedValue;
            sendGuiMessage (KRMPatternImportExport::kPatternChangedMessage, message, false);
        }
    }
    else if (id == kAudioExportProgress)
        mRenderPopup->setProgress (value);
    else if (id == kViewRequest)
    {
        // One number covers both screens. Upper pages keep their number, so 2 opens upper page 2,
        // while lower pages count from 0, so 5 opens lower page 1. 0 shows the main panel, and
        // other values do nothing.
        const int view = (int) value;
        if (view == 0)
            scrollToMainPanel();
        else if (view >= 1 && view <= 3)
            showUpperScreen (true, view);
        else if (view >= 4 && view <= 7)
            showLowerScreen (true, view - 4);
    }
    else if (id >= Id::kGeneratorFirst && id < Id::kGeneratorFirst + kDrums)
    {
        drumGeneratorChanged (id - Id::kGeneratorFirst, (int) value);
    }
    else if (id >= Id::kDrumKindFirst && id < Id::kDrumKindFirst + kDrums)
    {
        // The call takes no drum, so a change of any one drum's kind sends the pairs as a whole.
        if (auto* manager = getUIEventManager())
            manager->sendHiHatPairs();
    }
}

void KRMEditorComponent::drumGeneratorChanged (int drum, int type)
{
    // The manager is given the new type first; the sample defaults follow only for type 3 and so
    // act on a drum whose generator is already set.
    if (auto* manager = getUIEventManager())
        manager->setDrumGenerator (drum, type);
    if (type == kSampleGenerator && mMessages != nullptr)
        mMessages->applySampleDrumDefaults (drum);
}

void KRMEditorComponent::handleGuiMessage (int, VJGuiMessage*)
{
    // The GUI messages are carried out by the editor's message handler (see
    // the mark in the constructor).
}

bool KRMEditorComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // The typed codes are the notices handler's; every key press stops here.
    if (mNotices != nullptr)
        mNotices->keyPressed (key);
    // Returned even when the notices handler has no use for the key, so the press goes no further
    // up. A focused child that consumes a key, such as a text field, gets it before the editor
    // does.
    return true;
}

void KRMEditorComponent::timerCallback() { stopTimer(); }

void KRMEditorComponent::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }

void KRMEditorComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    if (mToolbar != nullptr)
        mToolbar->setBounds (0, 0, w, kToolbarHeight);
    // At 920 x 710 the toolbar takes the top 30 rows, the viewport the 680 below it, and the
    // corner the 15 x 15 square from (905, 695).
    mViewport.setBounds (0, kToolbarHeight, w, h - kToolbarHeight);
    for (juce::Component* popup : { (juce::Component*) mConnectionPopup.get(), (juce::Component*) mRenderPopup.get() })
        if (popup != nullptr)
            popup->setBounds (0, 0, w, h);
    if (mResizer != nullptr)
        mResizer->setBounds (w - kCornerSize, h - kCornerSize, kCornerSize, kCornerSize);
    // Kept in the processor, so the size is still known there after this window has closed.
    getProcessor().setLastEditorSize (w, h);
}

void KRMEditorComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    mViewport.mouseWheelMove (e.getEventRelativeTo (&mViewport), wheel);
}
} // namespace VELTRUM
