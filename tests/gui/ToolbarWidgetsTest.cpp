// The toolbar's small widgets: the CPU bar's rows and tooltip, the MIDI
// lamp's period, the clip lamps that only a click on them clears, and the
// parameters and echo flags the metronome, soft-clip and host-sync controls
// write.
#include "GalleryRows.h"
#include "MouseEvents.h"
#include "WidgetHub.h"
#include "gui/widgets/KRMAudioMeterTimer.h"
#include "gui/widgets/KRMClickComp.h"
#include "gui/widgets/KRMCpuLevel.h"
#include "gui/widgets/KRMHostComp.h"
#include "gui/widgets/KRMLimiterComp.h"
#include "gui/widgets/KRMMidiMonitor.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "gui/widgets/KRMToolbarAudioMeter.h"
#include "support/GuiImageProbe.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// A CPU bar that reads a load the test sets.
class SetLoadCpuLevel : public KRMCpuLevel
{
public:
    // The base gets a null pointer because the override below supplies the load. The height of 15
    // gives one row of pixels for each of the bar's 15 steps.
    SetLoadCpuLevel() : KRMCpuLevel (nullptr) { setSize (6, 15); }
    int load = 0;

protected:
    int currentLoad() const override { return load; }
};

juce::Image snapshotOf (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), false); }

void clickButton (juce::Button& b)
{
    // The pump lets anything the click posted arrive before the caller looks at the recorded
    // changes.
    krmtest::Mouse (b).click();
    krmtest::WidgetHub::pump();
}
} // namespace

TEST (ToolbarWidgets, TheCpuBarShowsTheBottomRowsOfItsLoadAndTheLoadAsItsTooltip)
{
    KRMSharedLooks looks;
    struct Case
    {
        int load, rows;
    };
    // The rows are load * 15 / 100 rounded down and kept within 0 to 15: 7 gives 1.05 and so 1
    // row, 50 gives 7.5 and so 7, while 1 gives none. The tooltip is not limited in this way and
    // reads "-5 %" or "250 %".
    for (const auto& c : { Case { -5, 0 }, Case { 0, 0 }, Case { 1, 0 }, Case { 7, 1 }, Case { 50, 7 }, Case { 100, 15 },
                           Case { 150, 15 }, Case { 250, 15 } })
    {
        SCOPED_TRACE (c.load);
        EXPECT_EQ (KRMCpuLevel::rowsFor (c.load), c.rows);
        SetLoadCpuLevel bar;
        bar.load = c.load;
        bar.timerCallback();
        EXPECT_EQ (bar.getTooltip(), juce::String (c.load) + " %");
        const auto rows = krmtest::litRows (snapshotOf (bar));
        if (c.rows == 0)
            EXPECT_TRUE (rows.empty());
        else
        {
            // The bar fills from the bottom, so 7 rows are rows 8 to 14.
            EXPECT_EQ (rows.first, 15 - c.rows);
            EXPECT_EQ (rows.last, 14);
        }
    }
}

TEST (ToolbarWidgets, TheMidiLampLightsOnATriggerAndATriggerWhileLitKeepsItsPeriod)
{
    KRMMidiMonitor lamp;
    lamp.setSize (5, 5);
    EXPECT_FALSE (lamp.isLit());
    EXPECT_TRUE (krmtest::litRows (snapshotOf (lamp)).empty());
    lamp.trigger();
    EXPECT_TRUE (lamp.isLit());
    EXPECT_TRUE (lamp.isTimerRunning());
    EXPECT_EQ (lamp.getTimerInterval(), 200);
    // The middle pixel is opaque red at 0.6 alpha. Red is allowed to fall a little short of 255
    // because colour stored with its alpha multiplied in loses some precision when read back.
    const auto lit = snapshotOf (lamp).getPixelAt (2, 2);
    EXPECT_GE (lit.getRed(), 250);
    EXPECT_EQ (lit.getGreen(), 0);
    EXPECT_NEAR (lit.getFloatAlpha(), 0.6f, 0.01f);

    lamp.trigger(); // a flood of triggers: the running period is not restarted
    // One callback has to end the light even after two triggers: they do not add up, and the timer
    // stops with it.
    lamp.timerCallback();
    EXPECT_FALSE (lamp.isLit());
    EXPECT_FALSE (lamp.isTimerRunning());
    EXPECT_TRUE (krmtest::litRows (snapshotOf (lamp)).empty());
}

TEST (ToolbarWidgets, ClipLampsLightOnAReportAndOnlyAClickOnThemClearsThem)
{
    KRMSharedLooks looks;
    krmtest::WidgetHub hub;
    KRMLimiterComp limiter (&hub);
    limiter.setBounds (0, 0, 41, 50);
    // Covers columns 6 to 10 and rows 7 to 20; the right and bottom edges, 11 and 21, are already
    // outside.
    const juce::Rectangle<int> lamps (6, 7, 5, 14);

    // A report of 0 comes first to show that the value decides, not the mere arrival of a change.
    hub.hostChange (3142, 0.0f);
    krmtest::WidgetHub::pump();
    EXPECT_FALSE (limiter.areLampsLit());
    hub.hostChange (3142, 1.0f);
    krmtest::WidgetHub::pump();
    ASSERT_TRUE (limiter.areLampsLit());
    EXPECT_FALSE (krmtest::litRows (snapshotOf (limiter), lamps).empty());

    hub.hostChange (3142, 0.0f); // the report going back to 0 clears nothing
    krmtest::WidgetHub::pump();
    EXPECT_TRUE (limiter.areLampsLit());

    krmtest::Mouse mouse (limiter);
    // The first four points lie just beyond the left, right, top and bottom edges in turn, and the
    // last is far away. None may clear the lamps, so that a click meant for another part of the
    // control does not lose the clip report.
    for (auto outside : { juce::Point<float> (5.0f, 10.0f), { 11.0f, 10.0f }, { 8.0f, 6.0f }, { 8.0f, 21.0f }, { 30.0f, 40.0f } })
    {
        mouse.press ({}, outside);
        mouse.release();
        EXPECT_TRUE (limiter.areLampsLit()) << outside.toString();
    }
    mouse.press ({}, { 8.0f, 17.0f });
    mouse.release();
    EXPECT_FALSE (limiter.areLampsLit());
}

TEST (ToolbarWidgets, EachToolbarSwitchWritesItsParameterWithItsEchoFlag)
{
    KRMSharedLooks looks;
    krmtest::WidgetHub hub;
    // Set before the controls are built, since they take their first state from the hub. Parameter
    // 2409 is not set, and its switch must start off.
    hub.values[1637] = 1.0f;
    hub.values[2408] = 1.0f;
    hub.values[2532] = 0.0f;
    KRMLimiterComp limiter (&hub);
    KRMHostComp host (&hub);
    KRMClickComp click (&hub);
    EXPECT_TRUE (limiter.getSwitch().getToggleState());
    EXPECT_TRUE (host.getPlaySwitch().getToggleState());
    EXPECT_FALSE (host.getTempoSwitch().getToggleState());

    struct Case
    {
        const char* name;
        juce::Button& button;
        int id;
        float value;
        bool notify;
    };
    const Case cases[] = {
        { "soft clip off", limiter.getSwitch(), 1637, 0.0f, false },
        { "follow host play off", host.getPlaySwitch(), 2408, 0.0f, false },
        { "follow host tempo on", host.getTempoSwitch(), 2409, 1.0f, true },
        { "metronome on", click.getSwitch(), 2532, 1.0f, true },
    };
    // Each button is clicked once from its starting state, so the two that began at 1 write 0 and
    // the other two write 1. Forgetting the earlier changes first means the single recorded one
    // belongs to this click.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        hub.forget();
        clickButton (c.button);
        ASSERT_EQ (hub.changes.size(), 1u);
        EXPECT_EQ (hub.changes[0].kind, VJGuiInterface::kChangeValue);
        EXPECT_EQ (hub.changes[0].id, c.id);
        EXPECT_EQ (hub.changes[0].value, c.value);
        EXPECT_EQ (hub.changes[0].notify, c.notify);
    }
}

TEST (ToolbarWidgets, TheClickLevelKnobStartsAtItsParameterAndWritesItWithoutEcho)
{
    KRMSharedLooks looks;
    krmtest::WidgetHub hub;
    hub.values[2403] = 0.25f;
    KRMClickComp click (&hub);
    click.setBounds (0, 0, 100, 50);
    // 0.25 is exact as a float and as a double, so the two can be compared directly; the 0.7
    // written later is not, and gets a tolerance.
    EXPECT_DOUBLE_EQ (click.getLevelKnob().getValue(), 0.25);
    EXPECT_EQ (click.getLevelKnob().getBounds(), juce::Rectangle<int> (20, 0, 29, 29));
    hub.forget();
    // Synchronous notification runs the knob's callbacks before setValue returns, so the change
    // can be checked without pumping messages.
    click.getLevelKnob().setValue (0.7, juce::sendNotificationSync);
    ASSERT_EQ (hub.changes.size(), 1u) << "only the level itself is written (the knob is bound to nothing)";
    EXPECT_EQ (hub.changes[0].id, 2403);
    EXPECT_NEAR (hub.changes[0].value, 0.7f, 1e-6f);
    EXPECT_FALSE (hub.changes[0].notify);
}

TEST (ToolbarWidgets, TheOutputMeterJumpsUpAndFallsATenthPerTick)
{
    KRMToolbarAudioMeter meter;
    EXPECT_EQ (meter.getBounds().getWidth(), 147);
    struct Case
    {
        int code;
        float level;
    };
    // The scale runs from -90 to 24, and -33 lies halfway, 57 from either end, which gives 0.5.
    // Codes beyond the ends, such as -128 and 127, are held at 0 and 1.
    for (const auto& c : { Case { -128, 0.0f }, Case { -90, 0.0f }, Case { -33, 0.5f }, Case { 24, 1.0f }, Case { 127, 1.0f } })
    {
        KRMToolbarAudioMeter m;
        m.setLevel (c.code);
        EXPECT_NEAR (m.getLevel(), c.level, 1e-6f) << c.code;
        // Half of 147 is 73.5, cut to 73, so the last lit column must lie between 69 and 72. The
        // slack is there because the light stops at segment borders and not at the exact pixel.
        const int columns = (int) (147.0f * c.level);
        // Unlit columns are opaque black: the last column with light in it
        // is within one segment of the level's width.
        const auto image = snapshotOf (m);
        int last = -1;
        for (int x = 0; x < 147; ++x)
            if (image.getPixelAt (x, 3).getBrightness() > 0.05f)
                last = x;
        if (columns == 0)
            EXPECT_EQ (last, -1) << c.code;
        else
        {
            EXPECT_LE (last, columns - 1) << c.code;
            EXPECT_GE (last, columns - 4) << c.code;
        }
    }
    meter.setLevel (-33);
    meter.setLevel (-60); // lower: ignored
    EXPECT_NEAR (meter.getLevel(), 0.5f, 1e-6f);
    meter.decay();
    EXPECT_NEAR (meter.getLevel(), 0.4f, 1e-6f);
    // About four ticks bring 0.4 to 0; the rest show that the level stays at exactly 0 and does
    // not turn negative.
    for (int i = 0; i < 10; ++i)
        meter.decay();
    EXPECT_EQ (meter.getLevel(), 0.0f);
}

TEST (ToolbarWidgets, TheMeterTimerCallsItsListenerOnEveryTick)
{
    struct Listener : KRMAudioMeterTimerListener
    {
        int ticks = 0;
        void updateMeters() override { ++ticks; }
    } listener;
    // The listener is declared first, so it outlives the timer that was given its address. Calling
    // the callback directly makes the count independent of real time.
    KRMAudioMeterTimer timer (&listener);
    timer.timerCallback();
    timer.timerCallback();
    EXPECT_EQ (listener.ticks, 2);
}

static const krmtest::GalleryRow toolbarWidgets ("40 toolbar widgets", [] (krmtest::GalleryCells& row) {
    // Each add takes ownership of the widget and hands back a reference, through which it is sized
    // afterwards. The height of 30 is that of the toolbar.
    row.add ("click", std::make_unique<KRMClickComp> (&row.hub())).setSize (100, 30);
    row.add ("limiter", std::make_unique<KRMLimiterComp> (&row.hub())).setSize (41, 30);
    row.add ("host", std::make_unique<KRMHostComp> (&row.hub())).setSize (95, 30);
    auto& meter = row.add ("meter", std::make_unique<KRMToolbarAudioMeter>());
    // Gives the meter something to show, as a new one has no level. It is not sized here because
    // it brings its own width of 147.
    meter.setLevel (-20);
});
