// The mixer page against a recording hub: where the strips stand, which
// level pair each strip's meters show, the current drum's strip, how the
// effect slots are addressed, the effect editor's slide and what it does to
// the meters, and that the page leaves no registration behind.
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/studio/KRMMixerView.h"
#include "gui/widgets/KRMSharedLooks.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::WidgetHub;

namespace
{
// A level event as the kernel's dispatcher hands it on: pair k holds the
// codes (left -80 + 2k, right -79 + 2k).
VJKernelMessage* levelEvent (const std::function<std::pair<int, int> (int)>& codeOf)
{
    // Two pairs share one int, so the 22 pairs fill slot[2] to slot[12], and the rest of the 33
    // ints stay zero. The array must start at zero because the pairs are ORed in.
    int32_t slot[33] {};
    slot[0] = 52;
    slot[1] = 0x1753;
    for (int k = 0; k < 22; ++k)
    {
        const auto [l, r] = codeOf (k);
        // The casts through uint8_t keep a negative code from spreading its sign bits over its
        // neighbours. Codes -80 and -78 become 0xB0 and 0xB2, so the pair is 0xB2B0: left in the
        // low byte, right in the high one. An even k takes the lower half of the int, an odd k the
        // upper half.
        const uint32_t pair = (uint32_t) (uint8_t) l | ((uint32_t) (uint8_t) r << 8);
        slot[2 + k / 2] |= (int32_t) (pair << (k % 2 == 0 ? 0 : 16));
    }
    return new VJKernelMessage (slot);
}

// The hub is declared before the view, and TearDown drops the view explicitly, so the view always
// has a live hub to talk to. The recorder copies messages into hub.messages, but only for ids a
// test has passed to listen().
struct Mixer : ::testing::Test
{
    WidgetHub hub;
    KRMSharedLooks looks;
    std::unique_ptr<KRMMixerView> view;
    void SetUp() override
    {
        recorder.hub = &hub;
        view = std::make_unique<KRMMixerView> (&hub, nullptr, nullptr, nullptr);
        view->setSize (748, 380);
    }
    void sendLevels (const std::function<std::pair<int, int> (int)>& codeOf)
    {
        hub.dispatchKernelMessage (mixer::kLevelEvent, levelEvent (codeOf));
    }
    // Returns the int payloads of the recorded messages with this id, in the order they were
    // recorded. An id that was never listened to can look silent when it is not, so call listen()
    // first.
    std::vector<std::vector<int>> sentMessages (int id) const
    {
        std::vector<std::vector<int>> out;
        for (const auto& m : hub.messages)
            if (m.id == id)
                out.push_back (m.ints);
        return out;
    }
    void listen (int id) { hub.addGuiMessageListener (id, &recorder); }
    struct Recorder : VJGuiMessageListener
    {
        WidgetHub* hub = nullptr;
        void handleGuiMessage (int id, VJGuiMessage* m) override
        {
            // The ints are copied out, so the record does not depend on how long the message
            // lives.
            hub->messages.push_back ({ id, std::vector<int> (m->ints, m->ints + m->intCount) });
        }
    } recorder;
    void TearDown() override
    {
        // The ids are removed whether or not the test listened to them, so a test that listens to
        // a further id has to add it here. Otherwise the hub would keep a pointer to the recorder
        // past its removal.
        for (int id : { 7, 8, 33 })
            hub.removeGuiMessageListener (id, &recorder);
        view.reset();
    }
};
} // namespace

TEST_F (Mixer, TheNineteenStripsStandInTheirColumns)
{
    for (int s = 0; s < mixer::kStripCount; ++s)
    {
        // The drum strips are 35 wide at a pitch of 38, so strip 15 starts at 575 and ends at 610.
        // The last three stand apart at fixed places, and strip 18 ends at 744 in a view 748 wide.
        const int x = s < 16 ? 5 + 38 * s : s == 16 ? 621 : s == 17 ? 661 : 709;
        EXPECT_EQ (view->getStrip (s).getBounds(), juce::Rectangle<int> (x, 0, 35, 375)) << s;
    }
    // The closed effect window has no height and lies on the bottom edge of the view, from where
    // it slides up.
    EXPECT_EQ (view->getFxEditWindow().getBounds(), juce::Rectangle<int> (4, 380, 744, 0));
}

TEST_F (Mixer, EachStripShowsItsOwnLevelPairAndTheMasterTheOutput)
{
    // All left and right codes differ, so a swapped side or a neighbour's pair shows up. Strip 3
    // expects -68 and -66; the master, fed by pair 20, expects 0 and 2.
    sendLevels ([] (int k) { return std::pair { -80 + 4 * k, -78 + 4 * k }; });
    for (int s = 0; s < mixer::kStripCount; ++s)
    {
        const int k = s == mixer::kMaster ? 20 : s;
        EXPECT_NEAR (view->getStrip (s).getMeter (false).getLevel(), AudioMeter::scaleOf ((int8_t) (-80 + 4 * k)), 1e-6f) << s;
        EXPECT_NEAR (view->getStrip (s).getMeter (true).getLevel(), AudioMeter::scaleOf ((int8_t) (-78 + 4 * k)), 1e-6f) << s;
    }
    // Pairs 18, 19 and 21 reach no meter: at full scale they change nothing.
    const float master = view->getStrip (mixer::kMaster).getMeter (false).getLevel();
    sendLevels ([] (int k) { return k == 18 || k == 19 || k == 21 ? std::pair { 24, 24 } : std::pair { -90, -90 }; });
    for (int s = 0; s < mixer::kStripCount; ++s)
        EXPECT_LE (view->getStrip (s).getMeter (false).getLevel(), s == mixer::kMaster ? master : 1.0f) << s;
    // The master's own pair was -90 this time, far below the 0 it got before. Its level must still
    // be the same, because a lower level does not pull a meter down on arrival; only ticks do, and
    // no message loop has run in between.
    EXPECT_EQ (view->getStrip (mixer::kMaster).getMeter (false).getLevel(), master);
}

TEST_F (Mixer, TheMetersFallAtEveryTickOfTheMeterTimer)
{
    sendLevels ([] (int) { return std::pair { 24, -33 }; });
    // Called directly, this is exactly one tick: the timer cannot fire until the message loop
    // runs. Code 24 is full scale, so the left meter goes from 1.0 to 0.9.
    view->updateMeters();
    EXPECT_NEAR (view->getStrip (3).getMeter (false).getLevel(), 0.9f, 1e-5f);
    EXPECT_NEAR (view->getStrip (3).getMeter (true).getLevel(), 0.4f, 1e-5f);
    // The view's own timer runs them down to rest in half a second.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    for (int s = 0; s < mixer::kStripCount; ++s)
        EXPECT_EQ (view->getStrip (s).getMeter (false).getLevel(), 0.0f) << s;
}

TEST_F (Mixer, TheCurrentDrumsStripIsMarkedAndFollowsItsMirroredValues)
{
    // Both values must select drum 7. Times 15 they give 7 and 6.5, so the halfway value has to
    // round up; cutting off the fraction would mark drum 6.
    for (float value : { 7.0f / 15.0f, (7.0f - 0.5f) / 15.0f })
    {
        hub.hostChange (mixer::kCurrentDrum, value);
        WidgetHub::pump();
        for (int d = 0; d < 16; ++d)
            EXPECT_EQ (view->getDrumStrip (d).isCurrent(), d == 7) << value << " " << d;
    }
    // These parameters belong to whichever drum is current, so they must land on strip 7 alone.
    // Strip 6 is checked below to still stand at zero.
    hub.hostChange (mixer::kCurrentVolume, 0.25f);
    hub.hostChange (mixer::kCurrentSend2, 0.5f);
    WidgetHub::pump();
    EXPECT_NEAR (view->getDrumStrip (7).getFader().getValue(), 0.25, 1e-6);
    // The send knobs count from zero, so knob 1 is the one that follows kCurrentSend2.
    auto& send = view->getDrumStrip (7).getSendKnob (1);
    EXPECT_NEAR (send.getValue(), send.fromParameter (0.5f) * send.getMaximum(), 1e-3);
    // The knob's position is a converted parameter value, so this checks that toParameter undoes
    // fromParameter: 0.5 in has to come back as 0.5.
    EXPECT_NEAR (send.toParameter (send.getValue() / send.getMaximum()), 0.5f, 1e-3);
    EXPECT_NEAR (view->getDrumStrip (6).getFader().getValue(), 0.0, 1e-6);
    EXPECT_TRUE (hub.changes.empty()) << "mirroring writes nothing back";
}

TEST_F (Mixer, EffectSlotsAreAddressedByStripAndEffect)
{
    listen (mixer::kFxParameterMessage);
    struct Case
    {
        bool bypass;
        int strip, effect;
        std::vector<int> message;
        int typeParameter;
    };
    // A drum strip sends its number plus one and then the effect, so strip 4 gives 5 and 0 or 1.
    // Returns and master send 0 and then a slot: 2 and 3 for the returns, 1 for the master's
    // second effect. Their type parameter is 832 plus that slot, while strip 4 reads 840 and, for
    // its second effect, 16 more.
    const Case cases[] = {
        { true, 4, 0, { 5, 0, 7, 1 }, 840 },
        { false, 4, 1, { 5, 1, 7, 0 }, 856 },
        { true, 16, 0, { 0, 2, 7, 1 }, 834 },
        { true, 16, 1, { 0, 3, 7, 1 }, 835 }, // the edit window's name for return 2
        { true, 17, 0, { 0, 3, 7, 1 }, 835 }, // return 2's own button
        { false, 18, 1, { 0, 1, 7, 0 }, 833 },
    };
    for (const auto& c : cases)
    {
        hub.forget();
        view->setFxBypass (c.bypass, (uint8_t) c.strip, (uint8_t) c.effect);
        EXPECT_EQ (sentMessages (mixer::kFxParameterMessage), (std::vector<std::vector<int>> { c.message }))
            << c.strip << "/" << c.effect;
        // The stored value lies 22 below the type that getFxType reports, so 19 in the hub must
        // come back as 41. It is set to zero again afterwards so that a later case reading the
        // wrong id does not find a leftover 19.
        hub.values[c.typeParameter] = 41.0f - 22.0f;
        EXPECT_EQ (view->getFxType ((uint8_t) c.strip, (uint8_t) c.effect), 41) << c.strip << "/" << c.effect;
        hub.values[c.typeParameter] = 0.0f;
    }
    // Only the bypass goes out.
    hub.forget();
    view->fxParameterChanged (4, 0, 3, 0.5f);
    EXPECT_TRUE (hub.messages.empty());
}

TEST_F (Mixer, TheEffectEditorSlidesUpOverCollapsedStripsAndHidesTheMeters)
{
    listen (mixer::kCollapseMessage);
    // Opened from return 2's button: the window shows both return effects.
    view->getStrip (17).getEffectButton (0).triggerClick();
    // triggerClick only posts the click, so nothing has opened until the message loop has run.
    WidgetHub::pump();
    EXPECT_TRUE (view->isFxEditorShown());
    // The returns share one window, which goes by strip 16 even when strip 17's button opened it.
    EXPECT_EQ (view->getFxEditorStrip(), 16);
    EXPECT_EQ (sentMessages (mixer::kCollapseMessage), (std::vector<std::vector<int>> { { 1 } }));
    EXPECT_TRUE (view->getStrip (17).isCollapsed());
    EXPECT_FALSE (view->getStrip (0).getMeter (false).isVisible());

    // Levels while it is up are dropped, not kept for later.
    sendLevels ([] (int) { return std::pair { 24, 24 }; });
    EXPECT_LE (view->getStrip (0).getMeter (false).getLevel(), 0.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    // The slide has ended by now: the window is 163 high and its top is at 380 - 163 = 217.
    EXPECT_EQ (view->getFxEditWindow().getBounds(), juce::Rectangle<int> (4, 217, 744, 163));

    // Closing, then reopening before the slide ends: no expand message.
    hub.forget();
    view->showFxEditor (false);
    // Long enough for the slide down to start but not to finish, so the editor is caught between
    // open and closed.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    sendLevels ([] (int) { return std::pair { 24, 24 }; });
    EXPECT_LE (view->getStrip (0).getMeter (false).getLevel(), 0.0f) << "dropped while sliding";
    // Selecting an effect opens the editor again and sends another collapse, the single { 1 }
    // expected below. The long wait after it gives an expand left over from the broken-off close
    // time to show up as a { 0 }.
    view->fxSelected (2, 1);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    EXPECT_EQ (sentMessages (mixer::kCollapseMessage), (std::vector<std::vector<int>> { { 1 } }));
    EXPECT_FALSE (view->getStrip (0).getMeter (false).isVisible());

    // Closed for good: strips expand and the meters come back.
    hub.forget();
    view->showFxEditor (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (800);
    EXPECT_EQ (sentMessages (mixer::kCollapseMessage), (std::vector<std::vector<int>> { { 0 } }));
    EXPECT_FALSE (view->getStrip (17).isCollapsed());
    EXPECT_TRUE (view->getStrip (0).getMeter (false).isVisible());
    sendLevels ([] (int) { return std::pair { 24, 24 }; });
    // Read straight after the event with no message loop in between, so no tick has lowered it
    // from full scale.
    EXPECT_EQ (view->getStrip (0).getMeter (false).getLevel(), 1.0f);
}

TEST_F (Mixer, TheOpenEditorMessageOpensTheWindowOnItsStrip)
{
    auto* m = new VJGuiMessage (2, 0);
    m->ints[0] = 18;
    m->ints[1] = 1;
    // The strip is checked without a pump, so with true as the last argument the message has to be
    // handled before the call returns.
    hub.sendGuiMessage (mixer::kOpenFxEditorMessage, m, true);
    EXPECT_TRUE (view->isFxEditorShown());
    EXPECT_EQ (view->getFxEditorStrip(), 18);
    // A strip past the master is refused.
    auto* bad = new VJGuiMessage (2, 0);
    bad->ints[0] = 40;
    hub.sendGuiMessage (mixer::kOpenFxEditorMessage, bad, true);
    EXPECT_EQ (view->getFxEditorStrip(), 18);
}

TEST (MixerRegistrations, ThePageAndItsStripsLeaveNoListenerBehind)
{
    WidgetHub hub;
    KRMSharedLooks looks;
    // Counted once the hub and the looks exist, so that only the page's own registrations make a
    // difference.
    const size_t before = hub.messenger().registrationCount();
    {
        KRMMixerView view (&hub, nullptr, nullptr, nullptr);
        // More than three for each of the 19 strips, that is over 57. Without this check, a page
        // that registered nothing would pass the final comparison.
        EXPECT_GT (hub.messenger().registrationCount(), before + 19 * 3);
    }
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}
