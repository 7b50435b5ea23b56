// Entry of the VST plug-in: the framework's VST wrapper calls createPluginFilter
// once per instance.
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Renders silence on a main pair and 16 aux pairs until the instrument
// processor is wired in.
class KRMSilentProcessor final : public juce::AudioProcessor
{
public:
    KRMSilentProcessor() : juce::AudioProcessor (makeBuses()) {}

    static BusesProperties makeBuses()
    {
        BusesProperties buses;
        buses.addBus (true, "Input", juce::AudioChannelSet::stereo(), true);
        buses.addBus (false, "1", juce::AudioChannelSet::stereo(), true);
        for (int i = 1; i < 17; ++i)
            buses.addBus (false, juce::String (i * 2 + 1), juce::AudioChannelSet::stereo(), true);
        return buses;
    }

    const juce::String getName() const override { return "Kelvo"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        midi.clear();
    }
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KRMSilentProcessor();
}
