// The six encoders of the current drum: where they sit, what each one is
// bound to and moves, how they follow the current drum (and ignore a value
// that names none), how the current-drum mirrors move one encoder without
// sending anything, and the same on a real instrument with a snapshot of
// the section over the plate.
#include "PanelInstrument.h"
#include "WidgetHub.h"
#include "gui/main/KRMInstrumentEditSection.h"
#include "gui/main/KRMMainPanel.h"
#include "gui/widgets/KRMKnobs.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "support/GuiImageProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VELTRUM;
using krmtest::WidgetHub;
using Section = KRMInstrumentEditSection;

namespace
{
constexpr int kCurrentDrum = 2497;

// The parameter and motion ids are those of drum 0, and the drum is added: the cutoff of drum 5 is
// parameter 191 + 5 = 196 with motion 2566 + 5 = 2571. The mirror is one id for whichever drum is
// current, so nothing is added to it.
struct EncoderCase
{
    Section::EncoderId which;
    const char* name;
    int x;           // place in the section (y is 23 for all)
    int firstParam;  // + drum
    int firstMotion; // + drum
    int mirror;
    bool skewed;
};
// Listed from left to right, 64 pixels apart. The mirror ids do not follow that order: volume has
// 2498 and panning 2499.
const EncoderCase kEncoders[] = {
    { Section::kCutoff, "cutoff", 6, 191, 2566, 2500, false },
    { Section::kResonance, "resonance", 70, 207, 2582, 2501, false },
    { Section::kSend1, "send 1", 134, 73, 2630, 2502, true },
    { Section::kSend2, "send 2", 198, 89, 2646, 2503, true },
    { Section::kPanning, "panning", 262, 57, 2614, 2499, false },
    { Section::kVolume, "volume", 326, 39, 2598, 2498, false },
};

// Spreads drums 0 to 15 over 0 to 1, so drum 5 is 0.333 and drum 15 is exactly 1.
float drumValue (int drum) { return (float) drum / 15.0f; }

// What an encoder sends for a position: the sends are skewed by 0.3.
float sentFor (const EncoderCase& c, double position) { return c.skewed ? (float) std::pow (position, 0.3) : (float) position; }
} // namespace

TEST (InstrumentEditSection, EachEncoderSitsInItsPlaceAndMovesItsParameterOfTheCurrentDrum)
{
    WidgetHub hub;
    // Set before the section is built, so the binding to drum 5 must come from its constructor and
    // not from a change message.
    hub.values[kCurrentDrum] = drumValue (5);
    Section section (&hub, nullptr, nullptr, nullptr);
    EXPECT_EQ (section.getBoundDrum(), 5);
    // Made volume first and resonance last.
    EXPECT_EQ (section.getIndexOfChildComponent (&section.getEncoder (Section::kVolume)), 0);
    EXPECT_EQ (section.getIndexOfChildComponent (&section.getEncoder (Section::kResonance)), 5);
    for (const auto& c : kEncoders)
    {
        auto& encoder = section.getEncoder (c.which);
        // The position is relative to the section, not to the panel.
        EXPECT_EQ (encoder.getBounds(), juce::Rectangle<int> (c.x, 23, 47, 47)) << c.name;
        EXPECT_EQ (encoder.getParameterId(), c.firstParam + 5) << c.name;
        EXPECT_EQ (encoder.getMotionParameterId(), c.firstMotion + 5) << c.name;
        EXPECT_EQ (encoder.getMinimum(), 0.0) << c.name;
        EXPECT_EQ (encoder.getMaximum(), 1.0) << c.name;
        EXPECT_EQ (encoder.getInterval(), 0.001) << c.name;
        EXPECT_EQ (encoder.getTextBoxPosition(), juce::Slider::NoTextBox) << c.name;

        // Drops what the previous encoder sent, so that the last change can only come from this
        // one.
        hub.forget();
        // The synchronous notification runs the listeners inside the call, so the change can be
        // checked without a pump.
        encoder.setValue (0.3, juce::sendNotificationSync);
        ASSERT_FALSE (hub.changes.empty()) << c.name;
        EXPECT_EQ (hub.changes.back().id, c.firstParam + 5) << c.name;
        // For position 0.3 a plain encoder sends 0.3, a skewed one 0.3 to the power 0.3, about
        // 0.697.
        EXPECT_NEAR (hub.changes.back().value, sentFor (c, 0.3), 1e-4f) << c.name;
    }
}

TEST (InstrumentEditSection, AMirrorMovesOnlyItsEncoderAndSendsNothing)
{
    for (const auto& c : kEncoders)
    {
        // A new hub and section for each mirror, so no encoder still carries a move from an
        // earlier case.
        WidgetHub hub;
        Section section (&hub, nullptr, nullptr, nullptr);
        std::vector<double> before;
        for (const auto& other : kEncoders)
            before.push_back (section.getEncoder (other.which).getValue());
        // Whatever was sent during construction must not count as an answer to the mirror.
        hub.forget();
        hub.hostChange (c.mirror, 0.8f);
        WidgetHub::pump();
        EXPECT_TRUE (hub.changes.empty()) << c.name << ": showing a mirror sends nothing back";
        for (size_t i = 0; i < std::size (kEncoders); ++i)
        {
            auto& encoder = section.getEncoder (kEncoders[i].which);
            // A skewed encoder's position is not the parameter's value: by the 0.3 power a send of
            // 0.8 stands at about 0.475. The expected position therefore goes through the
            // encoder's own conversion. The other five must keep their exact value.
            if (kEncoders[i].which == c.which)
                EXPECT_NEAR (encoder.getValue(), encoder.fromParameter (0.8f), 1e-3) << c.name;
            else
                EXPECT_EQ (encoder.getValue(), before[i]) << c.name << " moved " << kEncoders[i].name;
        }
    }
}

TEST (InstrumentEditSection, TheEncodersFollowTheCurrentDrumAndKeepTheirBindingForAValueNamingNone)
{
    WidgetHub hub;
    Section section (&hub, nullptr, nullptr, nullptr);
    EXPECT_EQ (section.getBoundDrum(), 0);
    // The cutoff of drum 15, stored while the section is still bound to drum 0. The encoder can
    // show it later only by reading it when it is bound again.
    hub.values[191 + 15] = 0.25f;
    struct Step
    {
        float value;
        int drum;
    };
    // The drum is value * 15 + 0.5, cut to an int: 0.02 gives 0.8 and so drum 0, and -0.2 gives
    // -2.5 and so -2. The bad values come after drums 15 and 7, so a fallback to drum 0 would be
    // noticed. NaN and infinity have no defined conversion to int and have to be refused before
    // it.
    const Step steps[] = {
        { 1.0f, 15 },                                      // the last drum: volume on 54
        { 1.2f, 15 },                                      // reads 18: no drum
        { drumValue (7), 7 },
        { -0.2f, 7 },                                      // reads -2
        { std::numeric_limits<float>::quiet_NaN(), 7 },
        { std::numeric_limits<float>::infinity(), 7 },
        { 0.02f, 0 },                                      // rounds to drum 1
    };
    for (const auto& s : steps)
    {
        hub.hostChange (kCurrentDrum, s.value);
        WidgetHub::pump();
        EXPECT_EQ (section.getBoundDrum(), s.drum) << s.value;
        // All six are checked after each step, since a value that names no drum must leave every
        // parameter and motion id as it was.
        for (const auto& c : kEncoders)
        {
            EXPECT_EQ (section.getEncoder (c.which).getParameterId(), c.firstParam + s.drum) << s.value << " " << c.name;
            EXPECT_EQ (section.getEncoder (c.which).getMotionParameterId(), c.firstMotion + s.drum) << s.value << " " << c.name;
        }
        if (s.value == 1.0f)
        {
            // Volume starts at 39, so drum 15 has 39 + 15 = 54.
            EXPECT_EQ (section.getEncoder (Section::kVolume).getParameterId(), 54);
            EXPECT_NEAR (section.getEncoder (Section::kCutoff).getValue(), 0.25, 1e-3) << "it shows the new drum's value";
        }
    }
    // A project taken by the panel rebinds the same way.
    hub.values[kCurrentDrum] = drumValue (9);
    // The value above was written without a notification, so only this call can make the section
    // read it.
    section.refresh();
    EXPECT_EQ (section.getBoundDrum(), 9);
}

TEST (InstrumentEditSection, ItsRegistrationsGoWithIt)
{
    WidgetHub hub;
    // Counted before the section exists; the inner block then destroys it, and the same number
    // must come back even after a change of drum.
    const auto before = hub.messenger().registrationCount();
    {
        Section section (&hub, nullptr, nullptr, nullptr);
        EXPECT_GT (hub.messenger().registrationCount(), before);
        hub.hostChange (kCurrentDrum, 1.0f); // rebinding moves registrations, never adds to them
        WidgetHub::pump();
    }
    EXPECT_EQ (hub.messenger().registrationCount(), before);
}

//==============================================================================
using InstrumentEditOnInstrument = krmtest::PanelInstrument;

TEST_F (InstrumentEditOnInstrument, TheEncodersMoveTheCurrentDrumsParametersInTheKernel)
{
    auto panel = std::make_unique<KRMMainPanel> (hub.get(), nullptr, nullptr, nullptr, processor->getWheelHandler(),
                                                 nullptr, nullptr, processor->getFilterManager (0));
    // A cast to a reference throws std::bad_cast if the panel holds some other component, so the
    // test fails here.
    auto& section = dynamic_cast<Section&> (panel->getInstrumentEditSection());
    hub->changeParameter (2, kCurrentDrum, drumValue (3), true, false, false);
    WidgetHub::pump();
    // Fatal, because with another drum bound the checks below would look at the wrong parameters.
    ASSERT_EQ (section.getBoundDrum(), 3);
    for (const auto& c : kEncoders)
    {
        // Drum 0's value, read again for each encoder just before the move, so that a write to the
        // unbound drum shows up.
        const float otherDrum = parameter (c.firstParam);
        section.getEncoder (c.which).setValue (0.3, juce::sendNotificationSync);
        // Renders a little audio between the move and the check, so the kernel has had blocks in
        // which to take up the change.
        render (0.02);
        EXPECT_NEAR (parameter (c.firstParam + 3), sentFor (c, 0.3), 1e-4f) << c.name;
        EXPECT_EQ (parameter (c.firstParam), otherDrum) << c.name << ": drum 1 keeps its value";
    }
}

TEST_F (InstrumentEditOnInstrument, SnapshotOverThePlate)
{
    // Declared before the panel, and therefore destroyed after it.
    KRMSharedLooks looks;
    auto* filter = processor->getFilterManager (0);
    auto panel = std::make_unique<KRMMainPanel> (hub.get(), nullptr, nullptr, nullptr, processor->getWheelHandler(),
                                                 nullptr, nullptr, filter);
    panel->setLookAndFeel (KRMLookAndFeel::getInstance());
    panel->setCurrentProject (filter->getCurrentPreset());
    auto& section = dynamic_cast<Section&> (panel->getInstrumentEditSection());
    // Turned apart, so that the six show different frames.
    for (int i = 0; i < Section::kEncoderCount; ++i)
        section.getEncoder ((Section::EncoderId) i).setValue (0.15 * i, juce::dontSendNotification);
    // With the captions the plate prints under the encoders.
    const auto area = section.getBounds().withBottom (section.getBottom() + 12);
    const auto shown = panel->createComponentSnapshot (area);
    // The same area is taken again with the section hidden, which leaves the bare plate to compare
    // with.
    section.setVisible (false);
    const auto plate = panel->createComponentSnapshot (area);
    section.setVisible (true);
    // The panel lets go of the shared look before it is destroyed.
    panel->setLookAndFeel (nullptr);
    // Each encoder is drawn over its well: its centre differs from the bare plate.
    for (const auto& c : kEncoders)
    {
        // The image starts at the section's top left corner, so the encoder's bounds serve
        // directly as image coordinates. The pixel tested is 12 below the centre, y 58, still
        // inside an encoder reaching from 23 to 70.
        const auto centre = section.getEncoder (c.which).getBounds().getCentre();
        EXPECT_NE (shown.getPixelAt (centre.x, centre.y + 12), plate.getPixelAt (centre.x, centre.y + 12)) << c.name;
    }
    ASSERT_TRUE (krmtest::writeSnapshot (shown, "instrument-edit"));
}
