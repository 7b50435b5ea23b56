/*
 * Opens, places and closes the floating bubbles of the editor and passes property reads and writes
 * on to an optional set. The text and value bubbles must first get past makeWayForPlainBubble,
 * while the two learn bubbles share showLearnBubble, which is told by its arguments which one to
 * open and which to close. Precedence is read from the learn bubbles' own visibility, so there is
 * no separate flag to keep in step with them.
 */
#include "gui/main/VeltrumAudioFilterEditor.h"

#include "gui/widgets/KRMLookAndFeel.h"
#include "plugin/KRMAudioProcessor.h"

namespace VELTRUM
{
VeltrumAudioFilterEditor::VeltrumAudioFilterEditor (KRMAudioProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      KRMEditorHub (processor),
      mParameterBubble (this),
      mControllerBubble (this, VJBubbleMidiSettings::kController),
      mNoteBubble (this, VJBubbleMidiSettings::kNote)
{
    // The member mLooks is already constructed when the body runs, so the shared looks are held
    // before one of them becomes the process default.
    juce::LookAndFeel::setDefaultLookAndFeel (KRMLookAndFeel::getInstance());
    // The bubbles join as children without being made visible; each waits for its show method.
    // They stay members of the editor, which owns them by value.
    for (juce::Component* bubble : { static_cast<juce::Component*> (&mParameterBubble), static_cast<juce::Component*> (&mControllerBubble),
                                     static_cast<juce::Component*> (&mNoteBubble), static_cast<juce::Component*> (&mTextBubble) })
        addChildComponent (*bubble);
}

// The framework holds its default look weakly: once the last editor's looks
// go, the framework's own look is the default again.
VeltrumAudioFilterEditor::~VeltrumAudioFilterEditor() = default;

void VeltrumAudioFilterEditor::bringForward (juce::Component& bubble) { bubble.toFront (false); }

bool VeltrumAudioFilterEditor::makeWayForPlainBubble()
{
    if (mControllerBubble.isVisible() || mNoteBubble.isVisible())
        return false;
    hideMidiCCBubble();
    hideMidiNoteBubble();
    return true;
}

void VeltrumAudioFilterEditor::showTextBubble (const juce::String& text, juce::Component* target)
{
    // A refused request returns before anything is set, so the text bubble keeps its earlier text
    // and place.
    if (! makeWayForPlainBubble())
        return;
    mTextBubble.setText (text);
    // Without a target the bubble reopens wherever it was last placed.
    if (target != nullptr)
        mTextBubble.setPosition (target);
    bringForward (mTextBubble);
    mTextBubble.setVisible (true);
}

// Changes the text only: a closed bubble stays closed, and the precedence of the learn bubbles is
// not consulted.
void VeltrumAudioFilterEditor::setTextBubbleText (const juce::String& text) { mTextBubble.setText (text); }

void VeltrumAudioFilterEditor::hideTextBubble()
{
    mTextBubble.setText ({});
    mTextBubble.setVisible (false);
}

void VeltrumAudioFilterEditor::showParameterBubble (int id, juce::Component* target)
{
    // The refusal comes before the binding, so the bubble's parameter does not change while a
    // learn bubble shows.
    if (! makeWayForPlainBubble())
        return;
    mParameterBubble.setParameterId (id);
    if (target != nullptr)
        mParameterBubble.setPosition (target);
    bringForward (mParameterBubble);
    // A parameter without a name or a text shows nothing, but stays bound.
    mParameterBubble.setVisible (getParameterName (id).isNotEmpty() && getParameterText (id).isNotEmpty());
}

void VeltrumAudioFilterEditor::hideParameterBubble()
{
    mParameterBubble.setParameterId (-1);
    mParameterBubble.setVisible (false);
}

// Opens `bubble` for parameter id and closes `other`; the two public show methods differ only in
// the order they pass the pair. An id that is not learnable returns first, so whatever is open
// then stays open.
void VeltrumAudioFilterEditor::showLearnBubble (VJBubbleMidiSettings& bubble, VJBubbleMidiSettings& other, int id,
                                                juce::Component* target)
{
    if (! getProcessor().isParameterLearnable (id))
        return;
    hideParameterBubble();
    other.setVisible (false);
    // A negative id that gets this far has closed the value bubble and the other learn bubble, and
    // opens nothing itself.
    if (id < 0)
        return;
    if (target != nullptr)
        bubble.showNextTo (*target);
    bubble.setParameter (id);
    bringForward (bubble);
    bubble.setVisible (true);
}

void VeltrumAudioFilterEditor::showMidiNoteBubble (int id, juce::Component* target)
{
    showLearnBubble (mNoteBubble, mControllerBubble, id, target);
}

void VeltrumAudioFilterEditor::hideMidiNoteBubble() { mNoteBubble.setVisible (false); }

void VeltrumAudioFilterEditor::showMidiCCBubble (int id, juce::Component* target)
{
    showLearnBubble (mControllerBubble, mNoteBubble, id, target);
}

void VeltrumAudioFilterEditor::hideMidiCCBubble() { mControllerBubble.setVisible (false); }

juce::String VeltrumAudioFilterEditor::getProperty (const juce::String& key, const juce::String& fallback)
{
    // The fallback serves two cases: no set at all, and a set that lacks the key.
    return mPropertySet != nullptr ? mPropertySet->getValue (key, fallback) : fallback;
}

int VeltrumAudioFilterEditor::getIntProperty (const juce::String& key, int fallback)
{
    // A stored text that holds no number reads as 0, not as the fallback, which covers a missing
    // key only.
    return mPropertySet != nullptr ? mPropertySet->getIntValue (key, fallback) : fallback;
}

void VeltrumAudioFilterEditor::setIntProperty (const juce::String& key, int value)
{
    if (mPropertySet != nullptr)
        mPropertySet->setValue (key, value);
}

void VeltrumAudioFilterEditor::setProperty (const juce::String& key, const juce::String& value)
{
    if (mPropertySet != nullptr)
        mPropertySet->setValue (key, value);
}

void VeltrumAudioFilterEditor::paint (juce::Graphics& g)
{
    // The image is stretched to the editor's bounds, whatever its own proportions.
    if (mBackgroundImage.isValid())
        g.drawImage (mBackgroundImage, getLocalBounds().toFloat());
}
} // namespace VELTRUM
