// The analog start-up kit playing every drum on every step, rendered through
// the kernel at 44.1 and 96 kHz: the output must be exactly the bytes recorded
// for this kit. The voices' and filters' code is rewritten for speed again and
// again; such a rewrite must not move one bit of what the kit sounds like. A
// change that means to change the sound records new figures here, and says so.
// The voices' filters run side by side in vector lanes: every vector path the
// machine has, and the one-lane reference, must give the same bytes.
#include "KitLoader.h"
#include "engine/dsp/VectorPath.h"
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace VELTRUM;

namespace
{
// FNV-1a over the bytes of every output channel of every block.
struct OutputHash
{
    uint64_t value = 1469598103934665603ull;
    void add (const std::vector<float>& block)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (block.data());
        for (size_t i = 0; i < block.size() * sizeof (float); ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
};
} // namespace

TEST (AnalogKitRender, EveryDrumOnEveryStepRendersTheRecordedBytesAtEachRate)
{
    struct Case { double rate; uint64_t hash; };
    // Recorded again when the factory kits took the drum order of the General
    // MIDI import map: the same drums, summed in another order. And again when
    // the mixer let a silent input take its level at once: the kit's levels,
    // which arrive after the mixer has started, no longer glide in under the
    // first hits.
    const Case cases[] = { { 44100.0, 0xc5ee8c6fbac4e00full }, { 96000.0, 0x099e7c9fd2459e5eull } };
    const VectorPath chosen = vectorPath();
    std::vector<VectorPath> paths { VectorPath::kScalar, VectorPath::kSse2 };
    if (processorHasAvx2())
        paths.push_back (VectorPath::kAvx2);
    for (const VectorPath path : paths)
    {
        for (const auto& c : cases)
        {
            useVectorPath (path);
            SCOPED_TRACE ("vector path " + std::to_string ((int) path));
            test::KitLoader loader ("analog-kit-render");
            ASSERT_TRUE (loader.ready());
            loader.wired.kernel->setSampleRate (c.rate);
            const auto problem = loader.loadAnalogKit();
            ASSERT_TRUE (problem.empty()) << problem;
            loader.playEveryStep();

            // Two seconds: every drum's hits, the choked hats and the returns' tails.
            const int blocks = (int) (2.0 * c.rate / 32.0);
            OutputHash hash;
            double energy = 0.0;
            bool finite = true;
            // The test double keeps every value the kernel reports (the sequencer's
            // step position among them): its room is made first, off the count.
            loader.wired.processor.reports.reserve (1024);
            krmtest::RealtimeScope scope;
            for (int b = 0; b < blocks; ++b)
            {
                loader.render (1);
                hash.add (loader.wired.output);
                for (int i = 0; i < 64; ++i)
                {
                    const float v = loader.wired.output[(size_t) i];
                    finite = finite && std::isfinite (v);
                    energy += (double) v * v;
                }
            }
            EXPECT_REALTIME_SAFE (scope);
            ASSERT_TRUE (finite) << c.rate;
            // The kit is heard (an RMS over -30 dB on the main pair), or equal bytes would prove nothing.
            EXPECT_GT (std::sqrt (energy / (64.0 * blocks)), 0.03) << c.rate;
            EXPECT_EQ (hash.value, c.hash) << c.rate << " Hz: 0x" << std::hex << hash.value;
        }
    }
    useVectorPath (chosen);
}
