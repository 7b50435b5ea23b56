// The mixer's channel strips and their small widgets against a recording
// hub: the meter's scale and fall, the effect buttons' light, the output
// button and its menu, the labels that pick the current drum, what each
// strip is bound to and the collapse while the effect editor is up.
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/studio/AudioMeter.h"
#include "gui/studio/KRMInstrumentSlice.h"
#include "gui/studio/KRMMasterSlice.h"
#include "gui/studio/KRMMixerChannels.h"
#include "gui/studio/KRMReturnSlice.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <map>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
// The answers a strip asks of the mixer view: a type and an on state per
// slot, and the slots it was asked to open.
struct Selector : FXSelectorListener
{
    // Both maps are keyed by strip and effect slot, so { 18, 1 } is the master's second slot.
    std::map<std::pair<int, int>, int> types;
    std::map<std::pair<int, int>, bool> active;
    std::vector<std::pair<int, int>> opened;

    void fxSelected (uint8_t s, uint8_t e) override { opened.push_back ({ s, e }); }
    juce::String getFxName (uint8_t s, uint8_t e) override { return fxTypeName (getFxType (s, e)); }
    void setFxBypass (bool, uint8_t, uint8_t) override {}
    // Looking up an unknown slot adds it as false, so a slot the test never mentions counts as
    // inactive.
    bool isFxActive (uint8_t s, uint8_t e) override { return active[{ s, e }]; }
    uint8_t getFxType (uint8_t s, uint8_t e) override
    {
        // Uses find() because operator[] would turn a missing slot into type 0 instead of "no
        // effect".
        auto it = types.find ({ s, e });
        return (uint8_t) (it != types.end() ? it->second : mixer::kNoEffect);
    }
};

// Channels run 0 to 15 for the drums, 16 and 17 for the returns and 18 for the master. A return is
// built with its own index, so channel 17 becomes 1. The strip is given the addresses of the hub
// and the selector, so both must outlive it; the tests declare them first for that reason.
std::unique_ptr<KRMSlice> makeStrip (WidgetHub& hub, Selector& selector, int channel)
{
    std::unique_ptr<KRMSlice> strip;
    if (mixer::isDrum (channel))
        strip = std::make_unique<KRMInstrumentSlice> (&hub, &selector, nullptr, nullptr, (uint8_t) channel);
    else if (mixer::isReturn (channel))
        strip = std::make_unique<KRMReturnSlice> (&hub, &selector, nullptr, nullptr, channel - mixer::kReturn1);
    else
        strip = std::make_unique<KRMMasterSlice> (&hub, &selector, nullptr, nullptr);
    // A new component has no size, and without one it could neither be clicked nor give a
    // snapshot.
    strip->setSize (KRMSlice::kWidth, KRMSlice::kHeight);
    return strip;
}

// The tests look at the strip right after this call without pumping, so the message has to be
// handled before sendGuiMessage() returns.
void sendCollapse (WidgetHub& hub, int collapsed)
{
    auto* m = new VJGuiMessage (1, 0);
    m->ints[0] = collapsed;
    hub.sendGuiMessage (mixer::kCollapseMessage, m, true);
}

// How far up from the bottom a meter's snapshot shows anything but black.
int litRows (AudioMeter& meter)
{
    const auto image = meter.createComponentSnapshot (meter.getLocalBounds(), true, 1.0f);
    // Scanning from the top finds the highest lit row first. With 115 rows, a first hit at y = 58
    // means 57 lit rows; a hit at y = 0 means the full 115.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.05f)
                return image.getHeight() - y;
    return 0;
}
} // namespace

TEST (AudioMeter, ShowsTheDecibelCodeOnItsScaleAndFallsATenthPerTick)
{
    struct Case
    {
        int8_t code;
        float shown, afterOneTick;
    };
    // The scale is (code + 90) / 114, held between 0 and 1: -33 gives 57 / 114 = 0.5 and 24 gives
    // 1, while -128 and 127 are clamped to the ends. A tick takes off 0.1 but stops at 0, so an
    // empty meter stays empty.
    const Case cases[] = {
        { -128, 0.0f, 0.0f }, { -90, 0.0f, 0.0f }, { -33, 0.5f, 0.4f }, { 24, 1.0f, 0.9f }, { 127, 1.0f, 0.9f },
    };
    for (const auto& c : cases)
    {
        // Each code needs a fresh meter, since one that still showed a higher level would ignore a
        // lower code.
        AudioMeter meter;
        meter.setLevel (c.code);
        EXPECT_NEAR (meter.getLevel(), c.shown, 1e-6f) << (int) c.code;
        meter.decay();
        EXPECT_NEAR (meter.getLevel(), c.afterOneTick, 1e-6f) << (int) c.code;
    }
}

TEST (AudioMeter, APeakJumpsUpAtOnceALowerOneIsIgnoredAndFullScaleIsGoneInTenTicks)
{
    AudioMeter meter;
    meter.setSize (4, 115);
    meter.setLevel (24);
    EXPECT_EQ (litRows (meter), 115);
    meter.decay();
    meter.decay();
    meter.setLevel (-33); // 0.5, below the falling 0.8
    EXPECT_NEAR (meter.getLevel(), 0.8f, 1e-5f);
    meter.setLevel (10); // 100 / 114, above it
    EXPECT_NEAR (meter.getLevel(), 100.0f / 114.0f, 1e-5f);
    // From about 0.877, nine ticks already reach the bottom. The exact comparison with 0 below
    // holds only because the level is clamped and does not keep a rounding remainder.
    for (int tick = 0; tick < 10; ++tick)
        meter.decay();
    EXPECT_EQ (meter.getLevel(), 0.0f);
    EXPECT_EQ (litRows (meter), 0);

    // Half scale paints the picture's lower half, nothing above it.
    meter.setLevel (-33);
    // Half of 115 rows is 57.5, and only whole rows light.
    EXPECT_EQ (litRows (meter), 57);
}

TEST (MixerStrip, EachStripBindsItsChannelsParameters)
{
    WidgetHub hub;
    Selector selector;
    KRMSharedLooks looks;
    struct Case
    {
        int channel, fader, pan, send1, send2, mute, solo;
        std::vector<int> bypass;
    };
    // A drum's ids are a base plus its channel: channel 15 has its fader at 39 + 15 = 54 and its
    // mute at 7 + 15 = 22. Bypass ids step by 12 per channel, so its first slot is 345 + 12 * 15 =
    // 525. Returns and the master do not follow the drum bases for effects, and -1 marks a control
    // the strip does not have.
    const Case cases[] = {
        { 0, 39, 57, 73, 89, 7, 23, { 345, 537 } },
        { 15, 54, 72, 88, 104, 22, 38, { 525, 717 } },
        { 16, 55, -1, -1, -1, -1, -1, { 729 } },
        { 17, 56, -1, -1, -1, -1, -1, { 741 } },
        { 18, 0, -1, -1, -1, -1, -1, { 753, 765 } },
    };
    for (const auto& c : cases)
    {
        auto strip = makeStrip (hub, selector, c.channel);
        EXPECT_EQ (strip->getFader().getParameterId(), c.fader) << c.channel;
        // Strips without a pan knob return null, which is mapped to the table's -1.
        EXPECT_EQ (strip->getPanKnob() != nullptr ? strip->getPanKnob()->getParameterId() : -1, c.pan) << c.channel;
        EXPECT_EQ (strip->getMuteButton().getParameterId(), c.mute) << c.channel;
        EXPECT_EQ (strip->getSoloButton().getParameterId(), c.solo) << c.channel;
        EXPECT_EQ (strip->getMuteButton().isVisible(), c.mute >= 0) << c.channel;
        ASSERT_EQ (strip->getEffectButtonCount(), (int) c.bypass.size()) << c.channel;
        for (int s = 0; s < strip->getEffectButtonCount(); ++s)
            EXPECT_EQ (strip->getEffectButton (s).getBypassParameter(), c.bypass[(size_t) s]) << c.channel;
        // Send knobs exist on drum strips only, so for the others the cast gives null and the
        // check is skipped.
        if (auto* drum = dynamic_cast<KRMInstrumentSlice*> (strip.get()))
        {
            EXPECT_EQ (drum->getSendKnob (0).getParameterId(), c.send1);
            EXPECT_EQ (drum->getSendKnob (1).getParameterId(), c.send2);
        }
    }
}

TEST (MixerStrip, ReturnsAndTheMasterAreLabelledByName)
{
    WidgetHub hub;
    Selector selector;
    KRMSharedLooks looks;
    // Drum numbers are shown from one, so channel 4 reads "5".
    const std::pair<int, const char*> cases[] = { { 16, "Return 1" }, { 17, "Return 2" }, { 18, "Master" }, { 4, "5" } };
    for (const auto& [channel, text] : cases)
    {
        auto strip = makeStrip (hub, selector, channel);
        EXPECT_EQ (strip->getNumberLabel().getText(), text);
        // A drum's name label does not repeat its number, so only the other strips are compared
        // here.
        if (! mixer::isDrum (channel))
            EXPECT_EQ (strip->getNameLabel().getText(), text);
    }
    auto ret = makeStrip (hub, selector, 17);
    EXPECT_EQ (ret->getEffectButton (0).getName(), "FX");
    auto master = makeStrip (hub, selector, 18);
    EXPECT_EQ (master->getEffectButton (1).getName(), "FX 2");
}

TEST (MixerStrip, EffectButtonsLightOnlyForARunningEffectAndFollowTheGlobalEffectsOff)
{
    WidgetHub hub;
    Selector selector;
    KRMSharedLooks looks;
    // Drum 2: slot 0 a Reverb that runs, slot 1 empty but "active".
    selector.types[{ 2, 0 }] = 23;
    selector.active[{ 2, 0 }] = true;
    selector.active[{ 2, 1 }] = true;
    // The master: slot 0 a Compressor switched off, slot 1 a Chorus that runs.
    selector.types[{ 18, 0 }] = 63;
    selector.types[{ 18, 1 }] = 24;
    selector.active[{ 18, 1 }] = true;
    // A bypass value of 1 means the effect is off, which agrees with the selector leaving slot {
    // 18, 0 } inactive.
    hub.values[753] = 1.0f;
    auto drum = makeStrip (hub, selector, 2);
    auto master = makeStrip (hub, selector, 18);
    // Reads two buttons, so it suits drums and the master; a return has only one.
    const auto lit = [] (KRMSlice& s) { return std::vector<bool> { s.getEffectButton (0).getToggleState(), s.getEffectButton (1).getToggleState() }; };
    EXPECT_EQ (lit (*drum), (std::vector<bool> { true, false }));
    EXPECT_EQ (lit (*master), (std::vector<bool> { false, true }));

    hub.hostChange (mixer::kAllEffectsOff, 1.0f);
    WidgetHub::pump();
    // The selector still reports the same slots as active, so the global switch has to override
    // each slot's own state.
    EXPECT_EQ (lit (*drum), (std::vector<bool> { false, false }));
    EXPECT_EQ (lit (*master), (std::vector<bool> { false, false }));

    hub.hostChange (mixer::kAllEffectsOff, 0.0f);
    WidgetHub::pump();
    // Lifting the global switch must bring back each slot's own state and not light every button.
    EXPECT_EQ (lit (*drum), (std::vector<bool> { true, false })) << "the empty slot stays dark";
    EXPECT_EQ (lit (*master), (std::vector<bool> { false, true })) << "753 is on: master effect 1 stays off";

    // The slot's own bypass parameter lights and unlights its button.
    hub.hostChange (765, 1.0f);
    // For drum 2 this is 369, the bypass of its first slot.
    hub.hostChange (345 + 12 * 2, 1.0f);
    WidgetHub::pump();
    EXPECT_EQ (lit (*master), (std::vector<bool> { false, false }));
    EXPECT_EQ (lit (*drum), (std::vector<bool> { false, false }));
    // Bypass 0 asks for the effect to run, but this slot, id 561, holds none, so the button must
    // stay dark.
    hub.hostChange (537 + 12 * 2, 0.0f);
    WidgetHub::pump();
    EXPECT_FALSE (drum->getEffectButton (1).getToggleState()) << "type 22 never lights";
}

TEST (MixerStrip, ADistortionInItsUnavailableModeIsDrawnRed)
{
    WidgetHub hub;
    Selector selector;
    KRMSharedLooks looks;
    selector.types[{ 0, 0 }] = KRMFXButton::kDistortionType;
    auto strip = makeStrip (hub, selector, 0);
    auto& button = strip->getEffectButton (0);
    // Red minus blue is near zero for any grey, so the measure reacts to a red tint and not to a
    // change in brightness.
    const auto redness = [&button] {
        const auto c = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f).getPixelAt (2, 2);
        return (int) c.getRed() - (int) c.getBlue();
    };
    EXPECT_FALSE (button.isUnavailable());
    const int before = redness();
    // Only the stored value changes, with no notification, so isUnavailable() has to read the mode
    // from the hub each time it is asked.
    hub.values[fxSlotParameterBase (0, 0)] = 2.0f / 16256.0f;
    EXPECT_TRUE (button.isUnavailable());
    // The margin of 60 demands a clear tint, more than a slight change of shade.
    EXPECT_GT (redness(), before + 60);
    // A type the slot does not offer is unavailable too.
    button.setEffect ("x", 200, true);
    // The mode is put back to 0 so that the unknown type alone must make the button unavailable.
    hub.values[fxSlotParameterBase (0, 0)] = 0.0f;
    EXPECT_TRUE (button.isUnavailable());
}

TEST (MixerStrip, TheOutputMenuRoutesTheDrumAndTheButtonShowsWhere)
{
    WidgetHub hub;
    Selector selector;
    KRMSharedLooks looks;
    // Outputs are stored from zero, so 3 reads "Out 4". The value is set before the strip is
    // built, because the button takes its first text from it.
    hub.values[1735 + 3] = 3.0f;
    auto strip = makeStrip (hub, selector, 3);
    auto& output = static_cast<KRMInstrumentSlice&> (*strip).getOutputButton();
    EXPECT_EQ (output.getName(), "Out 4");
    EXPECT_TRUE (output.getToggleState());

    krmtest::ScriptedDialogs answers;
    struct Case
    {
        int item;
        float written;
        const char* shown;
        bool lit;
    };
    // Menu items count from one and the stored output from zero, so item 5 writes 4. Item 0 is a
    // dismissed menu: its row expects the 0 and the "Master" left by the row before, so the order
    // of the rows matters.
    const Case cases[] = { { 5, 4.0f, "Out 5", true }, { 1, 0.0f, "Master", false }, { 0, 0.0f, "Master", false } };
    for (const auto& c : cases)
    {
        hub.forget();
        // The answer has to be queued before the click, since the menu takes it as soon as it
        // opens.
        answers.then (c.item);
        output.triggerClick();
        WidgetHub::pump();
        EXPECT_EQ (hub.values[1738], c.written) << c.item;
        EXPECT_EQ (hub.changes.size(), c.item == 0 ? 0u : 1u) << "a dismissed menu writes nothing";
        EXPECT_EQ (output.getName(), c.shown);
        EXPECT_EQ (output.getToggleState(), c.lit);
    }
    const auto menu = answers.seen().back().menuItems;
    // "Master" takes the place of the first output, so the list goes on with "Out 2" and there is
    // no "Out 1".
    ASSERT_EQ (menu.size(), 16);
    EXPECT_EQ (menu[0], "Master");
    EXPECT_EQ (menu[1], "Out 2");
    EXPECT_EQ (menu[15], "Out 16");
}

TEST (MixerStrip, APressOnADrumStripsLabelMakesItTheCurrentDrum)
{
    WidgetHub hub;
    Selector selector;
    KRMSharedLooks looks;
    for (int channel = 0; channel < mixer::kStripCount; ++channel)
    {
        // Cleared before the strip is built, so the counts below also prove that building a strip
        // writes nothing.
        hub.forget();
        auto strip = makeStrip (hub, selector, channel);
        krmtest::Mouse (strip->getNameLabel()).click();
        if (! mixer::isDrum (channel))
        {
            EXPECT_TRUE (hub.changes.empty()) << channel;
            continue;
        }
        ASSERT_EQ (hub.changes.size(), 1u) << channel;
        EXPECT_EQ (hub.changes[0].id, mixer::kCurrentDrum);
        EXPECT_TRUE (hub.changes[0].notify);
        // The hub carries the drum as an encoded parameter value, which has to be decoded before
        // it can be compared with the channel.
        EXPECT_EQ (KRMParameterIds::currentDrumFromValue (hub.changes[0].value), channel);
    }
}

TEST (MixerStrip, CollapsingHidesTheFaderNameAndMuteSoloButKeepsKnobsAndEffects)
{
    WidgetHub hub;
    Selector selector;
    KRMSharedLooks looks;
    auto strip = makeStrip (hub, selector, 6);
    auto& drum = static_cast<KRMInstrumentSlice&> (*strip);
    // The first four entries are the parts that fold away and the last four those that stay, in
    // the order the expected lists use.
    const auto shown = [&] {
        return std::vector<bool> { drum.getFader().isVisible(), drum.getNameLabel().isVisible(),
                                   drum.getMuteButton().isVisible(), drum.getSoloButton().isVisible(),
                                   drum.getPanKnob()->isVisible(), drum.getSendKnob (0).isVisible(),
                                   drum.getEffectButton (1).isVisible(), drum.getNumberLabel().isVisible() };
    };
    EXPECT_EQ (shown(), std::vector<bool> (8, true));
    sendCollapse (hub, 1);
    EXPECT_TRUE (drum.isCollapsed());
    EXPECT_EQ (shown(), (std::vector<bool> { false, false, false, false, true, true, true, true }));
    sendCollapse (hub, 0);
    // Expanding must show all eight parts again, so collapsing may hide them but not remove them.
    EXPECT_EQ (shown(), std::vector<bool> (8, true));
}
