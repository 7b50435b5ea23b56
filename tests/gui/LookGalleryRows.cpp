// Gallery rows of what the looks draw: an alert in the dialog look, a
// document window's folder-tab body, push buttons, file rows, library-list
// rows and both list scroll bars, menu items, tick boxes and a combo box.
#include "GalleryRows.h"
#include "gui/widgets/KRMDialogLookAndFeel.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "tables/KRMPalette.h"

#include <functional>

using namespace VELTRUM;

namespace
{
// Every cell keeps the looks alive for as long as it is in the gallery.
KRMLookAndFeel& mainLook() { return *KRMLookAndFeel::getInstance(); }
// The reference is good only while some cell's holder is alive, so both helpers are called from
// painting code or after a cell's own holder is made, and nothing keeps the reference between
// paints. Fetching it while the rows are being registered would dereference a null instance.
KRMDialogLookAndFeel& dialogLook() { return *KRMDialogLookAndFeel::getInstance(); }

// A cell whose picture is one look's drawing call.
struct Painted : juce::Component
{
    // The size is fixed here, and the drawing code reads it back from the cell, so one pair of
    // numbers sets both the cell and the layout inside it.
    Painted (int w, int h, std::function<void (juce::Graphics&, Painted&)> draw) : mDraw (std::move (draw)) { setSize (w, h); }
    // The cell passes itself along for its width and height. A cell made with an empty function
    // would throw on its first paint.
    void paint (juce::Graphics& g) override { mDraw (g, *this); }
    // Held per cell, so the looks outlast the row function that created the cell, and cells may be
    // destroyed in any order.
    KRMSharedLooks mLooks;
    std::function<void (juce::Graphics&, Painted&)> mDraw;
};

// An alert as the dialog look draws it (an alert window needs a display to
// exist): body, message and its push buttons.
std::unique_ptr<juce::Component> alert (const juce::String& title, const juce::String& text, juce::StringArray buttons)
{
    // The strings are captured by value because painting happens after this function has returned.
    return std::make_unique<Painted> (300, 130, [title, text, buttons] (juce::Graphics& g, Painted& c) {
        auto& look = dialogLook();
        juce::AttributedString message;
        message.append (title + "\n\n", look.getAlertWindowFont().withHeight (15.0f), juce::Colours::black);
        message.append (text, look.getAlertWindowMessageFont(), juce::Colours::black);
        message.setJustification (juce::Justification::centred);
        juce::TextLayout layout;
        // The layout is 40 pixels narrower than the cell, the same width as the rectangle handed
        // to drawAlertBody, so 300 gives 260 with 20 free on either side.
        layout.createLayout (message, (float) c.getWidth() - 40.0f);
        KRMDialogLookAndFeel::drawAlertBody (g, c.getWidth(), c.getHeight(), { 20, 14, c.getWidth() - 40, 60 }, layout);
        // Two buttons take 2 * 90 + 10 = 190 pixels and start at (300 - 190) / 2 = 55 and 155. A
        // single one takes 90 and starts at 105.
        const int w = 90, gap = 10, total = buttons.size() * w + (buttons.size() - 1) * gap;
        for (int i = 0; i < buttons.size(); ++i)
        {
            juce::TextButton button (buttons[i]);
            button.setSize (w, 31);
            // The button has no parent and no look of its own, so a colour lookup on it would go
            // to the default look. Copying the colour in ties it to the dialog look.
            button.setColour (juce::TextButton::textColourOffId, look.findColour (juce::TextButton::textColourOffId));
            // Restores the origin after each button; without it the offsets would add up and the
            // second button would land too far right and down.
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin ({ (c.getWidth() - total) / 2 + i * (w + gap), c.getHeight() - 42 });
            look.drawButtonBackground (g, button, {}, false, false);
            look.drawButtonText (g, button, false, false);
        }
    });
}

// Names a look without touching it, so a caller can choose one before any holder exists and the
// constructor turns it into a pointer.
enum class BarLook { list1, list0, main };

// A real scroll bar that paints itself, unlike the cells that call a drawing method. It must
// detach from the look in its destructor body, because the holder member is released right after
// that, before the base class goes.
struct OwnedScrollBar : juce::ScrollBar
{
    OwnedScrollBar (BarLook look, double start) : juce::ScrollBar (true)
    {
        auto& m = mainLook();
        // The casts give the branches one common pointer type, which the conditional operator
        // needs.
        setLookAndFeel (look == BarLook::list1 ? static_cast<juce::LookAndFeel*> (m.mListLookAndFeel1.get())
                        : look == BarLook::list0 ? static_cast<juce::LookAndFeel*> (m.mListLookAndFeel0.get())
                                                 : &m);
        // The limits come first, since the scroll bar clips its current range to them and they
        // start out as 0 to 1. Of the 100 units 20 are in view, so start runs from 0 to 80.
        setRangeLimits (0.0, 100.0);
        setCurrentRange (start, 20.0);
        setSize (18, 220);
    }
    ~OwnedScrollBar() override { setLookAndFeel (nullptr); }
    KRMSharedLooks mLooks; // made before the constructor body takes the look, gone after it lets go
};
} // namespace

static const krmtest::GalleryRow dialogRow ("80 dialogs", [] (krmtest::GalleryCells& row) {
    row.add ("question", alert ("Move Library?", "Do you want to set this directory as your new library folder?", { "Ok", "Cancel" }));
    row.add ("notice", alert ("Error", "Can not find ressource files, please reinstall the application", { "Ok" }));
    row.add ("document window", std::make_unique<Painted> (260, 120, [] (juce::Graphics& g, Painted& c) {
        // The last argument keeps the window off the desktop, so it only serves as an argument for
        // the drawing calls and needs no display.
        juce::DocumentWindow window ("Edit Patch", juce::Colours::black, 0, false);
        window.setSize (c.getWidth(), c.getHeight());
        // The background goes first, because the title bar and the corner resizer are painted over
        // it.
        dialogLook().fillResizableWindowBackground (g, c.getWidth(), c.getHeight(), {}, window);
        dialogLook().drawDocumentWindowTitleBar (window, g, c.getWidth(), 18, 0, c.getWidth(), nullptr, true);
        dialogLook().drawCornerResizer (g, c.getWidth(), c.getHeight(), false, false);
    }));
    for (int look = 0; look < 3; ++look)
    {
        const char* names[] = { "button", "button over", "button down" };
        // The index is captured by value, as the loop is over by the time the cell paints. Index 1
        // passes the over flag and index 2 the down flag, never both.
        row.add (names[look], std::make_unique<Painted> (90, 31, [look] (juce::Graphics& g, Painted& c) {
            juce::TextButton button ("Cancel");
            button.setSize (c.getWidth(), c.getHeight());
            button.setColour (juce::TextButton::textColourOffId, dialogLook().findColour (juce::TextButton::textColourOffId));
            dialogLook().drawButtonBackground (g, button, {}, look == 1, look == 2);
            dialogLook().drawButtonText (g, button, look == 1, look == 2);
        }));
    }
});

static const krmtest::GalleryRow fileRow ("82 file browser rows", [] (krmtest::GalleryCells& row) {
    row.add ("rows", std::make_unique<Painted> (520, 66, [] (juce::Graphics& g, Painted& c) {
        // The file list needs a contents list, which needs a thread. The thread is not started and
        // no directory is set, so no disk is read and the row texts come from the table below.
        juce::TimeSliceThread thread ("rows");
        juce::DirectoryContentsList contents (nullptr, thread);
        juce::FileListComponent list (contents);
        list.setLookAndFeel (&dialogLook());
        g.fillAll (dialogLook().findColour (juce::ListBox::backgroundColourId));
        const struct { const char* name; bool folder, selected; } rows[] = {
            { "Factory", true, false }, { "Groove A.krm", false, true }, { "Groove B.krm", false, false } };
        for (int i = 0; i < 3; ++i)
        {
            juce::Graphics::ScopedSaveState s (g);
            // Three rows of 22 pixels fill the cell's 66.
            g.setOrigin ({ 0, i * 22 });
            g.reduceClipRegion (0, 0, c.getWidth(), 22); // as the list clips each row
            // The size and the date are fixed strings, so the picture does not change with the
            // machine or the day.
            dialogLook().drawFileBrowserRow (g, c.getWidth(), 22, {}, rows[i].name, nullptr, "12 KB", "1 Jan 2026 12:00",
                                             rows[i].folder, rows[i].selected, i, list);
        }
        // The local list lets go of the shared look before it is destroyed.
        list.setLookAndFeel (nullptr);
    }));
});

static const krmtest::GalleryRow listRow ("84 library list", [] (krmtest::GalleryCells& row) {
    row.add ("rows", std::make_unique<Painted> (180, 220, [] (juce::Graphics& g, Painted& c) {
        auto& look = mainLook();
        g.fillAll (look.mFirstColour);
        // For a font height of 11 this is 14.3 cut to 14, plus 4, so rows are 18 pixels apart and
        // start at 6, 24, 42 and 60.
        const int h = (int) (look.getFontHeight() * 1.3f) + 4;
        const struct { const char* text; bool selected, styled, italic; } rows[] = {
            { "Analog Kick", false, true, false }, { "Deep Snare", true, true, false }, { "Closed Hat", false, true, true },
            { "(empty)", false, false, false } };
        for (int i = 0; i < 4; ++i)
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin ({ 4, 6 + i * h });
            look.drawListBoxRow (rows[i].text, i, g, c.getWidth() - 8, h, rows[i].selected, rows[i].styled, rows[i].italic);
        }
        // Drawn after the rows, so that no row's background can cover the outline.
        look.drawListBoxOutline (g, 0, 0, c.getWidth(), c.getHeight());
    }));
    row.add ("list bar 1 top", std::make_unique<OwnedScrollBar> (BarLook::list1, 0.0));
    // A start of 80 with 20 in view reaches the limit of 100, which is the end of the travel. The
    // 40 in the next cell is half of the 80 units it can move.
    row.add ("list bar 0 end", std::make_unique<OwnedScrollBar> (BarLook::list0, 80.0));
    row.add ("main bar middle", std::make_unique<OwnedScrollBar> (BarLook::main, 40.0));
});

static const krmtest::GalleryRow menuRow ("86 menus and boxes", [] (krmtest::GalleryCells& row) {
    row.add ("menu", std::make_unique<Painted> (170, 112, [] (juce::Graphics& g, Painted& c) {
        auto& look = mainLook();
        g.fillAll (juce::Colour (0xFF3A3A3A));
        look.drawPopupMenuBackground (g, c.getWidth(), c.getHeight());
        const struct { const char* text; bool separator, active, highlighted, ticked, sub; } items[] = {
            { "Instrument Mode", false, true, false, true, false }, { "Kit Mode", false, true, true, false, false },
            { "", true, true, false, false, false }, { "Disabled", false, false, false, false, false },
            { "More", false, true, false, false, true } };
        // Heights add up from here: four items of 24 and a separator of 8 make 104, so the last
        // one ends at 108 and leaves 4 pixels below it, as above the first.
        int y = 4;
        for (const auto& item : items)
        {
            const int h = item.separator ? 8 : 24;
            look.drawPopupMenuItem (g, { 0, y, c.getWidth(), h }, item.separator, item.active, item.highlighted, item.ticked,
                                    item.sub, item.text, item.sub ? "" : "", nullptr, nullptr);
            y += h;
        }
    }));
    for (int state = 0; state < 3; ++state)
    {
        const char* names[] = { "tick off", "tick over", "tick on" };
        // The state is copied into the lambda. State 1 is an unticked box under the mouse and
        // state 2 a ticked one without it.
        row.add (names[state], std::make_unique<Painted> (90, 17, [state] (juce::Graphics& g, Painted& c) {
            juce::ToggleButton button ("Loop");
            button.setSize (c.getWidth(), c.getHeight());
            button.setToggleState (state == 2, juce::dontSendNotification);
            mainLook().drawToggleButton (g, button, state == 1, false);
        }));
    }
    row.add ("combo", std::make_unique<Painted> (120, 20, [] (juce::Graphics& g, Painted& c) {
        juce::ComboBox box;
        box.setSize (c.getWidth(), c.getHeight());
        mainLook().drawComboBox (g, c.getWidth(), c.getHeight(), false, 0, 0, 20, 20, box);
        // The text is painted by hand because a combo box shows its text in a child label, which
        // drawComboBox does not paint. It starts at 20, to the right of the arrow.
        g.setColour (kAccentBlueColour);
        g.setFont (mainLook().textFont (14.0f));
        g.drawText ("1/16", 20, 1, c.getWidth() - 20, c.getHeight() - 2, juce::Justification::centredLeft);
    }));
    row.add ("dialog combo", std::make_unique<Painted> (120, 22, [] (juce::Graphics& g, Painted& c) {
        juce::ComboBox box;
        box.setSize (c.getWidth(), c.getHeight());
        dialogLook().drawComboBox (g, c.getWidth(), c.getHeight(), false, 0, 0, 20, 20, box);
    }));
});
