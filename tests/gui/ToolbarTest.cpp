// The toolbar on a real instrument: its Load menu lists the library and each
// choice loads through the editor's message and the UI event manager (the
// kit changes), Save writes the project file that loads back, and its
// meters, lamp, CPU bar, view buttons and progress bar follow their sources.
#include "MouseEvents.h"
#include "ToolbarFixture.h"
#include "support/GuiImageProbe.h"
#include "support/RealtimeChecks.h"


using namespace VELTRUM;

namespace
{
// GoogleTest builds a new fixture for each test, so each starts with its own instrument, hub and
// copy of the library, and nothing loaded or saved in one test reaches the next. The name passed
// up begins the settings folder's name, followed by a running number.
class Toolbar : public krmtest::ToolbarFixture
{
protected:
    Toolbar() : ToolbarFixture ("toolbar") {}

    // The false keeps the image at the full requested area instead of clipping it to the
    // component.
    juce::Image snapshot() { return toolbar->createComponentSnapshot (toolbar->getLocalBounds(), false); }
    // Opaque where two pictures differ, clear elsewhere.
    static juce::Image difference (const juce::Image& a, const juce::Image& b)
    {
        // Created cleared to transparent, so that a column or row probe on the result finds just
        // the changed pixels. The second picture is read over the first one's size, so both must
        // come from the same area.
        juce::Image d (juce::Image::ARGB, a.getWidth(), a.getHeight(), true);
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    d.setPixelAt (x, y, juce::Colours::white);
        return d;
    }
};

// Drums count from 0 here, so drum 1 of the instrument is parameter 2480. The value is a float
// that carries a whole number, which the cast brings back for exact comparison.
int generatorOf (KRMAudioProcessor& p, int drum) { return (int) p.getParameter (2480 + drum); }
} // namespace

TEST_F (Toolbar, TheLoadMenuListsTheLibraryAndItsChoicesLoadThroughTheEditorMessage)
{
    // The ticks and the generator comparison below take this kit as the starting point, so the
    // test stops here if the instrument came up with another one.
    ASSERT_EQ (currentName(), factory::kAnalogKit.name);
    // The items listed from this menu hold plain pointers to its submenus, so it has to stay alive
    // as long as they are used.
    const auto menu = toolbar->buildLoadMenu();
    const auto top = itemsOf (menu);
    ASSERT_EQ (textsOf (menu), juce::StringArray ({ "Factory Project", "User Project", "Empty Project" }));
    juce::StringArray kits;
    for (const auto& k : factory::kFactoryKits)
        kits.add (k.name);
    // The kit table has its own order while the menu is alphabetical without regard to case, so
    // the expected names are sorted the same way before the lists are compared.
    kits.sort (true);
    const auto factoryProjects = itemsOf (*top[0].sub);
    ASSERT_EQ (textsOf (*top[0].sub), kits) << "the new-project preset is never a factory project: "
                                             << textsOf (*top[0].sub).joinIntoString ("|");
    for (const auto& i : factoryProjects)
        EXPECT_EQ (i.ticked, i.text == factory::kAnalogKit.name) << i.text;
    EXPECT_EQ (textsOf (*top[1].sub).size(), 0);
    EXPECT_EQ (textsOf (*top[2].sub), juce::StringArray ({ "Factory Kit", "Empty Kit" }));
    // This entry has a fixed id, which lets later tests choose it directly without searching the
    // menu.
    EXPECT_EQ (idOf (*top[2].sub, "Empty Kit"), KRMToolbar::kEmptyKit);

    // A factory project: the whole instrument changes (drum 1 is no longer analog).
    const int analogGenerator = generatorOf (*processor, 0);
    loadFromMenu ("Factory Project", factory::kPhysicalKit.name);
    EXPECT_NE (generatorOf (*processor, 0), analogGenerator);
    EXPECT_EQ (toolbar->getProjectName().getText(), factory::kPhysicalKit.name);
    EXPECT_TRUE (filter->hasFilterValue ("Fact_User", "Factory")) << "a choice leaves the list on its half";

    // A dismissed menu sends nothing and leaves no criteria.
    toolbar->buildLoadMenu();
    // 0 is what a popup menu reports when it is dismissed. The filter was on its factory half
    // after the load above, so finding neither half set shows that the criteria were cleared, not
    // that they had never been there.
    toolbar->takeLoadChoice (0);
    EXPECT_FALSE (filter->hasFilterValue ("Fact_User", "Factory"));
    EXPECT_FALSE (filter->hasFilterValue ("Fact_User", "User"));

    // A factory kit goes into the current project: the project keeps its
    // name, takes the kit's drums and names the kit.
    const auto kitMenu = toolbar->buildLoadMenu();
    // The path is the third top entry, "Empty Project", then its first entry, "Factory Kit", whose
    // submenu lists the kits. The lists of items are temporaries, but the pointer leads into
    // kitMenu, which lives on.
    const auto* kitsMenu = itemsOf (*itemsOf (kitMenu)[2].sub)[0].sub;
    const int kitId = idOf (*kitsMenu, factory::kAnalogKit.name);
    // idOf gives 0 for a text it does not find, and 0 is also a dismissed menu, so a missing kit
    // has to stop the test before the choice is taken.
    ASSERT_GT (kitId, 0);
    toolbar->takeLoadChoice (kitId);
    // The project's name does not change in this load, so waiting for a name would end at once.
    // The Kit attribute is what tells that the kit has arrived.
    ASSERT_TRUE (runUntil ([&] { return filter->getCurrentPreset()->getAttribute ("Kit") == factory::kAnalogKit.name && idle(); }));
    EXPECT_EQ (currentName(), factory::kPhysicalKit.name);
    EXPECT_EQ (generatorOf (*processor, 0), analogGenerator);
}

TEST_F (Toolbar, EmptyKitMakesANewUserProjectThatIsCurrentAndOnDisk)
{
    toolbar->buildLoadMenu();
    toolbar->takeLoadChoice (KRMToolbar::kEmptyKit);
    ASSERT_TRUE (runUntil ([&] { return filter->getCurrentPreset()->isUserPreset() && idle(); }));
    // The program picks the new project's name, so it can be read only after the wait; the folder
    // and the label are then checked against it.
    const auto name = currentName();
    EXPECT_TRUE (library.getChildFile ("User").getChildFile (name).isDirectory()) << name;
    // The label is given time of its own, as it may follow the finished load by some turns of the
    // message loop.
    EXPECT_TRUE (runUntil ([&] { return toolbar->getProjectName().getText() == name; }));
}

TEST_F (Toolbar, SaveAsWritesAUserProjectWhoseSavedStateLoadsBack)
{
    // A factory project can only be saved as a copy.
    const auto factorySave = toolbar->buildSaveMenu();
    // The iterator stands before the first item until next() is called, and it walks the menu held
    // in factorySave, so the menu is kept in a variable.
    juce::PopupMenu::MenuItemIterator first (factorySave);
    ASSERT_TRUE (first.next());
    EXPECT_FALSE (first.getItem().isEnabled);

    toolbar->takeSaveChoice (KRMToolbar::kSaveAsItem);
    auto* dialog = toolbar->getSaveAsDialog();
    ASSERT_NE (dialog, nullptr);
    // The dialog is a child of the editor-sized parent, not of the toolbar, which is just 30
    // pixels high.
    EXPECT_EQ (dialog->getParentComponent(), &editor);
    EXPECT_EQ (dialog->getBounds(), KRMToolbar::kSaveAsBounds);
    EXPECT_TRUE (dialog->isVisible());
    dialog->getNameEditor().setText ("Toolbar Song", false);
    dialog->takeStyleChoice (3); // House
    ASSERT_TRUE (dialog->confirm());
    const auto file = library.getChildFile ("User/Toolbar Song/Toolbar Song.dat");
    // The file appearing is not enough: the copy must also have become the current project and the
    // loader must be at rest, since the next steps save and load again.
    ASSERT_TRUE (runUntil ([&] { return file.existsAsFile() && currentName() == "Toolbar Song" && idle(); }));
    EXPECT_EQ (filter->getCurrentPreset()->getAttribute ("Style"), "House");

    // Save now writes the user project in place: a value changed and saved
    // comes back when the project is loaded again after another one.
    const auto userSave = toolbar->buildSaveMenu();
    juce::PopupMenu::MenuItemIterator save (userSave);
    ASSERT_TRUE (save.next());
    EXPECT_TRUE (save.getItem().isEnabled);
    constexpr int kSwing = 2;
    // 0.375 is 3/8, which a float holds exactly, so the value can be compared with == here and
    // again after the trip through the file.
    hub->changeParameter (VJGuiInterface::kChangeValue, kSwing, 0.375f, false, false, false);
    ASSERT_TRUE (runUntil ([&] { return processor->getParameter (kSwing) == 0.375f; }));
    juce::MemoryBlock before;
    // The file exists already, so its presence cannot show that a second save took place. Its
    // bytes are kept from before the save, and the wait below ends when they differ.
    ASSERT_TRUE (file.loadFileAsData (before));
    const auto bytesOf = [&] {
        juce::MemoryBlock now;
        file.loadFileAsData (now);
        return now;
    };
    toolbar->takeSaveChoice (KRMToolbar::kSaveItem);
    ASSERT_TRUE (runUntil ([&] { return bytesOf() != before && idle(); }));

    loadFromMenu ("Factory Project", factory::kMotionKit.name);
    // The other project must have moved the parameter away from 0.375; otherwise the last check
    // would pass even if loading the saved project restored nothing.
    ASSERT_NE (processor->getParameter (kSwing), 0.375f);
    loadFromMenu ("User Project", "Toolbar Song");
    EXPECT_EQ (processor->getParameter (kSwing), 0.375f);
}

TEST_F (Toolbar, TheMetersLampAndCpuBarFollowTheKernelAndTheProcessor)
{
    // The main output's pair is word 11 of the level event: left in bits
    // 0-7, right in bits 8-15.
    int32_t slot[33] = { 52, 0x1753 };
    // Word 11 sits at index 12 because one element comes before the words. Left is 24, or 0x18,
    // and right is -33, or 0xDF, which gives 0xDF18. Narrowing to uint8_t first keeps the sign
    // bits of a negative code out of the neighbouring byte. The meters turn these codes into 1.0
    // and 0.5.
    slot[12] = (int32_t) (0x00u | ((uint32_t) (uint8_t) -33 << 8)) | (int32_t) (uint8_t) 24;
    hub->dispatchKernelMessage (KRMToolbar::kLevelMeterEvent, new VJKernelMessage (slot));
    EXPECT_FLOAT_EQ (toolbar->getMeter (0).getLevel(), 1.0f);
    EXPECT_FLOAT_EQ (toolbar->getMeter (1).getLevel(), 0.5f);
    // One tick takes a tenth off each meter: 1.0 to 0.9 and 0.5 to 0.4.
    toolbar->updateMeters();
    EXPECT_NEAR (toolbar->getMeter (0).getLevel(), 0.9f, 1e-6f);
    EXPECT_NEAR (toolbar->getMeter (1).getLevel(), 0.4f, 1e-6f);

    int32_t beat[33] = { 4, 0x2E53 };
    EXPECT_FALSE (toolbar->getMidiLight().isLit());
    hub->dispatchKernelMessage (KRMToolbar::kMidiClockBeatEvent, new VJKernelMessage (beat));
    EXPECT_TRUE (toolbar->getMidiLight().isLit());

    // The real road: a note played on the audio thread, the level event
    // relayed by the dispatcher, the meter up on the message thread.
    KRMToolbarAudioMeter& left = toolbar->getMeter (0);
    // From 0.9 about nine ticks are enough; thirty leave room to spare and also show that the
    // level stops at 0. The loop below needs a meter at rest, since it takes the first level above
    // 0 as its sign.
    for (int i = 0; i < 30; ++i)
        toolbar->updateMeters();
    ASSERT_EQ (left.getLevel(), 0.0f);
    bool sounded = false;
    // A block is 512 samples at 48000 Hz, about 10.7 ms, so 400 blocks are a little over four
    // seconds of sound, with a new note every 20 blocks or 213 ms. The loop ends as soon as the
    // meter moves.
    for (int b = 0; b < 400 && left.getLevel() <= 0.0f; ++b)
    {
        juce::MidiBuffer midi;
        if (b % 20 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 120), 0);
        {
            // The scope encloses the audio call alone. The note is added before it because filling
            // a MIDI buffer may allocate. The first block runs inside a scope too, but its result
            // is not checked.
            krmtest::RealtimeScope scope;
            processor->processBlock (buffer, midi);
            if (b > 0)
                EXPECT_REALTIME_SAFE (scope);
        }
        // Remembers whether any block was audible, so that a silent instrument is reported apart
        // from a level event that did not get through.
        sounded = sounded || buffer.getMagnitude (0, 0, buffer.getNumSamples()) > 1.0e-3f;
        // The meter is updated on the message thread, which is this one, so its loop has to run
        // between blocks for the level to arrive.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (3);
    }
    ASSERT_TRUE (sounded) << "the note played";
    EXPECT_GT (left.getLevel(), 0.0f);

    // The timer is called by hand, and no block is processed before the load is read again, so the
    // tooltip and the expected text come from the same figure.
    toolbar->getCpuBar().timerCallback();
    EXPECT_EQ (toolbar->getCpuBar().getTooltip(), juce::String (processor->getCpuLoad()) + " %");
}

TEST_F (Toolbar, ViewButtonsSendTheScreenMessageAndFollowIt)
{
    struct Case
    {
        int view;
        std::pair<int, int> sent;
    };
    // The pairs are screen and state as the fixture's listener records them: upper is screen 1,
    // lower is 2, and the main panel is 0, each sent with state 1.
    for (const auto& c : { Case { KRMToolbar::kUpperScreen, { 1, 1 } }, Case { KRMToolbar::kLowerScreen, { 2, 1 } },
                           Case { KRMToolbar::kMainPanelView, { 0, 1 } } })
    {
        screens.clear();
        krmtest::Mouse (toolbar->getViewButton (c.view)).click();
        // No message loop runs after the click, so the message must have been delivered within the
        // click itself.
        ASSERT_EQ (screens.size(), 1u) << "sent at once " << screens.back().first << screens.back().second;
        EXPECT_EQ (screens[0], c.sent);
    }
    // The content's buttons send the same message; the toolbar mirrors it.
    struct Mirror
    {
        int screen, state;
        bool top, center, bottom;
    };
    // Switching either screen off brings back the centre button. In the last case screen 1 is
    // switched off while the centre is already lit, and it must stay so. Exactly one button is lit
    // in each case.
    for (const auto& m : { Mirror { 1, 1, true, false, false }, Mirror { 2, 1, false, false, true },
                           Mirror { 2, 0, false, true, false }, Mirror { 1, 0, false, true, false } })
    {
        auto* msg = new VJGuiMessage (2, 0);
        msg->ints[0] = m.screen;
        msg->ints[1] = m.state;
        hub->sendGuiMessage (KRMToolbar::kScreenMessage, msg, true);
        EXPECT_EQ (toolbar->getViewButton (KRMToolbar::kUpperScreen).getToggleState(), m.top);
        EXPECT_EQ (toolbar->getViewButton (KRMToolbar::kMainPanelView).getToggleState(), m.center);
        EXPECT_EQ (toolbar->getViewButton (KRMToolbar::kLowerScreen).getToggleState(), m.bottom);
    }
}

TEST_F (Toolbar, TheControllerButtonFollowsTheConnectionParameter)
{
    // The 2 is there to show that the button compares with 1 and does not take every non-zero
    // value as connected. The final 1 shows that it lights again after going out.
    for (float v : { 1.0f, 2.0f, 0.0f, 1.0f })
    {
        hub->broadcastParameterChange (KRMToolbar::kControllerConnected, v, true);
        EXPECT_EQ (toolbar->getControllerButton().getToggleState(), v == 1.0f) << v;
    }
}

TEST_F (Toolbar, LoadProgressShowsTheStatusTextOverABarUnderTheName)
{
    // Kept in a variable for the whole test because the cases below store raw pointers into its
    // text.
    const auto name = currentName();
    struct Case
    {
        float progress;
        const char* text;
        int barWidth; // 0: no bar
    };
    // A full bar would be 168 pixels: half gives 84 and a quarter gives 42. At 1 the load is over,
    // and that value, a negative one and a NaN all bring the project's name back without a bar.
    for (const auto& c : { Case { 0.5f, "Loading Kit", 84 }, Case { 0.25f, "Loading Kit", 42 }, Case { 1.0f, name.toRawUTF8(), 0 },
                           Case { -1.0f, name.toRawUTF8(), 0 }, Case { std::nanf (""), name.toRawUTF8(), 0 } })
    {
        SCOPED_TRACE (c.progress);
        auto* m = new VJGuiMessageWithMultipleString (0, 1, { "Loading Kit" });
        m->floats[0] = c.progress;
        hub->sendGuiMessage (KRMToolbar::kProgressMessage, m, true);
        EXPECT_EQ (toolbar->getProjectName().getText(), juce::String (c.text));
        const auto image = snapshot();
        // The bar is what differs, in rows 10-19 under the name, from the
        // same text without a bar: a progress too small to draw one, or none.
        auto* still = new VJGuiMessageWithMultipleString (0, 1, { "Loading Kit" });
        // 0.001 of 168 pixels is less than one, so this picture has the loading text and no bar.
        // For the cases without a bar, -1 shows the project's name again, so the two pictures
        // should be equal.
        still->floats[0] = c.barWidth != 0 ? 0.001f : -1.0f;
        hub->sendGuiMessage (KRMToolbar::kProgressMessage, still, true);
        const auto changed = difference (image, snapshot());
        const auto bar = krmtest::litColumns (changed, { 100, 10, 190, 10 }, 0);
        EXPECT_TRUE (krmtest::litColumns (changed, { 100, 20, 190, 10 }, 0).empty()) << "10 rows high";
        if (c.barWidth == 0)
            EXPECT_TRUE (bar.empty());
        else
        {
            // The bar starts at column 107 and grows to the right: at 0.5 its last column is 107 +
            // 84 - 1 = 190, and at 0.25 it is 148.
            EXPECT_EQ (bar.first, 107);
            EXPECT_EQ (bar.last, 107 + c.barWidth - 1);
        }
    }
    // A message of another kind is no progress.
    auto* plain = new VJGuiMessage (0, 1);
    // Carries a valid 0.5 in the same place as a progress message, so only its type sets it apart.
    // The loop ended on -1, and that must still be the progress afterwards.
    plain->floats[0] = 0.5f;
    hub->sendGuiMessage (KRMToolbar::kProgressMessage, plain, true);
    EXPECT_EQ (toolbar->getProgress(), -1.0f);
}

TEST_F (Toolbar, AStandaloneInstrumentHidesHostSyncAndDrawsThePlainBackground)
{
    // Taken before the host kind changes, as the reference for both comparisons below.
    const auto withHost = snapshot();
    EXPECT_TRUE (toolbar->getHostSync().isVisible());
    hub->setParameterValue (KRMToolbar::kHostKind, 1.0f, false, false, false, false);
    // Built after the parameter is set, so its first state already reflects the standalone kind.
    // It is a local because it uses the fixture's hub and has to be gone before TearDown releases
    // that.
    KRMToolbar standalone (hub.get(), filter, processor.get());
    EXPECT_FALSE (standalone.getHostSync().isVisible());
    const auto plain = standalone.createComponentSnapshot ({ 0, 0, 900, 30 }, false);
    EXPECT_FALSE (krmtest::sameImage (withHost, plain, { 510, 0, 95, 30 }, { 510, 0 })) << "the host-sync wells are gone";
    // The left 100 columns stay identical, so the difference found at 510 belongs to the host-sync
    // area and not to the whole background.
    EXPECT_TRUE (krmtest::sameImage (withHost, plain, { 0, 0, 100, 30 }, { 0, 0 }));
}

TEST_F (Toolbar, TheProjectNameMenuListsUserThenFactoryProjectsAndLoadsTheChoice)
{
    // The library copy starts without user projects, so one is made first; otherwise the menu
    // would have no user entry to put ahead of the factory ones.
    toolbar->buildLoadMenu();
    toolbar->takeLoadChoice (KRMToolbar::kEmptyKit);
    ASSERT_TRUE (runUntil ([&] { return filter->getCurrentPreset()->isUserPreset() && idle(); }));
    const auto user = currentName();
    auto& name = toolbar->getProjectName();
    const auto menu = name.buildMenu();
    const auto items = itemsOf (menu);
    ASSERT_EQ ((int) items.size(), 1 + (int) std::size (factory::kFactoryKits));
    EXPECT_EQ (items[0].text, user);
    // The first user project has index 0, so its id is the bare user bit. That bit keeps the id
    // different from 0, which means a dismissed menu.
    EXPECT_EQ (items[0].id, KRMProjectName::kUserBit);
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items[1].text, factory::kAnalogKit.name);
    EXPECT_FALSE (items[1].ticked);

    name.takeChoice (0);
    EXPECT_FALSE (filter->hasFilterValue ("Fact_User", "Factory"));
    EXPECT_FALSE (filter->hasFilterValue ("Fact_User", "User"));

    name.buildMenu();
    // An id is a plain number, so it stays valid after the temporary menu is gone. If the kit were
    // missing this would be 0, and the filter check after the choice would fail.
    const int sampleKit = idOf (name.buildMenu(), factory::kSampleKit.name);
    name.takeChoice (sampleKit);
    EXPECT_TRUE (filter->hasFilterValue ("Fact_User", "Factory"));
    ASSERT_TRUE (runUntil ([&] { return currentName() == factory::kSampleKit.name && idle(); }));
}

TEST_F (Toolbar, TheToolbarSnapshotIsWritten)
{
    int32_t slot[33] = { 52, 0x1753 };
    // Packed as in the meter test: -10 is 0xF6 on the left and -20 is 0xEC on the right, giving
    // 0xECF6, so that the picture shows both meters lit.
    slot[12] = (int32_t) (uint8_t) -10 | ((int32_t) (uint8_t) -20 << 8);
    hub->dispatchKernelMessage (KRMToolbar::kLevelMeterEvent, new VJKernelMessage (slot));
    // The area is 50 rows high although the toolbar has 30. With clipping off, whatever it paints
    // below its own edge would be in the picture too.
    const auto image = toolbar->createComponentSnapshot ({ 0, 0, 900, 50 }, false);
    EXPECT_GT (krmtest::litColumns (image).last, 800) << "the toolbar paints across its width";
    EXPECT_TRUE (writeSnapshot (image, "toolbar.png"));
}
