// The editor base: a framework editor on the hub of its processor, owning
// the four bubbles that float over the editor (parameter value, text, and
// the two MIDI-learn bubbles) and the optional preference set behind the
// property operations. One bubble is in front at a time, the learn bubbles
// taking precedence:
//   - while a learn bubble shows, the text and value bubbles stay closed;
//   - showing the text or value bubble first closes both learn bubbles;
//   - showing one learn bubble closes the value bubble and the other one,
//     and leaves the text bubble;
//   - each bubble comes to the front without taking the keyboard focus.
// The main look is the process's default look while an editor lives.
// Message thread.
#pragma once

#include "gui/main/KRMEditorHub.h"
#include "gui/widgets/VJBubbleComponents.h"
#include "gui/widgets/VJBubbleMidiSettings.h"
#include "gui/widgets/KRMSharedLooks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace VELTRUM
{
class VeltrumAudioFilterEditor : public juce::AudioProcessorEditor, public KRMEditorHub
{
public:
    explicit VeltrumAudioFilterEditor (KRMAudioProcessor& processor);
    ~VeltrumAudioFilterEditor() override;

    void showTextBubble (const juce::String& text, juce::Component* target) override;
    void setTextBubbleText (const juce::String& text) override;
    void hideTextBubble() override;
    void showParameterBubble (int id, juce::Component* target) override;
    void hideParameterBubble() override;
    void showMidiNoteBubble (int id, juce::Component* target) override;
    void hideMidiNoteBubble() override;
    void showMidiCCBubble (int id, juce::Component* target) override;
    void hideMidiCCBubble() override;

    // Without a preference set (this system installs none) every read answers
    // its default and every write is dropped.
    juce::String getProperty (const juce::String& key, const juce::String& fallback) override;
    int getIntProperty (const juce::String& key, int fallback) override;
    void setIntProperty (const juce::String& key, int value) override;
    void setProperty (const juce::String& key, const juce::String& value) override;
    void setPropertySet (std::unique_ptr<juce::PropertySet> set) { mPropertySet = std::move (set); }

    void paint (juce::Graphics&) override;

    VJBubbleParamComponent& getParameterBubble() noexcept { return mParameterBubble; }
    VJBubbleStringComponent& getTextBubble() noexcept { return mTextBubble; }
    VJBubbleMidiSettings& getControllerBubble() noexcept { return mControllerBubble; }
    VJBubbleMidiSettings& getNoteBubble() noexcept { return mNoteBubble; }

protected:
    juce::Image mBackgroundImage;

private:
    // False, with nothing changed, while a learn bubble shows; else both
    // learn bubbles are closed for the text or value bubble.
    bool makeWayForPlainBubble();
    static void bringForward (juce::Component& bubble);
    void showLearnBubble (VJBubbleMidiSettings& bubble, VJBubbleMidiSettings& other, int id, juce::Component* target);

    // The process-wide looks live at least as long as this editor's views;
    // the dialog look draws every alert while an editor lives.
    KRMSharedLooks mLooks;
    std::unique_ptr<juce::PropertySet> mPropertySet;
    VJBubbleParamComponent mParameterBubble;
    VJBubbleMidiSettings mControllerBubble;
    VJBubbleMidiSettings mNoteBubble;
    VJBubbleStringComponent mTextBubble;
};
} // namespace VELTRUM
