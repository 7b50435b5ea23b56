// The audio export through a host: krm-host's export command has the built
// plug-in render the start-up kit's first pattern into a WAV file, and that
// file holds, sample for sample, what the same plug-in plays for those bars
// with the host's transport running (after a pre-roll as long as the
// export's own).
#include "platform/Platform.h"
#include "support/VstHarness.h"
#include "tools/factory/FactoryLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace VELTRUM;

namespace
{
// The samples as a 16-bit WAV file holds them: written and read back through
// JUCE's WAV format, as the export writes its own.
juce::AudioBuffer<float> asSixteenBits (const juce::AudioBuffer<float>& audio, double rate)
{
    juce::MemoryBlock bytes;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, (unsigned int) audio.getNumChannels(), 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return {};
    }
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    juce::AudioBuffer<float> back ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&back, 0, back.getNumSamples(), 0, true, true);
    return back;
}
} // namespace

TEST (AudioExportHost, AnExportOfTheFirstPatternEqualsTheBarsPlayedWithTheTransportRunning)
{
    const auto home = platform::processTempFolder().getChildFile ("audio-export-host");
    platform::removeTreeNoFollow (home);
    home.createDirectory();
    setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::String error;
    ASSERT_TRUE (factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)) << error;
    auto vst = test::makeVstHarness();

    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz");
        const auto rateText = juce::String (rate, 0);
        const auto out = vst.tempFile ("export-" + rateText + ".wav");
        const auto run = vst.run ({ "export", "--plugin", vst.plugin().getFullPathName(), "--tempo", "120", "--rate",
                                    rateText, "--out", out.getFullPathName() });
        ASSERT_TRUE (run.ok()) << run.describe();
        juce::AudioBuffer<float> exported;
        double exportRate = 0.0;
        ASSERT_TRUE (test::readWavFile (out, exported, exportRate));
        EXPECT_EQ (exportRate, rate);
        ASSERT_EQ (exported.getNumChannels(), 2);
        const int n = exported.getNumSamples();
        ASSERT_GT (n, (int) rate) << "the pattern lasts at least a second";

        // The same bars with the transport running, after a host's pre-roll
        // as long as the export's (the instrument's slow settling, such as
        // its effects' fade-in, has run its course in both), a little longer.
        const int preRoll = 96000;
        const double preRollBeats = preRoll * 120.0 / (60.0 * rate);
        auto render = vst.render ({ "--tempo", "120", "--rate", rateText, "--channels", "2", "--position",
                                    juce::String (-preRollBeats, 12), "--seconds",
                                    juce::String ((double) (preRoll + n) / rate + 0.25, 6) });
        ASSERT_TRUE (render.ok()) << render.run.describe();
        ASSERT_GE (render.audio.getNumSamples(), preRoll + n);
        float peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            peak = std::max (peak, render.audio.getMagnitude (c, preRoll, n));
        ASSERT_GT (peak, 0.05f) << "the pattern sounds";

        juce::AudioBuffer<float> played (2, n);
        for (int c = 0; c < 2; ++c)
            played.copyFrom (c, 0, render.audio, c, preRoll, n);
        const auto expected = asSixteenBits (played, rate);
        ASSERT_EQ (expected.getNumSamples(), n);
        // The next pass's first step belongs to the kernel block that holds
        // the pattern's end (the nearest to its time): the render plays it
        // there (its choke cuts what still sounds), the export, whose player
        // stops at the pattern's end, does not. Every sample before that
        // block is the same.
        const int same = n / 32 * 32;
        int mismatches = 0, first = -1;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < same; ++i)
                if (expected.getSample (c, i) != exported.getSample (c, i))
                {
                    ++mismatches;
                    if (first < 0 || i < first)
                        first = i;
                }
        EXPECT_EQ (mismatches, 0) << "first at sample " << first << " of " << same;
        out.deleteFile();
    }
    platform::removeTreeNoFollow (home);
}
