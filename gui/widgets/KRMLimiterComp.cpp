/*
 * Joins a soft-clip switch and two clip lamps in one component. The switch sends its state to the
 * hub on each click, while the lamps go the other way: a non-zero clip report lights both, and a
 * click on their area puts both out.
 */
#include "gui/widgets/KRMLimiterComp.h"

#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMToolbarSwitches.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMLimiterComp::KRMLimiterComp (VJGuiInterface* gui)
    : mGui (gui), mUpperLamp (artImage (art::kClipLamp)), mLowerLamp (artImage (art::kClipLamp))
{
    // Built with parameter id -1; the click handler below does the sending instead.
    mSwitch = std::make_unique<KRMSwitchButton> (gui, -1, toolbarSwitchImages (art::kLimiterSwitch));
    // The state is read before the listener is added and without notification, so building the
    // control sends nothing.
    if (mGui != nullptr)
        mSwitch->setToggleState (mGui->getParameter (widgetids::kSoftClip) != 0.0f, juce::dontSendNotification);
    mSwitch->addListener (this);
    addAndMakeVisible (*mSwitch);
    if (mGui != nullptr)
        mGui->addParameterListener (widgetids::kClipReport, this);
}

KRMLimiterComp::~KRMLimiterComp()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (widgetids::kClipReport, this);
    mSwitch->removeListener (this);
}

void KRMLimiterComp::paint (juce::Graphics& g)
{
    if (mUpperLit)
        g.drawImageAt (mUpperLamp, kLampX, kUpperLampY);
    if (mLowerLit)
        g.drawImageAt (mLowerLamp, kLampX, kLowerLampY);
}

void KRMLimiterComp::resized() { mSwitch->setTopLeftPosition (11, -2); }

void KRMLimiterComp::mouseUp (const juce::MouseEvent& e)
{
    // The click area spans both lamps.
    const int x = e.x, y = e.y;
    // The comparisons are strict, so the offsets of 1 include the lamps' first column and row:
    // with a lamp 8 wide, x from 6 to 13 counts.
    if (areLampsLit() && x > kLampX - 1 && x < mUpperLamp.getWidth() + kLampX && y > kUpperLampY - 1
        && y < mLowerLamp.getHeight() + kLowerLampY)
    {
        mUpperLit = mLowerLit = false;
        repaint();
    }
}

void KRMLimiterComp::buttonClicked (juce::Button*)
{
    if (mGui != nullptr)
        mGui->changeParameter (VJGuiInterface::kChangeValue, widgetids::kSoftClip, mSwitch->getToggleState() ? 1.0f : 0.0f,
                               false, false, false);
}

void KRMLimiterComp::parameterChanged (int id, float value)
{
    // A report of zero is ignored and does not put the lamps out.
    if (id != widgetids::kClipReport || value == 0.0f)
        return;
    mUpperLit = mLowerLit = true;
    repaint();
}
} // namespace VELTRUM
