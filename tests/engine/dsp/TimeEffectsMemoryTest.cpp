// Four instances of each time-based effect at once, placed as the slots that
// offer them place them (the top program for returns and master effects, drum
// programs for inserts): each owns its delay memory. Sound goes through one
// instance only; the other three must stay silent, and no two
// instances' memory may overlap.
#include "engine/dsp/Chorus.h"
#include "engine/dsp/Delay.h"
#include "engine/dsp/PlateReverb.h"
#include "engine/dsp/Reverb.h"
#include "engine/dsp/Reverb2.h"

#include "support/EffectRig.h"

#include <gtest/gtest.h>

#include <utility>

using namespace VELTRUM;
using namespace fxtest;

namespace
{
using Range = std::pair<const float*, const float*>;

void addEntry (std::vector<Range>& out, const LongBufferTable& table, const LongBufferHandle& h)
{
    ASSERT_GE (h.entry, 0);
    const LongBufferEntry& e = table.entry (h.entry);
    out.push_back ({ e.buffer, e.buffer + e.length });
    out.push_back ({ h.input, h.input + 32 });
    out.push_back ({ h.output, h.output + 64 });
}

// Every float range an instance writes its delay lines through.
std::vector<Range> memoryOf (Effect& e, const LongBufferTable& table)
{
    std::vector<Range> r;
    switch (e.type)
    {
        case kModuleChorus:
            for (const auto& h : reinterpret_cast<ChorusModule&> (*e.module).lines)
                addEntry (r, table, h);
            break;
        case kModuleDelay:
            for (const auto& h : reinterpret_cast<DelayModule&> (*e.module).lines)
                addEntry (r, table, h);
            break;
        case kModuleReverb:
            for (const auto& h : reinterpret_cast<ReverbModule&> (*e.module).stages)
                addEntry (r, table, h);
            break;
        case kModuleReverb2:
        {
            auto& m = reinterpret_cast<Reverb2Module&> (*e.module);
            for (const auto& line : m.lines)
                r.push_back ({ line.ring, line.ring + line.blocks * DelayBlockPool::kBlockFloats });
            for (const auto& line : m.combs)
                r.push_back ({ line.ring, line.ring + line.blocks * DelayBlockPool::kBlockFloats });
            r.push_back ({ m.predelay.ring, m.predelay.ring + m.predelay.blocks * DelayBlockPool::kBlockFloats });
            break;
        }
        case kModulePlateReverb:
        {
            const auto* m = reinterpret_cast<const float*> (e.module);
            r.push_back ({ m, m + sizeof (PlateReverbModule) / sizeof (float) });
            break;
        }
        default:
            break;
    }
    return r;
}

// What the kernel's memories have handed out: long-buffer entries and delay blocks.
int memoryInUse (const EffectRig& rig)
{
    int n = 0;
    for (int i = 0; i < LongBufferTable::kEntryCount; ++i)
        n += rig.table->entry (i).length != 0 ? 1 : 0;
    for (int b = 0; b < DelayBlockPool::kBlockCount - 1; ++b)
        n += rig.blocks->mapEntry (b) == -1 ? 1 : 0;
    return n;
}

bool overlaps (const Range& a, const Range& b) { return a.first < b.second && b.first < a.second; }

struct Placement
{
    int type;
    int programs[4];
};
} // namespace

TEST (TimeEffects, fourInstancesOfEachOwnTheirMemory)
{
    const Placement placements[] = {
        { kModuleChorus, { 1, 2, 3, 4 } },       // drum inserts only
        { kModuleDelay, { 0, 0, 1, 2 } },        // two returns and two drum inserts
        { kModuleReverb2, { 0, 0, 0, 0 } },      // two returns and two master effects
        { kModulePlateReverb, { 0, 0, 0, 0 } },
        { kModuleReverb, { 0, 0, 5, 6 } },       // offered by no slot; hosted or as a module
    };
    for (const Placement& p : placements)
    {
        EffectRig rig;
        ASSERT_TRUE (rig.ready);
        const int classInUse = rig.pools.inUse (getModulePoolClass (p.type));
        Effect* four[4];
        for (int k = 0; k < 4; ++k)
        {
            four[k] = &rig.add (p.type, p.programs[k], [&] (ValueRecordRef v) { typicalSettings (p.type, v); });
            ASSERT_NE (four[k]->module, nullptr) << "type " << p.type << ", instance " << k;
        }

        std::vector<std::vector<Range>> memory;
        for (Effect* e : four)
            memory.push_back (memoryOf (*e, *rig.table));
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                for (const Range& x : memory[(size_t) a])
                    for (const Range& y : memory[(size_t) b])
                        ASSERT_FALSE (overlaps (x, y)) << "type " << p.type << ": instances " << a << " and " << b;

        // Long enough for the Delay's warm-up and the reverbs' tails to reach the outputs.
        const std::vector<float> loud = sine (32, 1.0f / 32.0f, 0.8f), silent (32, 0.0f);
        float peaks[4] = {};
        for (int b = 0; b < 3400; ++b)
        {
            for (int k = 0; k < 4; ++k)
                if (four[k]->module != nullptr)
                    processHostedEffect (*four[k]->module, EffectInputs { k == 0 ? loud.data() : silent.data(),
                                                                          k == 0 ? loud.data() : silent.data() },
                                         EffectInputGains {}, 0);
            rig.table->transferBlock();
            for (int k = 0; k < 4; ++k)
                for (int j = 0; j < 32; ++j)
                    peaks[k] = std::max (peaks[k], std::fabs (four[k]->left()[j]) + std::fabs (four[k]->right()[j]));
        }
        EXPECT_GT (peaks[0], 1e-3f) << "type " << p.type << ": the fed instance sounds";
        for (int k = 1; k < 4; ++k)
            // Below -120 dB: what is left is the Delay's anti-denormal offset and the plate's noise floor.
            EXPECT_LT (peaks[k], 1e-6f) << "type " << p.type << ": instance " << k << " heard another's line";

        // Removed, they give every entry, block and pool element back.
        for (Effect* e : four)
            rig.remove (*e);
        EXPECT_EQ (memoryInUse (rig), 0) << "type " << p.type;
        EXPECT_EQ (rig.pools.inUse (getModulePoolClass (p.type)), classInUse) << "type " << p.type;
    }
}
