/*
 * Runs the connection overlay as a small state machine on one timer. showState() makes it visible,
 * stores the state and starts the timer, in short steps while connecting and for one display
 * period otherwise. timerCallback() then either turns the wheel and checks the time limit, or
 * hides the overlay and passes on a requested warning.
 */
#include "gui/main/HWConnectPopUp.h"

#include "gui/main/KRMEditorComponent.h"
#include "gui/main/KRMPopUpPanel.h"
#include "gui/widgets/KRMArtImage.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
namespace
{
constexpr float kStateHeight = 20.0f;
} // namespace

HWConnectPopUp::HWConnectPopUp (KRMEditorComponent* editor)
    : mWheelImage (artImage (art::kRenderWheel)), mPanelImage (artImage (art::kPopupPanel)), mEditor (editor)
{
}

HWConnectPopUp::~HWConnectPopUp()
{
    stopTimer();
    mWheelImage = {};
    mPanelImage = {};
}

juce::String HWConnectPopUp::stateText (int state)
{
    switch (state)
    {
        case kSucceeded: return "Connection Succeeded";
        case kDisconnecting: return "Disconnecting...";
        case kConnecting: return "Connecting...";
        default: return "Connection Failed";
    }
}

void HWConnectPopUp::showState (int state)
{
    setVisible (true);
    mState = state >= kSucceeded && state <= kConnecting ? state : kFailed;
    // Starting a running timer restarts it with the new interval, so a result that arrives while
    // the wheel turns still gets its full second.
    if (mState == kConnecting)
    {
        mSpinCount = 0;
        mStartTime = now();
        startTimer (kSpinStepMs);
    }
    else
        startTimer (kShowMs);
    repaint();
}

void HWConnectPopUp::timerCallback()
{
    if (mState == kConnecting)
    {
        ++mSpinCount;
        repaint();
        // Unsigned, so that the counter's wrap-around still measures right.
        if (now() - mStartTime > (juce::uint32) kGiveUpMs)
        {
            stopTimer();
            // Going back through showState() restarts the timer at one second, so the failure can
            // be read before the overlay hides.
            showState (kFailed);
        }
        return;
    }
    stopTimer();
    setVisible (false);
    if (mWarnWhenHidden)
    {
        // Cleared before the call, so one request gives one warning.
        mWarnWhenHidden = false;
        if (mEditor != nullptr)
            mEditor->showMidiPortWarning();
    }
}

void HWConnectPopUp::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    popup::paintBackdrop (g, mPanelImage, w, h);
    if (mWheelImage.isValid())
    {
        // The wheel's centre goes to the origin, is turned there and then moves to the window's
        // middle; turned first, it would swing round its corner. Twelve steps make about 1 radian.
        const auto turn = juce::AffineTransform::translation (-mWheelImage.getWidth() * 0.5f, -mWheelImage.getHeight() * 0.5f)
                              .rotated ((float) mSpinCount * kSpinStep)
                              .translated (w * 0.5f, h * 0.5f);
        g.drawImageTransformed (mWheelImage, turn);
    }
    popup::paintLine (g, "Kelvo Controller", popup::kTitleHeight, w, popup::titleTop (h));
    popup::paintLine (g, stateText (mState), kStateHeight, w, (h + popup::kBoxHeight) / 2 - 30);
}
} // namespace VELTRUM
