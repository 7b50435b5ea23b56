// STAND-IN(frame): KRMEditorComponent, shell. A plain editor window of the
// editor's size until the real one lands: it lets the host side (opening the
// editor through the VST editor calls, snapshots, the window tests and the
// editor figures) be built and checked against a real window. It paints the
// current kit's name and the main volume, which it follows from the host's
// parameter, so that a host's change shows in the window. It reads no
// kernel events, so the kernel is not told that an editor is open.
#include "plugin/KRMAudioProcessor.h"
#include "presets/KRMPresetFilterManager.h"
#include "presets/VeltrumPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace VELTRUM
{
namespace
{
constexpr int kWidth = 920;
constexpr int kHeight = 710;
constexpr int kMinHeight = 600;
constexpr int kMainVolumeParameter = 0;
constexpr int kPollHz = 10;

class KRMStandInEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit KRMStandInEditor (KRMAudioProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
    {
        setResizable (true, false);
        setResizeLimits (kWidth, kMinHeight, kWidth, kHeight);
        setSize (kWidth, kHeight);
        readState();
        startTimerHz (kPollHz);
    }

    ~KRMStandInEditor() override { processor.onEditorDeleted(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colour (0xff2a2d31));
        g.fillRect (getLocalBounds().removeFromTop (30));
        g.setColour (juce::Colours::white);
        g.setFont (22.0f);
        g.drawText (kitName.isNotEmpty() ? kitName : juce::String ("(no kit)"), getLocalBounds().reduced (40, 0).withTrimmedTop (60).withHeight (40),
                    juce::Justification::centredLeft);
        // The main volume as a bar: one control whose look follows a host parameter.
        const auto bar = juce::Rectangle<int> (40, 140, 400, 16);
        g.setColour (juce::Colour (0xff50555c));
        g.drawRect (bar);
        g.setColour (juce::Colour (0xffe0a030));
        g.fillRect (bar.reduced (2).withWidth (juce::roundToInt ((float) (bar.getWidth() - 4) * volume)));
    }

private:
    void readState()
    {
        juce::String name;
        if (auto* manager = processor.getFilterManager (0); manager != nullptr && manager->hasCurrentPreset())
            if (auto* preset = manager->getCurrentPreset())
                name = preset->getDisplayName();
        const float v = juce::jlimit (0.0f, 1.0f, processor.getParameter (kMainVolumeParameter));
        if (name != kitName || v != volume)
        {
            kitName = name;
            volume = v;
            repaint();
        }
    }

    void timerCallback() override { readState(); }

    KRMAudioProcessor& processor;
    juce::String kitName;
    float volume = 0.0f;
};
} // namespace

juce::AudioProcessorEditor* KRMAudioProcessor::createEditor()
{
    auto* editor = new KRMStandInEditor (*this);
    mEditor = editor;
    return editor;
}

bool KRMAudioProcessor::hasEditor() const { return true; }

} // namespace VELTRUM
