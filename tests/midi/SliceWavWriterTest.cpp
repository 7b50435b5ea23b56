// The slice writer's files, byte by byte and as JUCE's WAV reader sees them,
// and what happens when the bytes cannot all be written.
#include "midi/KRMSliceWavWriter.h"
#include "platform/Platform.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace VELTRUM;

namespace
{
// Puts the number together byte by byte, lowest first, so the result does not depend on the
// machine's byte order or on alignment. The caller must make sure that four bytes exist at `at`;
// the tests assert the file's size beforehand.
uint32_t le32 (const juce::MemoryBlock& b, size_t at)
{
    const auto* p = static_cast<const uint8_t*> (b.getData()) + at;
    return (uint32_t) p[0] | (uint32_t) p[1] << 8 | (uint32_t) p[2] << 16 | (uint32_t) p[3] << 24;
}
uint16_t le16 (const juce::MemoryBlock& b, size_t at)
{
    const auto* p = static_cast<const uint8_t*> (b.getData()) + at;
    return (uint16_t) (p[0] | p[1] << 8);
}
// Takes exactly four characters, so the blank that ends "fmt " is part of the comparison.
juce::String tagAt (const juce::MemoryBlock& b, size_t at)
{
    return juce::String (static_cast<const char*> (b.getData()) + at, 4);
}

// What sox (a reader that shares no code with ours or JUCE's) prints for a
// command; empty when it could not run.
juce::String soxSays (const juce::StringArray& args)
{
    juce::ChildProcess sox;
    if (! sox.start (args, juce::ChildProcess::wantStdOut))
        return {};
    // The output is read to its end before waiting for the exit; a child blocked on a full pipe
    // would otherwise never finish. A non-zero exit code also gives an empty string, so callers
    // cannot tell it from a command that prints nothing.
    const auto out = sox.readAllProcessOutput();
    return sox.waitForProcessToFinish (10000) && sox.getExitCode() == 0 ? out.trim() : juce::String();
}

class SliceWavWriter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = platform::processTempFolder().getChildFile ("slice-wav");
        // Starts from an empty folder, which the last test needs when it counts the files left
        // behind.
        platform::removeTreeNoFollow (folder);
        ASSERT_TRUE (folder.createDirectory());
    }
    void TearDown() override { platform::removeTreeNoFollow (folder); }
    juce::File folder;
};
} // namespace

// The scale is 32767 and the fraction is dropped towards zero: 0.5 gives 16383.5 and so 16383, and
// -0.5 gives -16383. From -1.0 down the result is -32768, one below what scaling would give.
// Infinities clip like other large values, and NaN becomes silence.
TEST (SliceWavSamples, FloatsBecomeSixteenBitsTruncatedAndClipped)
{
    const struct
    {
        float x;
        int pcm;
    } cases[] = {
        { 1.5f, 32767 },  { 1.0f, 32767 },   { -1.5f, -32768 }, { -1.0f, -32768 }, { 0.5f, 16383 },
        { -0.5f, -16383 }, { 0.0f, 0 },      { 0.99999f, 32766 }, { 1.0e-6f, 0 },
        { std::numeric_limits<float>::infinity(), 32767 },
        { -std::numeric_limits<float>::infinity(), -32768 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (slicewav::floatToPcm16 (c.x), c.pcm) << c.x;
}

// Checks each file three ways: the header fields by offset, the samples through JUCE, and the
// shape and raw bytes through sox.
TEST_F (SliceWavWriter, HeaderSizesArePatchedAndJuceReadsTheSamplesBack)
{
    const struct
    {
        int frames, channels, rate;
        // Worked out by hand for 16-bit samples: 100 stereo frames take 100 * 2 * 2 = 400 bytes,
        // the RIFF size adds 36 for the rest of the header, and the byte rate is 44100 * 4 =
        // 176400. No frames leave a RIFF size of 36.
        uint32_t riffSize, dataSize, byteRate;
        uint16_t blockAlign;
    } cases[] = {
        { 100, 1, 44100, 236, 200, 88200, 2 },
        { 100, 2, 44100, 436, 400, 176400, 4 },
        { 1, 1, 48000, 38, 2, 96000, 2 },
        { 0, 2, 96000, 36, 0, 384000, 4 },
        { 4410, 2, 44100, 36 + 17640, 17640, 176400, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames, " + juce::String (c.channels) + " channels");
        std::vector<std::vector<float>> data ((size_t) c.channels, std::vector<float> ((size_t) c.frames));
        // The channels differ in size and sign, so swapped or merged channels would show, and both
        // stay below full scale so that nothing is clipped.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
                data[(size_t) ch][(size_t) i] = (ch == 0 ? 0.25f : -0.75f) * (float) std::sin (0.01 * (i + 1));
        // These point into the vectors of `data`, which must not be resized until the file is
        // written.
        std::vector<const float*> pointers;
        for (auto& d : data)
            pointers.push_back (d.data());

        const auto file = folder.getChildFile ("slice.wav");
        juce::String error;
        ASSERT_TRUE (slicewav::writeSliceFile (file, c.frames, c.channels, c.rate, pointers.data(), error)) << error;

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        // The RIFF size leaves out its own tag and size field, which are 8 bytes.
        ASSERT_EQ (bytes.getSize(), (size_t) c.riffSize + 8);
        EXPECT_EQ ((int64_t) bytes.getSize(), slicewav::fileSize (c.frames, c.channels));
        EXPECT_EQ (tagAt (bytes, 0), "RIFF");
        EXPECT_EQ (le32 (bytes, 4), c.riffSize);
        EXPECT_EQ (tagAt (bytes, 8), "WAVE");
        EXPECT_EQ (tagAt (bytes, 12), "fmt ");
        EXPECT_EQ (le32 (bytes, 16), 16u);
        // Format code 1 stands for uncompressed PCM.
        EXPECT_EQ (le16 (bytes, 20), 1);
        EXPECT_EQ (le16 (bytes, 22), c.channels);
        EXPECT_EQ (le32 (bytes, 24), (uint32_t) c.rate);
        EXPECT_EQ (le32 (bytes, 28), c.byteRate);
        EXPECT_EQ (le16 (bytes, 32), c.blockAlign);
        EXPECT_EQ (le16 (bytes, 34), 16);
        EXPECT_EQ (tagAt (bytes, 36), "data");
        EXPECT_EQ (le32 (bytes, 40), c.dataSize);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, c.frames);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_EQ (reader->sampleRate, (double) c.rate);
        EXPECT_EQ (reader->bitsPerSample, 16u);

        // sox reads the same shape, and decodes the samples to the very bytes
        // the file's data chunk holds.
        const auto path = file.getFullPathName();
        ASSERT_EQ (soxSays ({ "soxi", "-s", path }), juce::String (c.frames)) << "soxi (from the sox package) reads the file";
        EXPECT_EQ (soxSays ({ "soxi", "-c", path }), juce::String (c.channels));
        EXPECT_EQ (soxSays ({ "soxi", "-r", path }), juce::String (c.rate));
        EXPECT_EQ (soxSays ({ "soxi", "-b", path }), "16");
        // Without frames there are no samples to decode or compare.
        if (c.frames == 0)
            continue;
        const auto raw = folder.getChildFile ("slice.raw");
        // sox prints nothing when this succeeds, but a failed run looks the same here; the proof
        // is the raw file loaded and compared next.
        ASSERT_TRUE (soxSays ({ "sox", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", raw.getFullPathName() }).isEmpty());
        juce::MemoryBlock decoded;
        ASSERT_TRUE (raw.loadFileAsData (decoded));
        ASSERT_EQ (decoded.getSize(), (size_t) c.dataSize);
        // The samples start right after the 44 bytes of header.
        EXPECT_EQ (0, std::memcmp (decoded.getData(), static_cast<const char*> (bytes.getData()) + 44, c.dataSize));
        juce::AudioBuffer<float> back (c.channels, c.frames);
        ASSERT_TRUE (reader->read (&back, 0, c.frames, 0, true, true));
        // The tolerance is about two 16-bit steps, which covers the truncated fraction and the
        // small difference between scaling by 32767 and reading back by 32768.
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.frames; ++i)
                ASSERT_NEAR (back.getSample (ch, i), data[(size_t) ch][(size_t) i], 1.0 / 16000.0) << ch << ":" << i;
    }
}

TEST_F (SliceWavWriter, OtherChannelCountsWriteAHeaderOnly)
{
    // The header still says what was asked for; no samples follow.
    const float a[2] = { 0.5f, 0.5f };
    const float* p[3] = { a, a, a };
    const auto file = folder.getChildFile ("three.wav");
    juce::String error;
    ASSERT_TRUE (slicewav::writeSliceFile (file, 2, 3, 44100, p, error)) << error;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // Two frames of three channels would add 12 bytes. The file ends after its header instead, and
    // both size fields describe what was really written.
    ASSERT_EQ (bytes.getSize(), 44u);
    EXPECT_EQ (le16 (bytes, 22), 3);
    EXPECT_EQ (le32 (bytes, 40), 0u);
    EXPECT_EQ (le32 (bytes, 4), 36u);
}

// Covers a stream that refuses data and two targets that cannot be saved to; each must report
// failure, and the failed saves must leave the folder as it was.
TEST_F (SliceWavWriter, AStreamThatCannotTakeTheBytesIsReportedAndLeavesNoFile)
{
    std::vector<float> samples (20000, 0.25f);
    const float* p[1] = { samples.data() };

    // A full disk: every byte the writer hands on is refused.
    if (std::FILE* full = std::fopen ("/dev/full", "wb"))
    {
        // Runs only where /dev/full can be opened. The stream still belongs to the caller after
        // the failure, so the test closes it.
        EXPECT_EQ (slicewav::writeWavFile (full, (int) samples.size(), 1, 16, 44100, p), -1);
        std::fclose (full);
    }

    // The atomic save's own refusals: no folder, a folder in the file's place.
    const auto missing = folder.getChildFile ("no-such-folder").getChildFile ("slice.wav");
    juce::String error;
    // The missing parent folder must not be created on the way.
    EXPECT_FALSE (slicewav::writeSliceFile (missing, (int) samples.size(), 1, 44100, p, error));
    EXPECT_TRUE (error.contains ("does not exist")) << error;
    EXPECT_FALSE (missing.exists());

    const auto taken = folder.getChildFile ("taken.wav");
    ASSERT_TRUE (taken.createDirectory());
    // Emptied so that the text checked below can only come from the second refusal.
    error.clear();
    EXPECT_FALSE (slicewav::writeSliceFile (taken, (int) samples.size(), 1, 44100, p, error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_TRUE (taken.isDirectory());
    // Nothing half-written is left behind beside it.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") , 0);
    // Names with a leading dot are hidden and left out of the count above, so temporary files of
    // that kind are looked for separately.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".krm-*"), 0);
}
