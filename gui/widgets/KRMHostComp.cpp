/*
 * Shows two hub parameters as toggle switches and writes each click back as 1 or 0. The switches
 * take their state from the hub once, at construction. Without a hub they still exist and are laid
 * out, but clicks change no parameter.
 */
#include "gui/widgets/KRMHostComp.h"

#include "gui/widgets/KRMToolbarSwitches.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMHostComp::KRMHostComp (VJGuiInterface* gui) : mGui (gui)
{
    const auto make = [this] (int position, int id) {
        auto b = std::make_unique<KRMSwitchButton> (mGui, -1, toolbarSwitchImages (art::kHostSyncSwitch, position));
        // Set silently and before the listener is added, so building the control never writes a
        // parameter back to the hub.
        if (mGui != nullptr)
            b->setToggleState (mGui->getParameter (id) != 0.0f, juce::dontSendNotification);
        b->setEnabled (isEnabled());
        b->addListener (this);
        addAndMakeVisible (*b);
        return b;
    };
    // The first argument picks the switch's images within the shared host-sync art, the second the
    // parameter it starts from.
    mPlay = make (0, widgetids::kFollowHostPlay);
    mTempo = make (1, widgetids::kFollowHostTempo);
}

KRMHostComp::~KRMHostComp()
{
    mTempo->removeListener (this);
    mPlay->removeListener (this);
}

void KRMHostComp::resized()
{
    mPlay->setTopLeftPosition (0, -2);
    mTempo->setTopLeftPosition (47, -2);
}

void KRMHostComp::buttonClicked (juce::Button* b)
{
    if (mGui == nullptr)
        return;
    const float on = b->getToggleState() ? 1.0f : 0.0f;
    // The tempo switch tells the other views (the tempo encoder locks on it).
    if (b == mPlay.get())
        mGui->changeParameter (VJGuiInterface::kChangeValue, widgetids::kFollowHostPlay, on, false, false, false);
    else if (b == mTempo.get())
        mGui->changeParameter (VJGuiInterface::kChangeValue, widgetids::kFollowHostTempo, on, true, false, false);
}
} // namespace VELTRUM
