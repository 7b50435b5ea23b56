/*
 * Runs the strip of keys, meters and displays and links it to the kernel, the GUI messages and the
 * preset filter manager. Clicks arrive in buttonClicked, which opens a menu and hands its result
 * to a take method, or posts a screen message. In the other direction, listener callbacks set
 * button states, meter levels and the project name without notification, so that an update is not
 * mistaken for a click. The constructor registers the toolbar in several places, and the
 * destructor has to undo each registration.
 */
#include "gui/main/KRMToolbar.h"

#include "gui/main/KRMEditorComponent.h"
#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMProjectLists.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "kernel/KRMUIEventManager.h"
#include "platform/KRMDialogs.h"
#include "plugin/KRMAudioProcessor.h"
#include "plugin/KRMProjectOperations.h"
#include "tables/KRMImageCatalog.h"

#include <cmath>

namespace VELTRUM
{
// In the coordinates of the toolbar's parent, which the dialog is added to. The size leaves room
// for the fixed layout of the panel, whose buttons end at x 150 and y 110.
const juce::Rectangle<int> KRMToolbar::kSaveAsBounds { 20, 25, 180, 120 };

namespace
{
constexpr int kViewGroup = 1;

// Switch pictures from the looks of a family: one look index per state, in
// the switch's state order; -1 leaves the state without a picture.
KRMSwitchImages imagesOfLooks (int family, int position, const int (&looks)[KRMSwitchImages::kSlotCount])
{
    KRMSwitchImages images;
    for (size_t slot = 0; slot < images.slots.size(); ++slot)
        if (looks[slot] >= 0)
            images.slots[slot] = art::picture (family, position, looks[slot]);
    return images;
}

// The text keys: dark, lighter, bright, faded.
KRMSwitchImages keyImages (int position)
{
    enum { kDark, kLighter, kBright, kFaded };
    return imagesOfLooks (art::kToolbarButton, position, { kDark, kLighter, kBright, kFaded, kDark, kBright, kBright, kFaded });
}

// The controller key: dim, lit, over; no disabled look.
KRMSwitchImages controllerImages()
{
    enum { kDim, kLit, kOver };
    return imagesOfLooks (art::kControllerButton, 0, { kDim, kOver, kLit, -1, kLit, kLit, kDim, -1 });
}
} // namespace

KRMToolbar::KRMToolbar (VJGuiInterface* gui, KRMPresetFilterManager* filter, KRMAudioProcessor* processor)
    : mGui (gui), mFilterManager (filter), mProcessor (processor),
      mBackgroundA (artImage (art::kToolbarBackground, 0, 0)), mBackgroundB (artImage (art::kToolbarBackground, 0, 1))
{
    // This already calls resized, which returns at once because mController is still null.
    setSize (kWidth, kHeight);
    setLookAndFeel (KRMLookAndFeel::getInstance());

    mMeterL = std::make_unique<KRMToolbarAudioMeter>();
    mMeterR = std::make_unique<KRMToolbarAudioMeter>();
    addAndMakeVisible (*mMeterL);
    addAndMakeVisible (*mMeterR);
    if (mGui != nullptr)
    {
        mGui->addKernelListener (kLevelMeterEvent, this);
        mGui->addKernelListener (kMidiClockBeatEvent, this);
    }

    mLoad = std::make_unique<KRMSwitchButton> (gui, -1, keyImages (art::kToolbarLoad));
    mSave = std::make_unique<KRMSwitchButton> (gui, -1, keyImages (art::kToolbarSave));
    for (auto* b : { mLoad.get(), mSave.get() })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
    }

    mSoftClip = std::make_unique<KRMLimiterComp> (gui);
    mMetronome = std::make_unique<KRMClickComp> (gui);
    mHostSync = std::make_unique<KRMHostComp> (gui);
    addAndMakeVisible (*mSoftClip);
    addAndMakeVisible (*mMetronome);
    addAndMakeVisible (*mHostSync);
    // The host sync display is hidden for this host kind; paint makes the same test to choose the
    // background.
    if (mGui != nullptr && mGui->getParameter (kHostKind) == 1.0f)
        mHostSync->setVisible (false);

    // The three view keys share one radio group, so turning one on turns the others off.
    const auto makeView = [this, gui] (int position, int edges) {
        auto b = std::make_unique<KRMSwitchButton> (gui, -1, keyImages (position));
        b->setRadioGroupId (kViewGroup);
        b->setClickingTogglesState (true);
        b->addListener (this);
        b->setConnectedEdges (edges);
        addAndMakeVisible (*b);
        return b;
    };
    // From left to right the keys stand as top, centre, bottom (x 365, 411, 457), so the centre
    // key is joined on both sides and the outer ones only towards it.
    mCenter = makeView (art::kToolbarCenter, juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    mTop = makeView (art::kToolbarTop, juce::Button::ConnectedOnRight);
    mBottom = makeView (art::kToolbarBottom, juce::Button::ConnectedOnLeft);

    if (mFilterManager != nullptr)
        mFilterManager->addListener (this);

    mCpuBar = std::make_unique<KRMCpuLevel> (processor);
    mMidiLight = std::make_unique<KRMMidiMonitor>();
    mProjectName = std::make_unique<KRMProjectName> (gui, filter);
    addAndMakeVisible (*mCpuBar);
    addAndMakeVisible (*mMidiLight);
    addAndMakeVisible (*mProjectName);
    refreshProjectName();

    mController = std::make_unique<KRMSwitchButton> (gui, -1, controllerImages());
    // The state is set before the listener is added and without notification, so building the
    // toolbar does not ask for a connection.
    if (mGui != nullptr)
        mController->setToggleState (mGui->getParameter (kControllerConnected) == 1.0f, juce::dontSendNotification);
    mController->setClickingTogglesState (true);
    mController->addListener (this);
    addAndMakeVisible (*mController);

    // Places the children now that all of them exist; the call made by setSize came too early to
    // do it.
    resized();

    if (mGui != nullptr)
    {
        mGui->addParameterListener (kControllerConnected, this);
        for (int id : { kScreenMessage, kLevelMessage, kProgressMessage })
            mGui->addGuiMessageListener (id, this);
    }
    mMeterTimer = std::make_unique<KRMAudioMeterTimer> (this);
    mMeterTimer->startTimer (KRMAudioMeterTimer::kFallPeriodMs);
}

KRMToolbar::~KRMToolbar()
{
    // The timer was given this toolbar, so it goes before the meters and the other children.
    mMeterTimer.reset();
    if (mFilterManager != nullptr)
        mFilterManager->removeListener (this);
    if (mGui != nullptr)
    {
        mGui->removeKernelListener (kLevelMeterEvent, this);
        mGui->removeKernelListener (kMidiClockBeatEvent, this);
        mGui->removeParameterListener (kControllerConnected, this);
        for (int id : { kScreenMessage, kLevelMessage, kProgressMessage })
            mGui->removeGuiMessageListener (id, this);
    }
    for (auto* b : { mLoad.get(), mSave.get(), mCenter.get(), mTop.get(), mBottom.get(), mController.get() })
        b->removeListener (this);
    // The dialog is a child of the toolbar's parent but is owned here. Deleting it also takes it
    // out of that parent.
    mSaveAsDialog.reset();
    setLookAndFeel (nullptr);
}

juce::Button& KRMToolbar::getViewButton (int view) noexcept
{
    // Any value other than the upper or the lower screen gives the centre key.
    return view == kUpperScreen ? *mTop : view == kLowerScreen ? *mBottom : *mCenter;
}

void KRMToolbar::resized()
{
    // Placed on the 900 x 50 picture, whatever width the editor gives the
    // strip; nothing to place while the constructor builds the children.
    if (mController == nullptr)
        return;
    mMeterL->setBounds (706, 7, 147, 6);
    mMeterR->setBounds (706, 16, 147, 6);
    mLoad->setTopLeftPosition (1, -2);
    mSave->setTopLeftPosition (47, -2);
    mSoftClip->setBounds (kWidth - 45, 0, 41, kHeight);
    mMetronome->setBounds (281, 0, 100, kHeight);
    mHostSync->setBounds (510, 0, 95, kHeight);
    mCenter->setTopLeftPosition (411, -2);
    mTop->setTopLeftPosition (365, -2);
    mBottom->setTopLeftPosition (457, -2);
    mCpuBar->setBounds (650, 7, 100, 15);
    // The light lies within the bounds of the CPU bar (x 650 to 750) and shows above it because it
    // was added later.
    mMidiLight->setBounds (675, 7, 5, 5);
    mProjectName->setBounds (107, 2, 168, 20);
    mController->setTopLeftPosition (611, -2);
}

//==============================================================================
juce::String KRMToolbar::currentProjectName()
{
    auto* current = mFilterManager != nullptr ? mFilterManager->getCurrentPreset() : nullptr;
    return current != nullptr ? current->getName() : juce::String();
}

void KRMToolbar::refreshProjectName() { mProjectName->setText (currentProjectName(), juce::dontSendNotification); }

//==============================================================================
// Load

juce::PopupMenu KRMToolbar::buildLoadMenu()
{
    juce::PopupMenu main;
    if (mFilterManager == nullptr)
        return main;
    const auto current = currentProjectName();
    mFilterManager->clearFilter();
    const auto factory = projectlists::readHalf (*mFilterManager, true);
    juce::PopupMenu kits, factoryProjects, userProjects, emptyProject;
    // The ids tell takeLoadChoice what was picked: kits count up from 1, projects lie in two
    // ranges below 0, the factory range under the user range. The new-project entry is left out of
    // the factory projects but still uses up its j, so the ids keep matching the positions in the
    // list. Neither range may grow into the next, or a choice would load something else.
    for (int j = 0; j < factory.names.size(); ++j)
    {
        const auto& name = factory.names[j];
        kits.addItem (j + 1, name);
        if (j != factory.newProjectIndex)
            factoryProjects.addItem (kFactoryProjectFirst + j, name, true, name == current);
    }
    // The user half is read last on purpose: takeLoadChoice selects the factory half again for a
    // kit or a factory project, but posts a user project's index without selecting a half.
    const auto users = projectlists::readHalf (*mFilterManager, false).names;
    for (int k = 0; k < users.size(); ++k)
        userProjects.addItem (kUserProjectFirst + k, users[k], true, users[k] == current);
    emptyProject.addSubMenu ("Factory Kit", kits);
    emptyProject.addItem (kEmptyKit, "Empty Kit");
    main.addSubMenu ("Factory Project", factoryProjects);
    main.addSubMenu ("User Project", userProjects);
    main.addSubMenu ("Empty Project", emptyProject);
    return main;
}

void KRMToolbar::takeLoadChoice (int id)
{
    if (mFilterManager == nullptr)
        return;
    // A dismissed menu loads nothing, but building it has worked on the filter, so the filter is
    // cleared again.
    if (id == 0)
    {
        mFilterManager->clearFilter();
        return;
    }
    // Has to be tested before the ranges below, which would otherwise take this id for a kit or a
    // project.
    if (id == kEmptyKit)
    {
        if (auto* blank = mFilterManager->getNewProjectPreset())
            createNewProject (mFilterManager->makeUniquePresetName (blank->getName()));
        return;
    }
    if (id > 0)
    {
        // A factory project's kit into the current project, every pattern bank reset.
        projectlists::selectHalf (*mFilterManager, true);
        // Takes off the 1 that buildLoadMenu added: kit id 5 asks for index 4. The half is
        // selected first because the index counts within it.
        projectlists::postLoadRequest (mGui, 2, id - 1, 1);
    }
    else if (id < kUserProjectFirst)
    {
        projectlists::selectHalf (*mFilterManager, true);
        projectlists::postLoadRequest (mGui, 1, id - kFactoryProjectFirst, 0);
    }
    else
    {
        // The first user project has the id kUserProjectFirst and so gives index 0.
        projectlists::postLoadRequest (mGui, 1, id - kUserProjectFirst, 0);
    }
}

//==============================================================================
// Save

juce::PopupMenu KRMToolbar::buildSaveMenu()
{
    auto* current = mFilterManager != nullptr ? mFilterManager->getCurrentPreset() : nullptr;
    const bool designer = mGui != nullptr && mGui->getParameter (widgetids::kSoundDesigner) != 0.0f;
    juce::PopupMenu menu;
    // A factory project can be saved in place only while the sound designer parameter is not 0;
    // otherwise "Save as" is the way to keep changes.
    menu.addItem (kSaveItem, "Save", designer || (current != nullptr && current->isUserPreset()));
    menu.addItem (kSaveAsItem, "Save as");
    return menu;
}

void KRMToolbar::takeSaveChoice (int id)
{
    if (id == kSaveItem)
        saveCurrentProject();
    else if (id == kSaveAsItem)
        openSaveAsDialog();
}

void KRMToolbar::openSaveAsDialog()
{
    // The dialog is 120 high and would be clipped by the strip, so it goes into the parent. A
    // toolbar without a parent opens nothing.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;
    // A dialog that was confirmed or cancelled is only hidden and lives on until here. Building a
    // new one makes it read the current project's name and style afresh.
    mSaveAsDialog.reset();
    mSaveAsDialog = std::make_unique<KRMSaveAsPanel> (mGui, mFilterManager,
                                                      mProcessor != nullptr ? mProcessor->getProjectOperations() : nullptr);
    // Added invisible and shown only once it has its bounds. toFront is told not to take the
    // keyboard focus.
    parent->addChildComponent (*mSaveAsDialog);
    mSaveAsDialog->setBounds (kSaveAsBounds);
    mSaveAsDialog->setVisible (true);
    mSaveAsDialog->toFront (false);
}

// The project operations of the processor: the library's road for saves.
void KRMToolbar::saveCurrentProject()
{
    if (auto* operations = mProcessor != nullptr ? mProcessor->getProjectOperations() : nullptr)
        operations->saveCurrentProject();
}

void KRMToolbar::createNewProject (const juce::String& name)
{
    if (auto* operations = mProcessor != nullptr ? mProcessor->getProjectOperations() : nullptr)
        operations->saveNewProjectAs (name);
}

// The editor shows the connection pop-up and asks the UI event manager; a
// toolbar on a hub without an editor asks the manager itself.
void KRMToolbar::toggleControllerConnection()
{
    // The cast gives null for a null mGui as well, so that case also falls through to the event
    // manager.
    if (auto* editor = dynamic_cast<KRMEditorComponent*> (mGui))
        editor->toggleControllerConnection();
    else if (auto* manager = mProcessor != nullptr ? mProcessor->getUIEventManager() : nullptr)
        manager->sendControllerCheck();
}

//==============================================================================
void KRMToolbar::buttonClicked (juce::Button* b)
{
    if (b == mLoad.get())
    {
        const auto menu = buildLoadMenu();
        takeLoadChoice (platform::dialogs::showMenu (menu));
    }
    else if (b == mSave.get())
    {
        const auto menu = buildSaveMenu();
        takeSaveChoice (platform::dialogs::showMenu (menu));
    }
    else if (b == mCenter.get() || b == mTop.get() || b == mBottom.get())
    {
        // The radio group turns the other two off with a click message of
        // their own: only the button turned on asks for its view.
        if (mGui == nullptr || ! b->getToggleState())
            return;
        auto* m = new VJGuiMessage (2, 0);
        // The payload is the view and then the state 1 for open; handleGuiMessage reads the two in
        // the same order.
        m->ints[0] = b == mTop.get() ? kUpperScreen : b == mBottom.get() ? kLowerScreen : kMainPanelView;
        m->ints[1] = 1;
        mGui->sendGuiMessage (kScreenMessage, m, true);
    }
    else if (b == mController.get())
    {
        // The button's own state follows the connection parameter.
        if (mGui != nullptr)
            mController->setToggleState (mGui->getParameter (kControllerConnected) == 1.0f, juce::dontSendNotification);
        // The click has already flipped the key, which is why it was put back above. It changes
        // for good when parameterChanged reports the new connection.
        toggleControllerConnection();
    }
}

void KRMToolbar::presetFilterManagerChanged (int event, int, int, void*)
{
    if (event == 1 || event == KRMPresetFilterManager::kEventPresetLoaded)
        refreshProjectName();
}

void KRMToolbar::handleGuiMessage (int id, VJGuiMessage* message)
{
    if (message == nullptr)
        return;
    if (id == kScreenMessage && message->intCount >= 2)
    {
        const int screen = message->ints[0];
        const bool open = message->ints[1] != 0;
        // The main panel needs no handling of its own: the centre key comes on when a screen
        // reports that it has closed.
        if (screen != kUpperScreen && screen != kLowerScreen)
            return;
        auto& opened = screen == kUpperScreen ? *mTop : *mBottom;
        auto& other = screen == kUpperScreen ? *mBottom : *mTop;
        // Upper screen with state 1: top on, centre and bottom off. With state 0: centre on, the
        // other two off. Nothing is notified, since a click message from the key turned on would
        // send another screen message.
        opened.setToggleState (open, juce::dontSendNotification);
        mCenter->setToggleState (! open, juce::dontSendNotification);
        other.setToggleState (false, juce::dontSendNotification);
    }
    else if (id == kLevelMessage && message->intCount >= 2)
    {
        mMeterL->setLevel ((int8_t) message->ints[0]);
        mMeterR->setLevel ((int8_t) message->ints[1]);
    }
    else if (id == kProgressMessage)
    {
        // The same id with another message type, or without a float, is ignored and leaves a
        // running display as it is.
        auto* progress = dynamic_cast<VJGuiMessageWithMultipleString*> (message);
        if (progress == nullptr || progress->floatCount < 1)
            return;
        // A value that is no fraction ends the display as -1 would.
        mProgress = std::isfinite (progress->floats[0]) ? progress->floats[0] : -1.0f;
        // While the fraction is below 1 the message's text stands in place of the project name; -1
        // or a value from 1 up brings the name back.
        if (mProgress != -1.0f && mProgress < 1.0f)
            mProjectName->setText (progress->strings[0], juce::dontSendNotification);
        else
            refreshProjectName();
        repaint();
    }
}

void KRMToolbar::parameterChanged (int id, float value)
{
    // Only exactly 1 counts as connected, as in the constructor and in buttonClicked.
    if (id == kControllerConnected)
        mController->setToggleState (value == 1.0f, juce::dontSendNotification);
}

void KRMToolbar::handleKernelMessage (int id, const int* words)
{
    if (id == kLevelMeterEvent && words != nullptr)
    {
        // One word carries both levels as signed bytes, left in the low byte and right in the
        // next. 0xF405 gives 5 on the left and 0xF4, which is -12, on the right.
        const int pair = words[kMainOutputWord];
        mMeterL->setLevel ((int8_t) (pair & 0xFF));
        mMeterR->setLevel ((int8_t) ((pair >> 8) & 0xFF));
    }
    else if (id == kMidiClockBeatEvent)
    {
        mMidiLight->trigger();
    }
}

void KRMToolbar::updateMeters()
{
    mMeterL->decay();
    mMeterR->decay();
}

//==============================================================================
void KRMToolbar::paint (juce::Graphics& g)
{
    const bool plain = mGui != nullptr && mGui->getParameter (kHostKind) == 1.0f;
    const auto& background = plain ? mBackgroundB : mBackgroundA;
    // Source and target rectangles have the same size, so the picture is cut to the strip and not
    // stretched.
    g.drawImage (background, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}

void KRMToolbar::paintOverChildren (juce::Graphics& g)
{
    // The same two limits as in handleGuiMessage, so the bar disappears together with the progress
    // text.
    if (mProgress == -1.0f || mProgress >= 1.0f)
        return;
    const auto name = mProjectName->getBounds();
    // The bar grows across the name field: at 0.25 it covers 42 of the 168 pixels. Less than one
    // pixel, or a negative fraction, draws nothing.
    const float width = mProgress * (float) name.getWidth();
    if (width < 1.0f)
        return;
    const auto* look = KRMLookAndFeel::getInstance();
    // Half transparent because it is painted over the name field, whose text has to stay readable.
    g.setColour ((look != nullptr ? look->getAccentColour() : juce::Colour (0xFF7AACDE)).withAlpha (0.5f));
    g.fillRect (name.getX(), 10, (int) width, 10);
}
} // namespace VELTRUM
