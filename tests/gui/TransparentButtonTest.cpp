// The transparent text button: it acts on the press, not the release, and
// draws only its text, in the accent colour while the mouse is over it and at
// half opacity otherwise, never a background.
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMSharedLooks.h"
#include "gui/widgets/KRMTransparentButton.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

TEST (TransparentButton, ActsOnThePressAndDrawsOnlyItsTextInTheAccentColour)
{
    KRMSharedLooks looks;
    KRMTransparentButton button ("name");
    button.setLookAndFeel (KRMLookAndFeel::getInstance());
    button.setButtonText ("Kick");
    button.setBounds (0, 0, 80, 18);

    // Headless mouse events carry no real mouse state for the button to read,
    // so the press rule is read from the button.
    EXPECT_TRUE (button.getTriggeredOnMouseDown()) << "it acts on the press";

    const auto accent = KRMLookAndFeel::getInstance()->getAccentColour();
    EXPECT_EQ (button.textColour (true), accent);
    EXPECT_EQ (button.textColour (false), accent.withMultipliedAlpha (0.5f));

    const auto picture = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    int inked = 0, painted = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
        {
            const auto c = picture.getPixelAt (x, y);
            inked += c.getAlpha() > 0 ? 1 : 0;
            painted += c.getAlpha() > 0 && (x < 2 || y < 1 || x >= picture.getWidth() - 2 || y >= picture.getHeight() - 1) ? 1 : 0;
        }
    EXPECT_GT (inked, 20) << "the text is drawn";
    EXPECT_EQ (painted, 0) << "no background or outline";
    button.setLookAndFeel (nullptr);
}
