/*
 * Paints the version and credit texts over a centred picture. Both strings are built anew at each
 * paint, so the controller line follows the hub's parameters at that moment. The text boxes are
 * relative to the picture and are shifted by imageOrigin(). A click hides the panel but keeps it
 * alive for the next showing.
 */
#include "gui/main/KRMAboutPanel.h"

#include "gui/main/KRMPopUpPanel.h"
#include "gui/widgets/KRMArtImage.h"
#include "kernel/VJGuiInterface.h"
#include "tables/KRMImageCatalog.h"
#include "tables/KRMPalette.h"
#include "tables/KRMPanelLayout.h"
#include "tables/KRMProductNames.h"
#include "tables/KRMViewTables.h"

namespace VELTRUM
{
namespace
{
// The version's four parts are read from consecutive parameters, 3173 to 3176.
constexpr int kControllerConnected = 3172, kControllerVersionFirst = 3173;
constexpr int kTextLines = 2;
constexpr float kTextSqueeze = 0.7f;

// Everything the instrument ships is its own work but the two font families,
// whose licences travel with them.
const char* const kCredits[] = {
    "Sound engine, factory kits and samples, presets, pictures and editor: made for this instrument by its own "
    "developers.",
    "",
    "Fonts",
    "Display: DSEG14 Classic, under the SIL Open Font License 1.1.",
    "Text: DejaVu Sans and DejaVu Sans Bold, under the DejaVu fonts licence (free to use, copy, change and share; "
    "changed fonts take another name).",
    "The full licence texts come with the fonts' own packages (fonts-dseg, fonts-dejavu-core).",
};

juce::Rectangle<int> rect (layout::Bounds b) { return { b.x, b.y, b.w, b.h }; }
} // namespace

KRMAboutPanel::KRMAboutPanel (VJGuiInterface* gui) : mImage (artImage (art::kAboutPicture)), mGui (gui)
{
    // Without a valid picture the panel has no size until its owner gives it one.
    if (mImage.isValid())
        setSize (mImage.getWidth(), mImage.getHeight());
}

KRMAboutPanel::~KRMAboutPanel()
{
    mImage = {};
    // This deletes the children as well as detaching them, so a child added to this panel must be
    // on the heap and have no other owner.
    deleteAllChildren();
}

juce::String KRMAboutPanel::versionText (VJGuiInterface* gui)
{
    auto text = kProductName + " " + getVersionString() + " (R" + getRevisionString() + ")"
                + (sizeof (void*) == 8 ? " 64 bit" : " 32 bit");
    if (gui != nullptr && gui->getParameter (kControllerConnected) == 1.0f)
    {
        int part[4];
        for (int i = 0; i < 4; ++i)
            part[i] = (int) gui->getParameter (kControllerVersionFirst + i);
        // The last part is reduced to its remainder by 256: 259 is written as 3.
        text << "\nController Version: " << part[0] << "." << part[1] << "." << part[2] << "." << part[3] % 256;
    }
    // The compiler fills in both macros when it compiles this source, so a build that does not
    // recompile it keeps the earlier date.
    return text + "\nBuild date: " + __DATE__ + " " + __TIME__ + "\n";
}

juce::String KRMAboutPanel::creditsText()
{
    juce::StringArray lines;
    for (const auto* line : kCredits)
        lines.add (line);
    return lines.joinIntoString ("\n");
}

juce::Point<int> KRMAboutPanel::imageOrigin() const noexcept
{
    // A panel 900 wide with a picture 700 wide gives x = 100. A picture larger than the panel
    // gives a negative origin and is cut off on both sides.
    return { (getWidth() - mImage.getWidth()) / 2, (getHeight() - mImage.getHeight()) / 2 };
}

void KRMAboutPanel::mouseDown (const juce::MouseEvent&) { setVisible (false); }

void KRMAboutPanel::paint (juce::Graphics& g)
{
    const auto at = imageOrigin();
    g.setOpacity (1.0f);
    if (mImage.isValid())
        g.drawImageAt (mImage, at.x, at.y);
    g.setColour (juce::Colours::white);
    g.setFont (popup::mainTextFont (kTextHeight));
    g.drawFittedText (versionText (mGui), rect (layout::kAboutTextBox) + at, juce::Justification::left, kTextLines,
                      kTextSqueeze);

    const auto credits = rect (layout::kAboutCreditsBox) + at;
    const auto font = popup::mainTextFont (kCreditsHeight);
    g.setColour (kPaleBlueColour);
    g.setFont (font);
    // drawMultiLineText() takes the baseline of the first line, so the ascent is added to put the
    // top of the text at the top of the box.
    g.drawMultiLineText (creditsText(), credits.getX(), credits.getY() + (int) font.getAscent(), credits.getWidth());
}
} // namespace VELTRUM
