/*
 * Checks the lowest layer of module handling: the element pools, the instances handed out from
 * them, the signals their ports point at, and the summing of modulation and gate inputs. The pool
 * tests allocate by module type and give elements back, following one free list through
 * exhaustion, reuse and refused releases. One instance test goes on through init, process and
 * destroy. The modulation tests need no pool: they pair an array of connections with a parallel
 * array of source signals and a count per input. Fault tests compare raiseCount with a value taken
 * just before, because the counter outlives a single test.
 */
#include "engine/runtime/KernelFault.h"
#include "engine/runtime/KernelGlobals.h"
#include "engine/runtime/KernelMemory.h"
#include "engine/runtime/ModuleRoutines.h"
#include "engine/runtime/ModuleRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace VELTRUM;

namespace
{
// Ties the pools to a test's scope. Tests that allocate assert ready first, and the destructor
// still runs when that assertion ends the test early.
struct Pools
{
    Pools() { ready = createModulePools (pools); }
    ~Pools() { destroyModulePools (pools); }
    ModulePools pools;
    bool ready = false;
};

// An instance as the dispatch leaves it: all zero except the ports.
bool payloadIsZeroPastPorts (const ModuleHeader* m, int poolClass, int ports)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (m);
    // The ports are taken to sit directly behind the header, so with 8-byte pointers a keyboard
    // with ten ports is checked from sizeof (ModuleHeader) + 80 on.
    const size_t first = sizeof (ModuleHeader) + (size_t) ports * sizeof (Signal*);
    // The payload size serves as an end offset counted from the start of the instance, header
    // included.
    for (size_t i = first; i < (size_t) modulePayloadBytes (poolClass); ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}
} // namespace

TEST (ModulePools, HoldTheTableCapacitiesAndHandOutAlignedElements)
{
    Pools p;
    ASSERT_TRUE (p.ready);
    // Indexed by pool class. Later tests rely on 208 for class 0, which serves the oscillators,
    // and on 200 for class 3, which serves filters and keyboards.
    const int capacities[] = { 208, 64, 211, 200, 36, 4 };
    for (int c = 0; c < kModulePoolCount; ++c)
    {
        EXPECT_EQ (p.pools.pool (c).capacity, capacities[c]);
        EXPECT_EQ (p.pools.pool (c).freeCount, capacities[c]);
    }
    ModuleHeader* envelope = nullptr;
    // One aligned element could owe it to the pool's base alone; several in a row also test the
    // distance between elements.
    for (int i = 0; i < 3; ++i)
    {
        envelope = allocateModuleOfType (p.pools, kModuleEnvelope);
        ASSERT_NE (envelope, nullptr);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (envelope) % 16, 0u) << "class 2 element " << i;
    }
}

TEST (ModulePools, TheOscillatorPoolRefusesThe209thInstanceAndStaysUnchanged)
{
    Pools p;
    ASSERT_TRUE (p.ready);
    std::vector<ModuleHeader*> taken;
    for (int i = 0; i < 208; ++i)
        taken.push_back (allocateModuleOfType (p.pools, kModuleOscillator));
    for (ModuleHeader* m : taken)
        ASSERT_NE (m, nullptr);
    EXPECT_EQ (p.pools.pool (0).freeCount, 0);
    // The sample oscillator draws on the same pool as the oscillator, so it is refused too. A
    // refusal must leave the count at 0 and the head at -1, the mark of an empty list.
    EXPECT_EQ (allocateModuleOfType (p.pools, kModuleSampleOscillator), nullptr);
    EXPECT_EQ (p.pools.pool (0).freeCount, 0);
    EXPECT_EQ (p.pools.pool (0).freeHead, -1);

    // The pool is exhausted here, so the released element is the only free one and the next
    // allocation has to return it.
    releaseModule (p.pools, taken[5]);
    EXPECT_EQ (allocateModuleOfType (p.pools, kModuleOscillator), taken[5]) << "last in, first out";
}

TEST (ModulePools, ReleasingTwiceOrReleasingAStrayPointerChangesNothing)
{
    Pools p;
    ASSERT_TRUE (p.ready);
    ModuleHeader* a = allocateModuleOfType (p.pools, kModuleFilter);
    ModuleHeader* b = allocateModuleOfType (p.pools, kModuleFilter);
    releaseModule (p.pools, a);
    // 200 elements, two taken, one returned: 200 - 2 + 1 = 199.
    EXPECT_EQ (p.pools.pool (3).freeCount, 199);
    // If a second release linked the element again, the list would hand the same memory to two
    // owners.
    releaseModule (p.pools, a);
    EXPECT_EQ (p.pools.pool (3).freeCount, 199);
    // A header on the test's stack belongs to no pool; linking it would put foreign memory into
    // the free list.
    ModuleHeader stray {};
    releaseModule (p.pools, &stray);
    releaseModule (p.pools, nullptr);
    EXPECT_EQ (p.pools.pool (3).freeCount, 199);
    // The list is intact: a comes back first, then the untouched third element.
    EXPECT_EQ (allocateModuleOfType (p.pools, kModuleFilter), a);
    // b was not released, so it must not be handed out while its owner still holds it.
    EXPECT_NE (allocateModuleOfType (p.pools, kModuleFilter), b);
}

TEST (ModulePools, TypesWithoutAPoolCannotBeAllocated)
{
    Pools p;
    ASSERT_TRUE (p.ready);
    for (int type : { (int) kModuleProgramHeader, (int) kModuleConnections, (int) kModuleKRMProgSpec, (int) kModuleFXMixer, 93 })
    {
        EXPECT_EQ (getModulePoolClass (type), kNotPooled) << type;
        EXPECT_EQ (allocateModuleOfType (p.pools, type), nullptr) << type;
    }
}

TEST (ModuleInstances, AFreshInstanceIsZeroWithAudioPortsEmptyAndControlPortsOnTheZeroSignal)
{
    Pools p;
    ASSERT_TRUE (p.ready);
    ModuleHeader* old = allocateModuleOfType (p.pools, kModuleKeyboard);
    // Dirties the element right behind its header, where the ports lie, so that the zero checks
    // below show that allocation clears reused memory.
    std::memset (reinterpret_cast<uint8_t*> (old) + sizeof (ModuleHeader), 0x5A, 200); // a used element
    releaseModule (p.pools, old);

    ModuleHeader* keyboard = allocateModuleOfType (p.pools, kModuleKeyboard);
    // Without getting the same element back, the checks that follow would say nothing about
    // clearing used memory.
    ASSERT_EQ (keyboard, old);
    EXPECT_EQ (getModuleType (*keyboard), kModuleKeyboard);
    EXPECT_EQ (keyboard->globals, nullptr);
    EXPECT_EQ (keyboard->flags, 0u);
    EXPECT_FALSE (keyboard->isInitialised());
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ (getModuleOutput (*keyboard, n), &p.pools.zeroSignal) << n;
    EXPECT_TRUE (payloadIsZeroPastPorts (keyboard, 3, 10));

    ModuleHeader* osc = allocateModuleOfType (p.pools, kModuleOscillator);
    // Audio ports start out null, unlike the keyboard's control ports. An index past the
    // oscillator's two ports answers null as well, so a caller can't tell the two cases apart by
    // the result.
    EXPECT_EQ (getModuleOutput (*osc, 0), nullptr);
    EXPECT_EQ (getModuleOutput (*osc, 1), nullptr);
    EXPECT_EQ (getModuleOutput (*osc, 2), nullptr) << "beyond the ports";

    ModuleHeader* spring = allocateModuleOfType (p.pools, kModuleSpringMass);
    // The spring-mass type keeps its port array at an offset of its own, so code must reach the
    // ports through getModuleOutputs and not assume they follow the header.
    EXPECT_EQ (reinterpret_cast<uint8_t*> (getModuleOutputs (*spring)), reinterpret_cast<uint8_t*> (spring) + kSpringMassPortsOffset);
}

TEST (ModuleInstances, TheLfoAndCVModulatorAlwaysAnswerTheirFirstPort)
{
    Pools p;
    ASSERT_TRUE (p.ready);
    ModuleHeader* lfo = allocateModuleOfType (p.pools, kModuleLfo);
    ControlSignal s;
    getModuleOutputs (*lfo)[0] = &s;
    EXPECT_EQ (getModuleOutput (*lfo, 0), &s);
    ModuleHeader* dsf = allocateModuleOfType (p.pools, kModuleDualStereoFilter);
    // This type has no port array at all, and asking for output 0 must give null instead of
    // reading through the null array.
    EXPECT_EQ (getModuleOutputs (*dsf), nullptr);
    EXPECT_EQ (getModuleOutput (*dsf, 0), nullptr);
}

TEST (ModuleInstances, BaseInitStoresTheFieldsAndDestroyReturnsThePortSignals)
{
    Pools p;
    ASSERT_TRUE (p.ready);
    SignalPools signals;
    signals.reset();
    KernelGlobals globals;
    ModuleValueRecord record {};

    ModuleHeader* osc = allocateModuleOfType (p.pools, kModuleOscillator);
    // The header packs type, voice index and the initialised mark together, so the checks read
    // each one back to show that storing one leaves the others whole.
    initModuleByType (*osc, kModuleOscillator, &record, 7, &globals);
    EXPECT_EQ (osc->globals, &globals);
    EXPECT_EQ (osc->valueRecord, &record);
    EXPECT_EQ (osc->voiceIndex(), 7);
    EXPECT_EQ (getModuleType (*osc), kModuleOscillator);
    EXPECT_TRUE (osc->isInitialised());

    Signal* out = signals.allocateSignalBlock();
    getModuleOutputs (*osc)[0] = out;
    fillSignal (*out, 0.7f);
    // Processing without inputs must still clear the connected output: all 32 values go from 0.7
    // to 0.
    processModuleByType (*osc, ModuleInputs());
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ (out->values[i], 0.0f) << "an output nobody wrote must not replay its last block";

    destroyModule (*osc, p.pools, signals);
    // The one block taken after reset is back, so the count is full again; the port is emptied
    // too, so that it can't point at a block someone else may get next.
    EXPECT_EQ (signals.audioFreeCount(), SignalPools::kAudioCount);
    EXPECT_EQ (getModuleOutput (*osc, 0), nullptr);
    // Only the type survives in the packed word; voice index 7 and the initialised mark are gone.
    EXPECT_EQ (osc->packed, (uint32_t) kModuleOscillator << ModuleHeader::kTypeShift);
}

TEST (Signals, FillSignalWritesTheValuesItsRateCodeHolds)
{
    Pools p;
    AudioSignal audio;
    ControlSignal control;
    Signal& zero = p.pools.zeroSignal;
    fillSignal (audio, 1.0f);
    fillSignal (control, 2.0f);
    fillSignal (zero, 3.0f);
    // The last index written shows the length for each rate: 32 values for audio, 4 for control,
    // and a single one for the zero signal, whose storage[1] stays 0.
    EXPECT_EQ (audio.values[31], 1.0f);
    EXPECT_EQ (control.values[3], 2.0f);
    EXPECT_EQ (p.pools.zeroSignal.storage[0], 3.0f);
    EXPECT_EQ (p.pools.zeroSignal.storage[1], 0.0f);

    const uint32_t before = KernelFault::raiseCount();
    // Puts 3 into the rate field and leaves the other flags alone. fillSignal has no length for
    // that code, so it raises a fault and writes nothing: the value stays 2.
    control.flags = (control.flags & ~Signal::kRateMask) | (3u << Signal::kRateShift);
    fillSignal (control, 9.0f);
    EXPECT_EQ (KernelFault::raiseCount(), before + 1);
    EXPECT_EQ (KernelFault::lastCode(), 4660);
    EXPECT_EQ (KernelFault::lastSubCode(), 9029);
    EXPECT_EQ (control.values[0], 2.0f);
}

//==============================================================================
namespace
{
// Builds a connection that differs only in source, amount and mode. An amount of 16256 scales by
// 1, 8128 by 0.5, and a negative amount inverts the sign.
ModuleConnection connection (int sourceSlot, int sourceOutput, int amount, int mode)
{
    ModuleConnection c;
    c.pack (1, sourceSlot, sourceOutput, 0, 1, 0, amount, 0, mode, 0);
    return c;
}
} // namespace

TEST (ModulationInputs, AnAudioRampAtFullAmountInModeOneGivesItsQuarterMeans)
{
    AudioSignal ramp;
    for (int i = 0; i < 32; ++i)
        ramp.values[i] = (float) i;
    const ModuleConnection c = connection (2, 0, 16256, 1);
    Signal* sources[] = { &ramp };
    const int32_t counts[] = { 1 };
    ModuleInputs in { &c, sources, counts };
    ModuleHeader module {};
    float acc[1][4];
    EXPECT_EQ (sumModulationInputs (module, in, 1, acc), 1);
    // Each quarter is the mean of eight samples: 0 to 7 add up to 28, and 28 / 8 = 3.5. Mode 1
    // adds no bias.
    EXPECT_FLOAT_EQ (acc[0][0], 3.5f);
    EXPECT_FLOAT_EQ (acc[0][1], 11.5f);
    EXPECT_FLOAT_EQ (acc[0][2], 19.5f);
    EXPECT_FLOAT_EQ (acc[0][3], 27.5f);
}

TEST (ModulationInputs, ModesBiasAndInputGroupsCombineAsWritten)
{
    // Input 0: a control source 0.25 at half amount in mode 0 (bias 0.5 added)
    // and the same source in mode 2 (1 - v - bias). Input 1: nothing. Input 2:
    // the same source at -1.0 in mode 1.
    ControlSignal s;
    fillSignal (s, 0.25f);
    const ModuleConnection c[] = { connection (2, 0, 8128, 0), connection (2, 0, 8128, 2), connection (2, 0, -16256, 1) };
    Signal* sources[] = { &s, &s, &s };
    // The counts cut the flat connection list into groups: input 0 takes the first two, input 1
    // none, input 2 the third. The return value is the number of connections consumed.
    const int32_t counts[] = { 2, 0, 1 };
    ModuleInputs in { c, sources, counts };
    ModuleHeader module {};
    float acc[3][4];
    EXPECT_EQ (sumModulationInputs (module, in, 3, acc), 3);
    for (int q = 0; q < 4; ++q)
    {
        // Mode 0 gives (0.25 + 0.5) * 0.5 = 0.375 and mode 2 gives (1 - 0.25 - 0.5) * 0.5 = 0.125,
        // together 0.5.
        EXPECT_FLOAT_EQ (acc[0][q], 0.75f * 0.5f + 0.25f * 0.5f);
        // acc is not initialised by the test, so an input without connections must be written as 0
        // and not skipped.
        EXPECT_FLOAT_EQ (acc[1][q], 0.0f);
        EXPECT_FLOAT_EQ (acc[2][q], -0.25f);
    }
}

TEST (ModulationInputs, AVoiceModuleReadingProgInputsPressureAddsItsVoicesPressure)
{
    KernelGlobals globals;
    globals.mVoicePressure[3] = 0.2f;
    ModuleValueRecord record {};
    setRecordSection (record.mHeader, kSectionVoice);
    ModuleHeader module {};
    initModuleBase (module, &record, 3, kModuleEnvelope, &globals);

    ControlSignal s;
    fillSignal (s, -0.5f);
    const ModuleConnection c = connection (47, 1, 16256, 0);
    Signal* sources[] = { &s };
    const int32_t counts[] = { 1 };
    float acc[1][4];
    sumModulationInputs (module, ModuleInputs { &c, sources, counts }, 1, acc);
    // v = -0.5 + (0.5 + 0.2), then bias 0.5 again.
    EXPECT_FLOAT_EQ (acc[0][0], 0.7f);

    // The module holds a pointer to the record, so the changed section counts at the next call.
    // Without the voice's pressure only -0.5 + 0.5 = 0 remains.
    setRecordSection (record.mHeader, kSectionProgram);
    sumModulationInputs (module, ModuleInputs { &c, sources, counts }, 1, acc);
    EXPECT_FLOAT_EQ (acc[0][0], 0.0f);
}

// Audio sources whose quarter sums round at every add, with offsets, in every
// mode, beside control sources: the sums keep their recorded bytes, so neither
// the order of a quarter's adds nor of the connections' terms has moved.
TEST (ModulationInputs, RoundingSumsKeepTheirRecordedBytes)
{
    AudioSignal audio[3];
    ControlSignal control;
    for (int k = 0; k < 3; ++k)
    {
        // The factor jumps between 1 and about 4001 within five samples, so small terms lose low
        // bits against large ones and the result depends on the order of the adds.
        for (int i = 0; i < 32; ++i)
            audio[k].values[i] = std::sin ((float) (i * (k + 3)) * 0.37f) * (1.0f + 1e3f * (float) (i % 5));
        audio[k].offset = 0.1f * (float) (k + 1);
    }
    for (int q = 0; q < 4; ++q)
        control.values[q] = 0.3f - 0.17f * (float) q;
    const ModuleConnection c[] = { connection (2, 0, 16256, 0), connection (3, 0, -9000, 2), connection (4, 0, 5000, 1),
                                   connection (5, 0, 12000, 2), connection (2, 0, 777, 0), connection (3, 0, 16256, 1) };
    Signal* sources[] = { &audio[0], &audio[1], &audio[2], &control, &control, &audio[2] };
    const int32_t counts[] = { 3, 1, 2 };
    ModuleHeader module {};
    float acc[3][4];
    EXPECT_EQ (sumModulationInputs (module, ModuleInputs { c, sources, counts }, 3, acc), 6);
    // Hashes the 48 bytes of the twelve sums, so a change in the last bit of one of them shows,
    // which a float comparison with tolerance would let pass.
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*> (acc);
    for (size_t i = 0; i < sizeof (acc); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    EXPECT_NE (acc[0][0], 0.0f);
    EXPECT_EQ (hash, 0xaad46c96c563f781ull) << "0x" << std::hex << hash;
}

TEST (GateDetection, ASignalGoingUpHoldingAndFallingGivesOpenedNothingClosed)
{
    // The previous gate state lives in the module, so one module must serve the whole sequence:
    // the second 0.3 gives 0 only because the first was remembered.
    ModuleHeader module {};
    ControlSignal s;
    Signal* list[] = { &s };
    const float steps[] = { 0.0f, 0.3f, 0.3f, 0.0f };
    const int expected[] = { 0, 1, 0, 2 };
    for (int i = 0; i < 4; ++i)
    {
        fillSignal (s, steps[i]);
        EXPECT_EQ (detectGate (module, list, 1), expected[i]) << i;
    }
}

TEST (GateDetection, TwoGatesReportEveryEdgeOfAnyAndAll)
{
    ModuleHeader module {};
    ControlSignal a, b;
    Signal* list[] = { &a, &b };
    fillSignal (a, 1.0f);
    EXPECT_EQ (detectGate (module, list, 2), 1) << "any became true";
    fillSignal (b, 1.0f);
    EXPECT_EQ (detectGate (module, list, 2), 1) << "all became true";
    // With b still up, any stays true and only all falls, which is enough to report 2.
    fillSignal (a, 0.0f);
    EXPECT_EQ (detectGate (module, list, 2), 2) << "all became false";

    const uint32_t before = KernelFault::raiseCount();
    // A null entry raises a fault and the call answers 0, so no edge is reported.
    Signal* missing[] = { &a, nullptr };
    EXPECT_EQ (detectGate (module, missing, 2), 0);
    EXPECT_EQ (KernelFault::raiseCount(), before + 1);
    EXPECT_EQ (KernelFault::lastCode(), 22);
    EXPECT_EQ (KernelFault::lastSubCode(), 14);
}
