// Sample files through the loader's decoding: every input is written to a
// file (".wav" or ".aiff" by its first byte; the loader reads regular files
// only) and handed to the running loader thread as a drum sample. A refused file leaves its slot
// empty; a loaded one keeps the loader's channel and length limits, has every
// channel as long as it claims and holds only finite samples.
#include "fuzz/FuzzSupport.h"
#include "engine/samples/SampleLoader.h"
#include "tests/support/SampleFiles.h"

#include <cmath>

using namespace VELTRUM;
using namespace krmtest;

namespace
{
struct Listener final : SampleLoaderListener
{
    juce::WaitableEvent done;
    std::atomic<bool> loaded { false };
    void sampleLoaded() override { loaded = true; done.signal(); }
    void sampleFailed() override { loaded = false; done.signal(); }
};

// The first byte picks the file's kind: even ".wav", odd ".aiff".
juce::MemoryBlock withKind (uint8_t kind, juce::MemoryBlock bytes)
{
    bytes.insert (&kind, 1, 0);
    return bytes;
}

void writeSeeds (const juce::File& folder)
{
    const SampleEncoding encodings[] = { SampleEncoding::int16, SampleEncoding::int24, SampleEncoding::int32,
                                         SampleEncoding::float32 };
    for (auto e : encodings)
    {
        SampleFileContent stereo;
        stereo.encoding = e;
        stereo.rate = e == SampleEncoding::int24 ? 48000.0 : 44100.0;
        stereo.samples = { tone (300, 1000.0, stereo.rate, 0.5f), tone (300, 500.0, stereo.rate, -0.25f) };
        const auto name = juce::String (bitsOf (e));
        krmfuzz::writeSeed (folder, "stereo-" + name + ".wav", withKind (0, wavBytes (stereo)));
        krmfuzz::writeSeed (folder, "stereo-" + name + ".aiff", withKind (1, aiffBytes (stereo)));
    }
    SampleFileContent mono;
    mono.rate = 22050.0;
    mono.samples = { tone (200, 440.0, mono.rate, 0.9f) };
    krmfuzz::writeSeed (folder, "mono-22k.wav", withKind (0, wavBytes (mono)));
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static std::atomic<float> engineRate { 44100.0f };
    static KRMSampleLoader loader (engineRate);
    static Listener listener;

    if (size < 1)
        return 0;
    static const juce::File wav = krmfuzz::scratchFile ("input.wav"), aiff = krmfuzz::scratchFile ("input.aiff");
    const auto& file = (data[0] & 1) == 0 ? wav : aiff;
    if (! file.replaceWithData (data + 1, size - 1))
        return 0;

    listener.done.reset();
    KRM_FUZZ_CHECK (loader.enqueue (new juce::FileInputStream (file), &listener, 3, 1, 2, 4));
    loader.notify(); // the loader polls; here it need not wait for its next look
    KRM_FUZZ_CHECK (listener.done.wait (20000));

    const auto& slot = loader.slot (3, 1, 2, 4);
    loader.beginRead();
    const SampleData* sample = slot.data();
    if (! listener.loaded)
    {
        KRM_FUZZ_CHECK (sample == nullptr);
    }
    else
    {
        KRM_FUZZ_CHECK (sample != nullptr);
        KRM_FUZZ_CHECK (sample->channels >= 1 && sample->channels <= KRMSampleLoader::kMaxChannels);
        KRM_FUZZ_CHECK (sample->frames >= 0 && sample->frames <= KRMSampleLoader::kMaxFrames);
        KRM_FUZZ_CHECK ((int) sample->data.size() == sample->channels);
        for (const auto& channel : sample->data)
        {
            KRM_FUZZ_CHECK ((int) channel.size() >= sample->frames);
            for (int i = 0; i < sample->frames; ++i)
                KRM_FUZZ_CHECK (std::isfinite (channel[(size_t) i]) && std::fabs (channel[(size_t) i]) <= 1.0f);
        }
    }
    loader.endRead();
    return 0;
}
