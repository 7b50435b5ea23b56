/*
 * Builds the plate's children, places them at the layout table's coordinates and ties the buttons
 * to parameters and the jog mode. A click on the help button only writes the parameter; the
 * button's state, the About button's place and the plate's picture follow in parameterChanged. The
 * constructor creates the children before it sets the size, because resized uses all of them.
 * Sections have no project from here until setCurrentProject is called, which also starts the
 * listening for right-clicks on the swing encoder.
 */
#include "gui/main/KRMMainPanel.h"

#include "gui/main/KRMAboutPanel.h"
#include "gui/main/KRMInfoButton.h"
#include "gui/main/KRMInstrumentEditSection.h"
#include "gui/main/KRMInstrumentSelectSection.h"
#include "gui/main/KRMLcdScreenComponent.h"
#include "gui/main/KRMMainPanelIds.h"
#include "gui/main/KRMMainSection.h"
#include "gui/main/KRMSection.h"
#include "gui/main/KRMWheelModeSelectionButton.h"
#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMKnobs.h"
#include "midi/KRMWheelHandler.h"
#include "platform/KRMDialogs.h"
#include "tables/KRMImageCatalog.h"
#include "tables/KRMPanelLayout.h"

namespace VELTRUM
{
namespace
{
using layout::Bounds;

juce::Rectangle<int> rect (Bounds b) { return { b.x, b.y, b.w, b.h }; }

// The sections other Parts build, as frames of their size until they exist.
enum class SectionKind
{
    sequencer,
    instrumentSelect,
    instrumentEdit,
    patternRecall,
    livePad
};

class SectionFrame final : public KRMSection
{
public:
    // Neither the frame nor its children take the mouse, so clicks in its area go to what lies
    // behind it.
    SectionFrame() { setInterceptsMouseClicks (false, false); }
    void refresh() override {}
};

// The one place the panel makes the sections it does not build itself.
std::unique_ptr<KRMSection> makeSection (SectionKind kind, VJGuiInterface* gui, KRMTimer* timer, void* context,
                                         PatternInfoReader* patternStore, KRMPresetChunkManager*, KRMPresetFilterManager* filterManager)
{
    // The constructor uses the result without a null check, so a new SectionKind needs its own
    // case here. The null return is reached only by a value outside the enum.
    switch (kind)
    {
        // STAND-IN(frame): KRMSequencerSection (gui, timer, context, patternStore), not built this wave
        case SectionKind::sequencer: return std::make_unique<SectionFrame>();
        case SectionKind::instrumentSelect:
            return std::make_unique<KRMInstrumentSelectSection> (gui, timer, context, filterManager);
        case SectionKind::instrumentEdit: return std::make_unique<KRMInstrumentEditSection> (gui, timer, context, patternStore);
        // STAND-IN(frame): KRMPatternRecallSection (gui, timer, context, patternStore), not built this wave
        case SectionKind::patternRecall: return std::make_unique<SectionFrame>();
        // STAND-IN(frame): KRMLivePadSection (gui, chunkManager, timer, context), not built this wave
        case SectionKind::livePad: return std::make_unique<SectionFrame>();
    }
    return nullptr;
}

std::unique_ptr<juce::Component> makeAboutPanel (VJGuiInterface* gui) { return std::make_unique<KRMAboutPanel> (gui); }

// Swing gets 500 steps over its range and volume 5000, which makes volume the finer control.
constexpr double kSwingMaximum = 0.5, kSwingInterval = 0.001;
constexpr double kVolumeInterval = 0.0002;
constexpr int kJogModeInstruments = 1, kJogModeKits = 2;
const juce::Colour kSilhouetteTop { 255, 255, 255 }, kSilhouetteBottom { 245, 245, 245 };
} // namespace

//==============================================================================
int KRMMainPanel::WheelModes::getJogMode() { return handler != nullptr ? handler->getJogMode() : 0; }

// Without a handler a new mode is dropped, and getJogMode answers 0, which belongs to neither
// ring.
void KRMMainPanel::WheelModes::setJogMode (int mode, bool show)
{
    if (handler != nullptr)
        handler->setJogMode (mode, show);
}

KRMMainPanel::KRMMainPanel (VJGuiInterface* gui, KRMTimer* timer, void* context, PatternInfoReader* patternStore,
                            KRMWheelHandler* wheel, KRMPresetChunkManager* chunk, VeltrumPresetManager* presets,
                            KRMPresetFilterManager* filterManager)
    : UIEventSender (gui, timer, context), presetManager (presets), chunkManager (chunk), wheelHandler (wheel)
{
    // The handler is set before the jog wheel gets the address of wheelModes, so the wheel finds
    // it from its first call on.
    wheelModes.handler = wheelHandler;
    // Each section is added as soon as it is made, so the order of the calls below is also the
    // stacking order: later children lie over earlier ones.
    auto section = [&] (SectionKind kind) {
        auto s = makeSection (kind, mGui, timer, context, patternStore, chunkManager, filterManager);
        addAndMakeVisible (*s);
        return s;
    };
    sequencerSection = section (SectionKind::sequencer);
    instrumentSelectSection = section (SectionKind::instrumentSelect);
    instrumentEditSection = section (SectionKind::instrumentEdit);
    patternRecallSection = section (SectionKind::patternRecall);
    livePadSection = section (SectionKind::livePad);

    lcdScreen = std::make_unique<KRMLcdScreenComponent> (mGui, filterManager);
    addAndMakeVisible (*lcdScreen);
    mainSection = std::make_unique<KRMMainSection> (mGui, timer, context);
    addAndMakeVisible (*mainSection);
    jogWheel = std::make_unique<KRMInstrumentSelector> (mGui, &wheelModes);
    addAndMakeVisible (*jogWheel);

    instrRing = std::make_unique<KRMWheelModeSelectionButton> (kJogModeInstruments, "Instr");
    kitRing = std::make_unique<KRMWheelModeSelectionButton> (kJogModeKits, "Kit");
    for (auto* ring : { instrRing.get(), kitRing.get() })
    {
        ring->setClickingTogglesState (true);
        ring->setRadioGroupId (kRingRadioGroup);
        addAndMakeVisible (*ring);
        ring->addListener (this);
    }
    // This lights the ring without a click notification, so the wheel handler's mode is not
    // written. The rings follow the controller's mode once that parameter changes.
    instrRing->setToggleState (true, juce::dontSendNotification);

    // The logo is the button: seen whole, dimmer under the mouse and when
    // pressed, scaled into the button, which takes clicks everywhere.
    aboutButton = std::make_unique<juce::ImageButton> ("About");
    const auto logo = artImage (art::kAboutLogo);
    // The colour is fully transparent, so the logo is drawn without a tint in all three states.
    const auto none = juce::Colour (0x00FFFFFF);
    aboutButton->setImages (false, true, true, logo, 1.0f, none, logo, 0.5f, none, logo, 0.7f, none, 0.0f);
    addAndMakeVisible (*aboutButton);
    aboutButton->addListener (this);

    swingEncoder = std::make_unique<KRMEncoder> (mGui, (int16_t) panelids::kSwingAmount, true, -1);
    swingEncoder->setRange (0.0, kSwingMaximum, kSwingInterval);
    addAndMakeVisible (*swingEncoder);

    infoButton = std::make_unique<KRMInfoButton> ("?");
    infoButton->setClickingTogglesState (true);
    infoButton->setToggleState (valueOf (panelids::kHelpView) != 0.0f, juce::dontSendNotification);
    // These bounds are set once; resized does not touch this button.
    infoButton->setBounds (rect (layout::kInfoButtonBounds));
    addAndMakeVisible (*infoButton);
    infoButton->addListener (this);

    volumeEncoder = std::make_unique<KRMEncoder> (mGui, (int16_t) panelids::kMainVolume, true, -1);
    volumeEncoder->setRange (0.0, 1.0, kVolumeInterval);
    addAndMakeVisible (*volumeEncoder);

    aboutPanel = makeAboutPanel (mGui);
    // The panel is added hidden, and last, so that it covers the other children when it is shown.
    addChildComponent (*aboutPanel);

    if (mGui != nullptr)
    {
        mGui->addGuiMessageListener (panelids::kShowAboutMessage, this);
        mGui->addParameterListener (panelids::kControllerJogMode, this);
        mGui->addParameterListener (panelids::kHelpView, this);
    }

    // The plate has two pictures of the same size family, plain and help; paint chooses between
    // them by the help parameter.
    const auto primary = art::picture (art::kMainPanelBackground, 0, 0);
    const auto help = art::picture (art::kMainPanelBackground, 0, 1);
    skinImageSet = std::make_unique<KRMSkinImageSet> (primary.data, primary.size, help.data, help.size);
    addImageSet (skinImageSet.get());
    loadSkins();
    if (mGui != nullptr)
        mGui->addParameterListener (widgetids::kSkin, this);
    setSkin (0);

    // Setting the size calls resized, which dereferences the children, so it has to come after
    // they are all built.
    setSize (layout::kPanelWidth, layout::kPanelHeight);
}

KRMMainPanel::~KRMMainPanel()
{
    if (mGui != nullptr)
    {
        mGui->removeGuiMessageListener (panelids::kShowAboutMessage, this);
        mGui->removeParameterListener (panelids::kControllerJogMode, this);
        mGui->removeParameterListener (panelids::kHelpView, this);
        mGui->removeParameterListener (widgetids::kSkin, this);
    }
    // The encoder is still alive here, since members are destroyed after this body. If
    // setCurrentProject never ran, there is nothing to remove and the call does nothing.
    swingEncoder->removeMouseListener (this);
}

void KRMMainPanel::setCurrentProject (VeltrumPreset* project)
{
    currentProject = project;
    // The cast gives the list one element type: mainSection is held by its own class, the others
    // as KRMSection.
    for (auto* section : { sequencerSection.get(), instrumentSelectSection.get(), instrumentEditSection.get(),
                           patternRecallSection.get(), static_cast<KRMSection*> (mainSection.get()), livePadSection.get() })
    {
        // The project is set before refresh, so a section that looks at it while re-reading finds
        // the new one.
        section->currentProject = project;
        section->refresh();
    }
    volumeEncoder->setSliderValueFromProportion (valueOf (panelids::kMainVolume), false, false);
    swingEncoder->setSliderValueFromProportion (valueOf (panelids::kSwingAmount), false, false);
    // Right-clicks on the encoder (and its children) reach mouseDown too; a
    // second registration changes nothing.
    swingEncoder->addMouseListener (this, true);
}

void KRMMainPanel::toggleAlternateLook()
{
    alternateLook = ! alternateLook;
    lcdScreen->setAlternateColours (alternateLook);
    repaint();
}

void KRMMainPanel::paint (juce::Graphics& g)
{
    // The help state is read anew at each paint and not stored, so a change of the parameter shows
    // only after a repaint.
    const auto image = skinImageSet->getImage (valueOf (panelids::kHelpView) != 0.0f);
    if (! image.isValid())
        return;
    const auto at = layout::kPlateOrigin;
    if (! alternateLook)
        return g.drawImageAt (image, at.x, at.y);
    // The plate's outline alone: its alpha filled with a white-to-grey wash.
    g.setGradientFill (juce::ColourGradient (kSilhouetteTop, 0.0f, 0.0f, kSilhouetteBottom, (float) image.getWidth(),
                                             (float) image.getHeight(), false));
    g.drawImageAt (image, at.x, at.y, true);
}

void KRMMainPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    sequencerSection->setBounds (0, 0, w - 80, 147);
    instrumentSelectSection->setBounds (0, layout::kInstrumentSectionTop, w, 360);
    instrumentEditSection->setBounds (layout::kEditSectionOrigin.x, layout::kEditSectionOrigin.y, 375, 70);
    patternRecallSection->setBounds (layout::kPatternRecallOrigin.x, layout::kPatternRecallOrigin.y, 275, 230);
    // Halving and doubling as integers rounds the height down to an even number: a panel 665 high
    // gives 133, then 132.
    livePadSection->setBounds (40, 167, 300, 2 * ((int) (0.2 * h) / 2));
    lcdScreen->setBounds (rect (layout::kLcdBounds));
    mainSection->setBounds (layout::kMainSectionOrigin.x, layout::kMainSectionOrigin.y, layout::kMainSectionWidth,
                            layout::kMainSectionHeight);
    // Only the position is set for the wheel and the two rings; their sizes are left as they are.
    jogWheel->setTopLeftPosition (layout::kJogWheelTopLeft.x, layout::kJogWheelTopLeft.y);
    instrRing->setTopLeftPosition (layout::kInstrRingTopLeft.x, layout::kInstrRingTopLeft.y);
    kitRing->setTopLeftPosition (layout::kKitRingTopLeft.x, layout::kKitRingTopLeft.y);
    // The place depends on the help view, which is why parameterChanged calls resized although the
    // panel's size is the same.
    aboutButton->setBounds (rect (valueOf (panelids::kHelpView) != 0.0f ? layout::kAboutButtonHelpBounds
                                                                        : layout::kAboutButtonBounds));
    const auto& strip = art::kImageFamilies[art::kEncoderStrip];
    // The strip's frames are stacked vertically, so one frame is the full height divided by their
    // number: 6400 pixels with 100 frames would give 64. Both encoders take the size of one frame.
    const int encoderHeight = strip.height / strip.frames;
    swingEncoder->setBounds (layout::kSwingEncoderTopLeft.x, layout::kSwingEncoderTopLeft.y, strip.width, encoderHeight);
    volumeEncoder->setBounds (layout::kVolumeEncoderTopLeft.x, layout::kVolumeEncoderTopLeft.y, strip.width,
                              encoderHeight);
    aboutPanel->setBounds (0, 0, w, h);
}

void KRMMainPanel::mouseDown (const juce::MouseEvent& e)
{
    // The event can come from the panel itself or, through the mouse listener, from the encoder or
    // one of its children, each with its own origin. Converting the position to the encoder's
    // coordinates makes the tests below hold for all of them.
    const auto onEncoder = e.getEventRelativeTo (swingEncoder.get());
    const auto at = onEncoder.getPosition();
    // Being inside the bounds is not enough: the encoder's own hitTest must accept the point too.
    if (e.mods.isRightButtonDown() && swingEncoder->getLocalBounds().contains (at) && swingEncoder->hitTest (at.x, at.y))
        showSwingMenu();
}

void KRMMainPanel::showSwingMenu()
{
    const int range = (int) valueOf (panelids::kSwingRange);
    juce::PopupMenu ranges;
    // The label doubles from step to step: (2 << 0) * 4 is 8, then 16 and 32. Item ids start at 1
    // while the stored range starts at 0, so range 1 ticks the item " 1/16", whose id is 2.
    for (int i = 0; i < 3; ++i)
        ranges.addItem (kSwingEighths + i, " 1/" + juce::String ((2 << i) * 4), true, i == range);
    const int velocityMode = (int) valueOf (panelids::kVelocityMode);
    juce::PopupMenu menu;
    menu.addSubMenu ("Swing range", ranges);
    menu.addItem (kVelocityMode, "Velocity mode", true, velocityMode != 0);
    const int chosen = platform::dialogs::showMenu (menu);
    // Taking off the first id turns the choice back into a range: id 3 writes 2. Velocity mode is
    // flipped from the value read before the menu opened, and an id outside both branches writes
    // nothing.
    if (chosen >= kSwingEighths && chosen <= kSwingThirtySeconds)
        writeParameter (panelids::kSwingRange, (float) (chosen - kSwingEighths));
    else if (chosen == kVelocityMode)
        writeParameter (panelids::kVelocityMode, (float) (1 - velocityMode));
}

// Without a GUI interface the write is dropped, just as valueOf then reads 0.
void KRMMainPanel::writeParameter (int id, float value)
{
    if (mGui != nullptr)
        mGui->changeParameter (VJGuiInterface::kChangeValue, id, value, true, false, false);
}

void KRMMainPanel::buttonClicked (juce::Button* button)
{
    // The About button opens and closes its panel. The help button takes its new value from the
    // parameter and not from its own toggle state, so 0 becomes 1 and anything else becomes 0.
    if (button == aboutButton.get())
        aboutPanel->setVisible (! aboutPanel->isVisible());
    else if (button == kitRing.get())
        wheelModes.setJogMode (kJogModeKits, true);
    else if (button == instrRing.get())
        wheelModes.setJogMode (kJogModeInstruments, true);
    else if (button == infoButton.get())
        writeParameter (panelids::kHelpView, valueOf (panelids::kHelpView) == 0.0f ? 1.0f : 0.0f);
}

void KRMMainPanel::parameterChanged (int id, float value)
{
    // The rings are set without notification, since a click notification would lead through
    // buttonClicked to setJogMode again. A mode other than 1 or 2 leaves them as they are.
    if (id == panelids::kControllerJogMode)
    {
        // The rings form a radio group: lighting one darkens the other.
        if ((int) value == kJogModeKits)
            kitRing->setToggleState (true, juce::dontSendNotification);
        else if ((int) value == kJogModeInstruments)
            instrRing->setToggleState (true, juce::dontSendNotification);
    }
    else if (id == panelids::kHelpView)
    {
        // This must stay silent too: a click notification would reach buttonClicked, which would
        // flip the help parameter back.
        infoButton->setToggleState (value != 0.0f, juce::dontSendNotification);
        resized(); // the About button moves
        repaint(); // and the plate shows its help picture
    }
    else if (id == widgetids::kSkin)
        setSkin ((int) value);
}

void KRMMainPanel::handleGuiMessage (int id, VJGuiMessage*)
{
    // Unlike the About button, the message only opens the panel; sent while the panel is showing,
    // it changes nothing.
    if (id == panelids::kShowAboutMessage)
        aboutPanel->setVisible (true);
}
} // namespace VELTRUM
