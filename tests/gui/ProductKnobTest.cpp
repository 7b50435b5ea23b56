// The product's knobs, encoders and faders: the motion menu and its message,
// the skew mapping both ways, following values while held, the option flags
// around a drag, disabled knobs, the mixer knob's frames and hit test, the
// fader thumb's travel and the encoder's skin registration.
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "support/ScriptedDialogs.h"
#include "WidgetHub.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/KRMWidgetIds.h"

#include <gtest/gtest.h>

using namespace VELTRUM;
using krmtest::Mouse;
using krmtest::WidgetHub;

namespace
{
constexpr int kId = 39;       // a drum's volume
constexpr int kMotionId = 2598; // its motion value
// Initialised before the gallery rows at the end of the file, which use it too, since statics of
// one file are set up from top to bottom.
const ImageReference kMixerStrip = art::picture (art::kMixerKnobStrip);
const juce::ModifierKeys kRight { juce::ModifierKeys::rightButtonModifier };

// The hub records the changes and messages that widgets send and plays the host's changes back to
// them. Widgets are locals of the tests, so they are destroyed before the hub they point to.
struct ProductKnobs : ::testing::Test
{
    WidgetHub hub;
    krmtest::ScriptedDialogs answers;
    // Set before any knob exists, so knobs for kId start at 0.5; the disabled knob's test relies
    // on that.
    ProductKnobs() { hub.values[kId] = 0.5f; }

    std::unique_ptr<KRMBKnob> mixerKnob (int motion = kMotionId, bool option = false)
    {
        return std::make_unique<KRMMixerKnob> (&hub, (int16_t) kId, kMixerStrip, motion, option);
    }
};

struct Maker
{
    const char* name;
    // Returns the common base juce::Slider, so that one test body can drive all three kinds.
    std::function<std::unique_ptr<juce::Slider> (WidgetHub&, int motion)> make;
};

const Maker kMenuKnobs[] = {
    { "film-strip knob",
      [] (WidgetHub& h, int motion) -> std::unique_ptr<juce::Slider> {
          return std::make_unique<KRMMixerKnob> (&h, (int16_t) kId, kMixerStrip, motion, false);
      } },
    { "encoder",
      [] (WidgetHub& h, int motion) -> std::unique_ptr<juce::Slider> {
          return std::make_unique<KRMEncoder> (&h, (int16_t) kId, false, motion);
      } },
    { "fader",
      [] (WidgetHub& h, int motion) -> std::unique_ptr<juce::Slider> {
          // The fader's constructor takes no motion id, so it is set afterwards; the other two
          // receive it when built.
          auto f = std::make_unique<KRMMixerVolumeSlider> (&h, (int16_t) kId);
          f->setMotionParameterId (motion);
          return f;
      } },
};
} // namespace

TEST_F (ProductKnobs, TheMotionMenuOffersTheOtherStateAndSendsTheChoice)
{
    struct Case
    {
        const char* name;
        bool enabled;
        // The menu item's result, not its position: 2 is the switch although it is listed first,
        // and 1 is "Edit motion". 0 stands for a dismissed menu.
        int choice;
        const char* firstItem;
        // The first number tells switching (1) from editing (0), the second is the parameter, and
        // the third is the motion state before the choice: switching on from off sends 0.
        std::vector<int> sent; // message 31's ints, empty: nothing sent
    };
    const Case cases[] = {
        { "switch motion on", false, 2, "Enable motion", { 1, kId, 0 } },
        { "switch motion off", true, 2, "Disable motion", { 1, kId, 1 } },
        { "edit the lane", true, 1, "Disable motion", { 0, kId, 1 } },
        { "dismissed", false, 0, "Enable motion", {} },
    };
    for (const auto& maker : kMenuKnobs)
        for (const auto& c : cases)
        {
            hub.motionEnabled[kId] = c.enabled;
            auto knob = maker.make (hub, kMotionId);
            // Drops whatever building the knob sent, so that the counts below cover the gesture
            // alone.
            hub.forget();
            krmtest::ScriptedDialogs menu;
            menu.then (c.choice);
            Mouse mouse (*knob);
            mouse.press ({}, {}, true);
            mouse.dragBy (0, -40);
            mouse.release();
            WidgetHub::pump();

            const auto seen = menu.seen();
            // An assertion that stops the test, because seen[0] is read next.
            ASSERT_EQ (seen.size(), 1u) << maker.name << ": " << c.name;
            EXPECT_EQ (seen[0].menuItems, juce::StringArray ({ c.firstItem, "Edit motion" })) << maker.name;
            if (c.sent.empty())
                EXPECT_TRUE (hub.messages.empty()) << maker.name << ": " << c.name;
            else
            {
                ASSERT_EQ (hub.messages.size(), 1u) << maker.name << ": " << c.name;
                EXPECT_EQ (hub.messages[0].id, widgetids::kMotionMenuMessage);
                EXPECT_EQ (hub.messages[0].ints, c.sent) << maker.name << ": " << c.name;
            }
            EXPECT_TRUE (hub.changes.empty()) << maker.name << ": a right-button drag changes nothing";
        }
}

TEST_F (ProductKnobs, WithoutAMotionParameterARightClickOpensNothingAndChangesNothing)
{
    for (const auto& maker : kMenuKnobs)
    {
        // -1 stands for no motion parameter. The fixture's own dialogs, with nothing scripted,
        // would record a menu that opened all the same.
        auto knob = maker.make (hub, -1);
        hub.forget();
        Mouse mouse (*knob);
        mouse.press ({}, {}, true);
        mouse.dragBy (0, -40);
        mouse.release();
        WidgetHub::pump();
        EXPECT_TRUE (answers.seen().empty()) << maker.name;
        EXPECT_TRUE (hub.changes.empty()) << maker.name;
        EXPECT_TRUE (hub.messages.empty()) << maker.name;
    }
}

TEST_F (ProductKnobs, TheSkewBendsWhatIsSentAndWhatIsShown)
{
    auto knob = mixerKnob();
    // The sent value is the position raised to the skew: 0.5 to the power 0.3 is 0.812252, and 0.1
    // gives 0.501187. fromParameter() is the inverse, raising to 1/0.3, and the ends 0 and 1 stay
    // put.
    knob->setSkew (0.3);
    struct Case
    {
        double position;
        float sent;
    };
    for (const auto& c : { Case { 0.5, 0.812252f }, Case { 0.0, 0.0f }, Case { 1.0, 1.0f }, Case { 0.1, 0.501187f } })
    {
        EXPECT_NEAR (knob->toParameter (c.position), c.sent, 1e-5) << c.position;
        EXPECT_NEAR (knob->fromParameter (c.sent), c.position, 1e-5) << c.position;
    }

    // The knob already stands at 0.5, and a slider does not notify when set to the value it has.
    // Moving it away silently makes the next call a real change.
    knob->setValue (0.4, juce::dontSendNotification);
    hub.forget();
    knob->setValue (0.5, juce::sendNotificationSync);
    ASSERT_FALSE (hub.changes.empty());
    EXPECT_NEAR (hub.changes.back().value, 0.812f, 1e-3);

    // The inverse of 0.812 is about 0.4995, which lands on one of the slider's 0.001 steps; hence
    // the wider tolerance.
    hub.hostChange (kId, 0.812f);
    WidgetHub::pump();
    EXPECT_NEAR (knob->getValue(), 0.5, 2e-3) << "about 0.5: the slider keeps its 0.001 steps";
    knob->setSliderValueFromProportion (0.501187f, false, false);
    EXPECT_NEAR (knob->getValue(), 0.1, 1e-3);
}

TEST_F (ProductKnobs, AFilmStripKnobFollowsItsParameterAndMotionEvenWhileHeld)
{
    auto knob = mixerKnob();
    Mouse mouse (*knob);
    // Held without a drag, so any movement below comes from the host's changes and not from the
    // pointer.
    mouse.press();
    hub.hostChange (kMotionId, 0.2f);
    WidgetHub::pump();
    EXPECT_NEAR (knob->getValue(), 0.2, 1e-6) << "motion moves the knob under the pointer";
    hub.hostChange (kId, 0.7f);
    WidgetHub::pump();
    EXPECT_NEAR (knob->getValue(), 0.7, 1e-6);
    mouse.release();

    // Replacing the id must also end the old registration: the 0.3 sent to it next may not disturb
    // the 0.7.
    knob->setMotionParameterId (-1);
    hub.hostChange (kMotionId, 0.3f);
    WidgetHub::pump();
    EXPECT_NEAR (knob->getValue(), 0.7, 1e-6) << "the old motion id is let go";
}

TEST_F (ProductKnobs, TheOptionFlagRidesOnTheChangesAtDragStartAndEnd)
{
    for (bool option : { false, true })
    {
        auto knob = mixerKnob (kMotionId, option);
        hub.forget();
        Mouse mouse (*knob);
        mouse.press();
        mouse.dragBy (0, -25);
        WidgetHub::pump();
        mouse.release();
        WidgetHub::pump();

        std::vector<std::tuple<int, bool, bool>> seen;
        for (const auto& c : hub.changes)
            seen.emplace_back (c.kind, c.flagA, c.flagB);
        // Two changes open the gesture and two close it, so five means that the drag itself sent
        // at least one in between. It also keeps the indexing from the end within range.
        ASSERT_GE (seen.size(), 5u);
        EXPECT_EQ (seen.front(), std::make_tuple (0, false, false));
        // The option travels in the first flag at the drag's start and in the second at its end;
        // with the option off, both stay false.
        EXPECT_EQ (seen[1], std::make_tuple (2, option, false)) << "drag start";
        // The gesture ends at the release, before the slider reports its drag's end.
        EXPECT_EQ (seen[seen.size() - 2], std::make_tuple (1, false, false));
        EXPECT_EQ (seen.back(), std::make_tuple (2, false, option)) << "drag end";
    }
}

TEST_F (ProductKnobs, ADisabledFilmStripKnobNeitherMovesNorOpensItsMenu)
{
    auto knob = mixerKnob();
    knob->setEnabled (false);
    hub.forget();
    krmtest::ScriptedDialogs menu;
    // A choice is scripted so that a menu opening by mistake would be answered and show up in
    // seen().
    menu.then (2);
    Mouse mouse (*knob);
    mouse.press();
    mouse.dragBy (0, -50);
    mouse.release();
    mouse.press ({}, {}, true);
    mouse.release();
    WidgetHub::pump();
    EXPECT_TRUE (hub.changes.empty());
    EXPECT_TRUE (menu.seen().empty());
    EXPECT_DOUBLE_EQ (knob->getValue(), 0.5);
}

TEST_F (ProductKnobs, TheMixerKnobShowsItsLastFrameAtTheMaximumAndTakesEveryPoint)
{
    auto knob = mixerKnob();
    EXPECT_EQ (knob->getWidth(), 35);
    EXPECT_EQ (knob->getHeight(), 35);
    knob->setValue (1.0, juce::dontSendNotification);
    // 2496 is 64 times 39, so the maximum must select frame index 64.
    EXPECT_EQ (knob->getFrameIndex() * 39, 2496);
    EXPECT_TRUE (knob->hitTest (0, 0));
    // The far corner: in a knob of 35 by 35 the last pixel is 34, 34.
    EXPECT_TRUE (knob->hitTest (34, 34));

    KRMEncoder encoder (&hub, (int16_t) kId, false, -1);
    EXPECT_EQ (encoder.getWidth(), 47);
    EXPECT_FALSE (encoder.hitTest (0, 0)) << "the encoder keeps the strip's alpha test";
}

TEST_F (ProductKnobs, TheFaderThumbRunsTwentyPixelsInsideEitherEnd)
{
    KRMMixerVolumeSlider fader (&hub, (int16_t) kId);
    fader.setSize (19, 115);
    struct Case
    {
        double value;
        int y;
    };
    // With a height of 115 and 20 pixels kept free at each end, the thumb travels 75: from 76 at
    // value 0 up to 1 at value 1. Halfway is 38.5, which is cut to 38.
    for (const auto& c : { Case { 0.0, 76 }, Case { 1.0, 1 }, Case { 0.5, 38 } })
    {
        fader.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (fader.getThumbY(), c.y) << c.value;
    }
    // The bottom row lies outside the thumb's travel but still takes the mouse.
    EXPECT_TRUE (fader.hitTest (0, 114));
}

TEST_F (ProductKnobs, AnEncoderLetsGoOfTheSkinParameterWhenDestroyed)
{
    auto encoder = std::make_unique<KRMEncoder> (&hub, (int16_t) kId, false, kMotionId);
    hub.hostChange (widgetids::kSkin, 1.0f);
    WidgetHub::pump();
    EXPECT_TRUE (encoder->isSkinned());
    EXPECT_NEAR (encoder->getValue(), 0.5, 1e-6) << "the skin is not a value";
    encoder.reset();
    // Covers each id the encoder was given or listens to, since one registration left behind would
    // be enough to reach the destroyed object.
    for (int id : { widgetids::kSkin, kId, kMotionId })
        hub.hostChange (id, 0.0f);
    WidgetHub::pump(); // a destroyed encoder reached here would be a use after free
}

// Constructing the static object is what registers the row; nothing else here refers to it. The
// widgets use id -1, so they are tied to no parameter, and their values are set without
// notification.
static const krmtest::GalleryRow productKnobs ("22 knobs and encoders", [] (krmtest::GalleryCells& row) {
    for (auto [caption, value] : { std::pair { "mixer min", 0.0f }, { "mixer mid", 0.5f }, { "mixer max", 1.0f } })
        row.add (caption, std::make_unique<KRMMixerKnob> (&row.hub(), (int16_t) -1, kMixerStrip, -1, false))
            .setValue (value, juce::dontSendNotification);
    for (auto [caption, value] : { std::pair { "pan min", 0.0f }, { "pan mid", 0.5f }, { "pan max", 1.0f } })
        row.add (caption, std::make_unique<KRMMixerKnob> (&row.hub(), (int16_t) -1, art::picture (art::kPanKnobStrip), -1, false))
            .setValue (value, juce::dontSendNotification);
    for (auto [caption, value] : { std::pair { "encoder min", 0.0f }, { "encoder mid", 0.5f }, { "encoder max", 1.0f } })
        row.add (caption, std::make_unique<KRMEncoder> (&row.hub(), (int16_t) -1, false, -1))
            .setValue (value, juce::dontSendNotification);
    // The callback puts the pointer over the encoder so that the gallery shows its hover look.
    row.add ("encoder over", std::make_unique<KRMEncoder> (&row.hub(), (int16_t) -1, false, -1),
             [] (juce::Component& c) { Mouse (c).enter(); });
});

static const krmtest::GalleryRow wheels ("23 jog wheel", [] (krmtest::GalleryCells& row) {
    for (auto [caption, value] : { std::pair { "min", 0.0f }, { "middle", 0.5f }, { "max", 1.0f } })
        row.add (caption, std::make_unique<KRMWheelEncoder> (&row.hub(), (int16_t) -1))
            .setValue (value, juce::dontSendNotification);
});

static const krmtest::GalleryRow faders ("24 faders", [] (krmtest::GalleryCells& row) {
    // The size is the one used in the thumb test. An empty prepare leaves the fader untouched by
    // the mouse.
    auto volume = [&row] (const char* caption, double value, krmtest::GalleryCells::Prepare prepare = {}) {
        auto& f = row.add (caption, std::make_unique<KRMMixerVolumeSlider> (&row.hub(), (int16_t) -1), std::move (prepare));
        f.setSize (19, 115);
        f.setValue (value, juce::dontSendNotification);
    };
    volume ("volume min", 0.0);
    volume ("volume mid", 0.5);
    volume ("volume max", 1.0);
    volume ("volume over", 0.5, [] (juce::Component& c) { Mouse (c).enter(); });
    // Pressed with no release, so that the picture shows the held state.
    volume ("volume down", 0.5, [] (juce::Component& c) { Mouse (c).press(); });
    for (auto [caption, value] : { std::pair { "dry/wet min", 0.0 }, { "dry/wet max", 1.0 } })
    {
        auto& f = row.add (caption, std::make_unique<KRMFxDryWetSlider> (&row.hub()));
        // This slider gets its own size, and only its two ends are shown.
        f.setSize (15, 70);
        f.setValue (value, juce::dontSendNotification);
    }
});
