// The tempo corner: TAP taps the tempo, or switches the metronome while the
// pads select; the BPM encoder sets the tempo, or nudges in pad mode 1; it is
// disabled while the host's tempo is followed and hands the kernel the
// instrument's own tempo when that ends; the TAP LED lights the key.
#include "WidgetHub.h"
#include "gui/main/KRMMainSection.h"
#include "gui/main/KRMTransportSection.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/VJSwitchButton.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
constexpr int kTempo = 1, kHostTempo = 2409, kPadMode = 2505, kTap = 3171, kMetronome = 2532, kNudge = 3203,
              kHostKind = 3159;

// Keeps the order and number of the recorded changes but drops the notify flag, so a test that
// cares about the flag reads hub.changes itself.
std::vector<std::pair<int, float>> sent (const WidgetHub& hub)
{
    std::vector<std::pair<int, float>> v;
    for (const auto& c : hub.changes)
        v.push_back ({ c.id, c.value });
    return v;
}

// The synchronous notification makes the encoder act as if the user had turned it; a silent
// setValue would send nothing to the hub.
void turnTo (KRMEncoder& encoder, double value)
{
    encoder.setValue (value, juce::sendNotificationSync);
    WidgetHub::pump();
}
} // namespace

TEST (MainSection, TapTapsTheTempoOrSwitchesTheMetronomeInPadModeOne)
{
    WidgetHub hub;
    KRMMainSection section (&hub, nullptr, nullptr);
    // Whatever the section recorded while it was built is dropped here, so the lists below hold
    // the taps alone.
    hub.forget();
    auto tap = [&] {
        // triggerClick() only posts the click, so without the pump that follows nothing would have
        // been sent yet when the test looks.
        section.getTapButton()->triggerClick();
        WidgetHub::pump();
    };
    tap();
    tap();
    EXPECT_EQ (sent (hub), (std::vector<std::pair<int, float>> { { kTap, 1.0f }, { kTap, 1.0f } }));
    EXPECT_FALSE (hub.changes[0].notify);
    EXPECT_FALSE (section.getTapButton()->getToggleState()) << "the key does not toggle";
    hub.forget();
    // Only the stored value changes and the section is not notified, so the tap has to look up the
    // pad mode when it is clicked.
    hub.values[kPadMode] = 1.0f;
    tap();
    tap();
    // Successive taps alternate: the metronome starts at 0, the first tap writes 1 and the second
    // writes 0.
    EXPECT_EQ (sent (hub), (std::vector<std::pair<int, float>> { { kMetronome, 1.0f }, { kMetronome, 0.0f } }));
}

TEST (MainSection, TheEncoderSetsTheTempoOrNudgesInPadModeOne)
{
    WidgetHub hub;
    // The tempo must be stored before the section is built, because the encoder takes its starting
    // position from it.
    hub.values[kTempo] = 0.3f;
    KRMMainSection section (&hub, nullptr, nullptr);
    auto& encoder = *section.getBpmEncoder();
    EXPECT_NEAR (encoder.getValue(), 0.3, 1e-4) << "it starts at the tempo";
    hub.forget();
    turnTo (encoder, 0.5);
    EXPECT_EQ (sent (hub), (std::vector<std::pair<int, float>> { { kTempo, 0.5f } }));
    hub.forget();
    hub.values[kPadMode] = 1.0f;
    hub.values[kNudge] = 0.1f;
    turnTo (encoder, 0.6);
    ASSERT_EQ (hub.changes.size(), 1u);
    EXPECT_EQ (hub.changes[0].id, kNudge);
    // Turning from 0.5 to 0.6 moves the nudge from 0.1 to 0.124: the turn is added to the old
    // nudge on a smaller scale, and the encoder's own position is not what gets written.
    EXPECT_NEAR (hub.changes[0].value, 0.1f + 0.024f, 1e-5f);
    EXPECT_EQ (hub.values[kTempo], 0.5f) << "the tempo stays";
    // Leaving pad mode 1, the encoder shows the tempo again.
    hub.forget();
    hub.values[kPadMode] = 0.0f;
    // The encoder still stands at 0.6 from the nudge while the stored tempo is 0.5, so reading 0.5
    // afterwards proves that it was set back to the tempo.
    hub.hostChange (kPadMode, 0.0f);
    WidgetHub::pump();
    EXPECT_NEAR (encoder.getValue(), 0.5, 1e-4);
    hub.hostChange (kTempo, 0.75f);
    WidgetHub::pump();
    EXPECT_NEAR (encoder.getValue(), 0.75, 1e-4);
    EXPECT_TRUE (hub.changes.empty()) << "showing the tempo sends nothing";
}

TEST (MainSection, FollowingTheHostsTempoDisablesTheEncoderUnlessThereIsNoHost)
{
    // Kind 1 stands for running without a host; 3 is an example of a hosted kind.
    for (float kind : { 3.0f, 1.0f })
    {
        WidgetHub hub;
        hub.values[kHostKind] = kind;
        hub.values[kTempo] = 0.4f;
        // Following is already on when the section is built, so the encoder's enabled state must
        // be right from the start and not only after a change.
        hub.values[kHostTempo] = 1.0f;
        KRMMainSection section (&hub, nullptr, nullptr);
        const bool hosted = kind != 1.0f;
        EXPECT_EQ (section.getBpmEncoder()->isEnabled(), ! hosted) << kind;
        hub.forget();
        hub.hostChange (kHostTempo, 0.0f);
        WidgetHub::pump();
        EXPECT_TRUE (section.getBpmEncoder()->isEnabled());
        // While the host led, the kernel ran at the host's tempo, so the stored 0.4 has to be sent
        // again when that ends. Without a host there was nothing to follow and a write would be
        // needless.
        if (hosted)
            EXPECT_EQ (sent (hub), (std::vector<std::pair<int, float>> { { kTempo, 0.4f } })) << "the own tempo again";
        else
            EXPECT_TRUE (hub.changes.empty()) << "without a host nothing changes";
    }
}

TEST (MainSection, TheTapLedLightsTheKeyAndTheRegistrationsGoWithTheSection)
{
    WidgetHub hub;
    // Counted before the section exists and compared after the inner scope has destroyed it, so a
    // registration left behind would show as a higher count.
    const auto before = hub.messenger().registrationCount();
    {
        KRMMainSection section (&hub, nullptr, nullptr);
        EXPECT_EQ (section.getTransport()->getBounds(), juce::Rectangle<int> (0, 0, 220, 95));
        EXPECT_EQ (section.getTapButton()->getBounds(), juce::Rectangle<int> (220, 12, 53, 66));
        EXPECT_EQ (section.getBpmEncoder()->getBounds(), juce::Rectangle<int> (275, 12, 47, 47));
        // The order matters, since the key keeps its state between rows: LED 49 lights it, a
        // message for LED 50 at level 0 must leave it lit, and LED 49 at level 0 puts it out.
        for (auto [led, level, lit] : { std::tuple { 49, 1, true }, std::tuple { 50, 0, true }, std::tuple { 49, 0, false } })
        {
            // The second word packs four bytes, lowest first: 0x53, 2, the LED and its level. LED
            // 49 at level 1 gives 0x01310253.
            const int32_t slot[3] = { 8, 0x53 | (2 << 8) | (led << 16) | (level << 24), 0 };
            hub.sendKernelMessage (2, new VJKernelMessage (slot), true);
            // Checked without a pump, so the message has to take effect before sendKernelMessage()
            // returns.
            EXPECT_EQ (section.getTapButton()->getToggleState(), lit) << led << " " << level;
        }
        for (auto* caption : { section.getTapButton()->getShortcutLabel(), section.getBpmEncoder()->getShortcutLabel() })
        {
            ASSERT_NE (caption, nullptr);
            EXPECT_FALSE (caption->isVisible()) << "captions show in the help view only";
        }
        hub.hostChange (3209, 1.0f);
        WidgetHub::pump();
        EXPECT_TRUE (section.getTapButton()->getShortcutLabel()->isVisible());
        EXPECT_EQ (section.getTapButton()->getShortcutLabel()->getText(), "Metronome");
        EXPECT_EQ (section.getBpmEncoder()->getShortcutLabel()->getText(), "Push/Pull");
    }
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}
