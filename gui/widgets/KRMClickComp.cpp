/*
 * Joins a metronome switch and a level knob in one component, which listens to both. The switch is
 * built on its parameter, while the knob's moves come back through sliderValueChanged and are
 * written to the click level from there.
 */
#include "gui/widgets/KRMClickComp.h"

#include "gui/widgets/KRMToolbarSwitches.h"
#include "gui/widgets/KRMWidgetIds.h"
#include "tables/KRMImageCatalog.h"

namespace VELTRUM
{
KRMClickComp::KRMClickComp (VJGuiInterface* gui) : mGui (gui)
{
    mSwitch = std::make_unique<KRMSwitchButton> (gui, widgetids::kMetronome, toolbarSwitchImages (art::kMetronomeSwitch));
    mSwitch->addListener (this);
    addAndMakeVisible (*mSwitch);

    mKnob = std::make_unique<KRMMixerKnob> (gui, (int16_t) -1, art::picture (art::kClickKnobStrip), -1, false);
    mKnob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
    mKnob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    mKnob->setRange (0.0, 1.0, 0.001);
    // Set after setRange, which bounds the value, and before addListener, so loading the level
    // writes nothing back.
    if (mGui != nullptr)
        mKnob->setValue (mGui->getParameter (widgetids::kClickLevel), juce::dontSendNotification);
    mKnob->addListener (this);
    addAndMakeVisible (*mKnob);
}

KRMClickComp::~KRMClickComp()
{
    // Both listeners go while the controls still exist.
    mKnob->removeListener (this);
    mSwitch->removeListener (this);
}

void KRMClickComp::resized()
{
    mKnob->setTopLeftPosition (20, 0);
    mSwitch->setTopLeftPosition (48, -2);
}

void KRMClickComp::sliderValueChanged (juce::Slider* slider)
{
    if (slider == mKnob.get() && mGui != nullptr)
        mGui->changeParameter (VJGuiInterface::kChangeValue, widgetids::kClickLevel, (float) mKnob->getValue(), false,
                               false, false);
}
} // namespace VELTRUM
