// The sound engine fed what a kit file, a host state or the editor may hand it:
// a drum program of any modules with any 16-bit words, any connections, any
// effect in its insert slots, a master section of any effects and words, a
// stream of notes, at any of the sample rates, sent to a running kernel through
// its command proxy as the processor sends a kit. The kernel lives across
// inputs, as it does in a host; every input loads its drum and the master
// section afresh. Beyond memory safety: every output sample is finite and below
// +24 dBFS, and no block takes more than a quarter of a second of the rendering
// thread's processor time (no hang; a wait would be the fuzzer's timeout). With
// KRM_FUZZ_ENGINE_STRICT set, a non-finite sample that reaches the output stage
// (whose last guard silences it) stops the run too.
//
// Input: a rate byte; then per slot of the drum program (and then of the master
// section) a mode byte (default block, some words replaced, every word from the
// input, or every word at one extreme) and what the mode reads; an effect slot
// first picks its effect; then the connections (7 bytes each), the notes (4
// bytes each) and the number of blocks to render.
#include "engine/model/DefaultRecords.h"
#include "engine/model/ModuleTypes.h"
#include "engine/model/ParameterBlocks.h"
#include "engine/model/ProgramLayout.h"
#include "engine/runtime/ConnectionManager.h"
#include "fuzz/FuzzKernel.h"
#include "kernel/AudioKernelProxy.h"
#include "kernel/KRMCommandParser.h"
#include "kernel/KRMDrumNotes.h"
#include "presets/KRMProgramPreset.h"
#include "presets/KRMProjectPreset.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <time.h>

using namespace VELTRUM;

namespace
{
constexpr int kDrum = 0;
constexpr float kLoudest = 15.848932f; // +24 dBFS
constexpr double kLongestBlockSeconds = 0.25;
constexpr int kMaxConnections = 40;
constexpr int kMaxNotes = 24;
constexpr int kMaxWords = 96; // more than the longest block (Mixer20, 85)

const double kRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
const int kEffects[] = { kModuleReverb2, kModuleBypass, kModuleBitCrusher, kModuleChorus, kModuleDelay, kModuleReverb,
                         kModulePlateReverb, kModuleDistortion, kModuleParamEQ, kModuleAnalogDualPhaser,
                         kModuleCompressor, kModuleMDADegrade, kModuleMDAFlanger, kModuleMDARoundPanner,
                         kModuleMDASubBass, kModuleMDALimiter };
const int16_t kExtremes[] = { -32768, -16256, -1, 0, 1, 8128, 16255, 16256, 16257, 32767 };

// How a slot's block is made from the input.
enum BlockMode : uint8_t { kDefaultBlock = 0, kSomeWords = 1, kEveryWord = 2, kOneExtreme = 3, kBlockModes = 4 };

// The drums go to the aux pairs too, so that what a drum makes reaches an output
// without the main pair's clip.
struct Parameters final : ParameterReaderInterface
{
    float getParameter (int id) override
    {
        if (id >= 1735 && id < 1735 + 16)
            return (float) (id - 1735 + 1);
        return id == 2531 ? 1.0f : 0.0f; // the roller stands: pad notes reach their drums
    }
};

double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

struct Rig : krmfuzz::KernelRig
{
    Rig() { attach (parameters); }

    void render()
    {
        // The thread's own time: on a loaded machine the process may wait for a
        // core for longer than a block could ever take.
        const double start = threadSeconds();
        renderBlock();
        KRM_FUZZ_CHECK (threadSeconds() - start < kLongestBlockSeconds);
        for (float x : output)
            KRM_FUZZ_CHECK (std::isfinite (x) && std::fabs (x) < kLoudest);
        // Nobody reads the events here: let them go.
        KernelCommandSlot slot;
        while (kernel->getProxy()->popEvent (slot)) {}
    }

    // Keeps room in the GUI queue for the next block's chunks.
    void makeRoom()
    {
        auto& queue = kernel->getProxy()->guiQueue();
        for (int tries = 0; tries < 64; ++tries)
        {
            const int used = (queue.writeIndex() - queue.readIndex() + queue.capacity()) % queue.capacity();
            if (used < queue.capacity() - 8)
                return;
            render();
        }
    }

    void send (int program, const int16_t* block, int length)
    {
        makeRoom();
        kernel->getProxy()->sendModuleData (getModuleBlockType (block), getModuleBlockLevel (block), program,
                                            getModuleBlockInstance (block), block, 2 * length, false);
    }

    void waitForLife (int state)
    {
        for (int i = 0; i < 64 && kernel->commandParser().programLifeState (kDrum) != state; ++i)
            render();
    }

    Parameters parameters;
};

Rig& rig()
{
    static Rig* r = new Rig(); // never destroyed: the kernel runs threads of its own
    return *r;
}

int16_t word (krmfuzz::InputBytes& in) noexcept
{
    const int low = in.byte();
    return (int16_t) (uint16_t) (low | in.byte() << 8);
}

// What a new drum and a new project hold: the blocks the words of an input
// start from (a drum's analog default patch, the project's mixers at their
// levels and the master level up), so that an input that changes little sounds.
struct DefaultBlocks
{
    std::vector<int16_t> blocks[kProgramSlotCount];

    DefaultBlocks()
    {
        KRMProgramPreset drum;
        drum.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);
        KRMProjectPreset project;
        for (int slot = 0; slot < kProgramSlotCount; ++slot)
        {
            if ((slot < kDrumProgramSlotCount && slot >= kSlotConnections) || slot == kSlotTopFakeDestination)
                continue;
            int length = 0;
            const int16_t* stored = nullptr;
            if (slot < kDrumProgramSlotCount)
                stored = drum.getModuleBlock (slot, length);
            else if ((stored = project.getModuleBlock (slot)) != nullptr)
                length = KRMProjectPreset::getModuleBlockLength (slot);
            std::vector<int16_t>& b = blocks[slot];
            b.assign (kMaxWords, 0);
            if (stored != nullptr && length > 4 && length <= kMaxWords && getModuleBlockType (stored) == getSlotModuleType (slot))
                std::copy (stored, stored + length, b.begin());
            else if (! initModuleBlockByType (b.data(), getSlotModuleType (slot), moduleInstanceOfSlot (slot),
                                              moduleSectionOfSlot (slot)))
                b.clear();
        }
    }
};

const DefaultBlocks& defaults()
{
    static const DefaultBlocks* d = new DefaultBlocks();
    return *d;
}

// The default block of a slot, and its length; false for a slot that is not sent
// (no block, or the connections, fake modules, coordinates and spec).
bool defaultBlock (int slot, std::vector<int16_t>& block, int& length)
{
    block = defaults().blocks[slot];
    if (block.empty())
        return false;
    length = std::min ((int) getModuleBlockLength (block.data()), kMaxWords);
    return length > 4;
}

// The slot's block: its type's default (an effect slot's carrying the effect the
// input picks), then words 4 and up as the input's mode says.
bool makeBlock (int slot, krmfuzz::InputBytes& in, std::vector<int16_t>& block, int& length)
{
    if (! defaultBlock (slot, block, length))
        return false;
    const int type = getSlotModuleType (slot);
    if (type == kModuleEffect)
    {
        initEffectBlock (block.data(), moduleInstanceOfSlot (slot), kEffects[in.byte() % std::size (kEffects)],
                         moduleSectionOfSlot (slot));
        length = std::min ((int) getModuleBlockLength (block.data()), kMaxWords);
    }
    const int mode = in.byte() % kBlockModes;
    if (mode == kSomeWords)
        for (int n = in.byte() % 8; n > 0; --n)
        {
            const int at = 4 + in.byte() % (length - 4);
            block[(size_t) at] = word (in);
        }
    else if (mode == kEveryWord)
        for (int w = 4; w < length; ++w)
            block[(size_t) w] = word (in);
    else if (mode == kOneExtreme)
    {
        const int16_t v = kExtremes[in.byte() % std::size (kExtremes)];
        // An effect slot is switched on and fully wet and keeps the header of the
        // effect it carries: the effect's own words (from word 14) take the value.
        for (int w = type == kModuleEffect ? 14 : 4; w < length; ++w)
            block[(size_t) w] = v;
        if (type == kModuleEffect)
        {
            block[7] = 0;
            block[9] = (int16_t) kModuleFullScale;
        }
    }
    return true;
}

void loadDrum (Rig& r, krmfuzz::InputBytes& in)
{
    auto& proxy = *r.kernel->getProxy();
    proxy.sendProgramStop (kDrum + 1);
    r.waitForLife (KRMCommandParser::kLifeWaitLoaded);

    std::vector<int16_t> block;
    int length = 0;
    int16_t playMode = 0;
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
        if (makeBlock (slot, in, block, length))
        {
            r.send (kDrum + 1, block.data(), length);
            if (slot == kSlotProgramHeader)
                playMode = block[4];
        }

    const int count = in.byte() % (kMaxConnections + 1);
    std::vector<ModuleConnection> connections ((size_t) count);
    for (auto& c : connections)
    {
        const int source = in.byte() % kDrumProgramSlotCount;
        const int output = in.byte() % std::max (1, getModuleOutputCount (getSlotModuleType (source)));
        const int destination = in.byte() % kDrumProgramSlotCount;
        const int input = in.byte() % std::max (1, slotInputCount (destination));
        const int flags = in.byte();
        c.pack (flags & 7, source, output, (flags >> 5) & 7, destination, input, word (in), 0, (flags >> 3) & 3, 0);
    }
    std::vector<int16_t> words ((size_t) (3 + kConnectionRecordWords * count), 0);
    words[0] = (int16_t) (kSectionProgram | 1 << 8);
    words[1] = (int16_t) (kModuleConnections << 8);
    words[2] = (int16_t) words.size();
    packConnectionRecords (connections.data(), count, words.data() + 3);
    r.send (kDrum + 1, words.data(), (int) words.size());
    r.render();
    // The module-data command keeps word 4 of the header it overwrites: the play mode.
    if (int16_t* header = r.kernel->drumProgram (kDrum).manager().getSlotBlock (kSlotProgramHeader))
        header[4] = playMode;

    proxy.sendProgramStart (kDrum + 1);
    r.waitForLife (KRMCommandParser::kLifeRunning);
}

void loadMasterSection (Rig& r, krmfuzz::InputBytes& in)
{
    std::vector<int16_t> block;
    int length = 0;
    for (int slot = kFirstTopSectionSlot; slot < kProgramSlotCount; ++slot)
        if (makeBlock (slot, in, block, length))
            r.send (0, block.data(), length);
    r.render();
}

void play (Rig& r, krmfuzz::InputBytes& in)
{
    struct Note { int block; int status; int data1; int data2; bool host; };
    std::vector<Note> notes ((size_t) (in.byte() % (kMaxNotes + 1)));
    for (auto& n : notes)
    {
        n.block = in.byte() % 128;
        const int kind = in.byte();
        n.host = (kind & 0x80) != 0;
        n.status = n.host ? (0x80 | (kind & 0x7F)) : ((kind & 1) != 0 ? 0x90 : 0x80);
        n.data1 = n.host ? (in.byte() & 0x7F) : drumnotes::noteOfDrum (kDrum) + (in.byte() % 3 == 0 ? 1 : 0);
        n.data2 = in.byte() & 0x7F;
    }
    auto& proxy = *r.kernel->getProxy();
    const int blocks = 16 + in.byte() % 112;
    for (int b = 0; b < blocks; ++b)
    {
        for (const Note& n : notes)
            if (n.block == b)
                n.host ? proxy.sendHostMidiToKernel (n.status, n.data1, n.data2)
                       : proxy.sendPadMidiToKernel (n.status, n.data1, n.data2);
        r.render();
    }
}

//==============================================================================
// Seeds: the bytes that pick each slot's block, written the way the reader reads them.
struct SeedWriter
{
    std::vector<uint8_t> bytes;

    void rate (int index) { bytes.push_back ((uint8_t) index); }
    void word (int16_t v)
    {
        bytes.push_back ((uint8_t) (v & 0xFF));
        bytes.push_back ((uint8_t) ((uint16_t) v >> 8));
    }
    // Every slot of a range at its default, or with every word at kExtremes[extreme]
    // (-1: none); an effect slot carries `effect` (an index of kEffects), its words
    // at kExtremes[effectExtreme].
    void blocks (int first, int end, int effect, int extreme, int effectExtreme)
    {
        std::vector<int16_t> block;
        int length = 0;
        for (int slot = first; slot < end; ++slot)
        {
            if (! defaultBlock (slot, block, length))
                continue;
            const bool isEffect = getSlotModuleType (slot) == kModuleEffect;
            if (isEffect)
                bytes.push_back ((uint8_t) effect);
            const int e = isEffect ? effectExtreme : extreme;
            if (e >= 0)
            {
                bytes.push_back (kOneExtreme);
                bytes.push_back ((uint8_t) e);
            }
            else
                bytes.push_back (kDefaultBlock);
        }
    }
    void connection (int source, int output, int destination, int input, int16_t amount, int mode)
    {
        const int tag = getModuleOutputKind (getSlotModuleType (source), output);
        for (int b : { source, output, destination, input, tag | mode << 3 })
            bytes.push_back ((uint8_t) b);
        word (amount);
    }
    // Hits of the drum, struck every 16 blocks and let go 4 blocks later.
    void hits (int count)
    {
        bytes.push_back ((uint8_t) (2 * count));
        for (int i = 0; i < count; ++i)
            for (int b : { 16 * i, 1, 1, 110, 16 * i + 4, 0, 1, 0 })
                bytes.push_back ((uint8_t) b);
        bytes.push_back (96); // 112 blocks
    }
};

void writeSeeds (const juce::File& folder)
{
    struct Link { int source, output, destination, input, mode; };
    // Keyboard -> oscillator -> filter -> VCA, an envelope on the VCA.
    const std::vector<Link> analog = { { 0, 1, 1, 0, 1 }, { 1, 0, 10, 0, 1 }, { 0, 0, 14, 0, 1 },
                                       { 10, 0, 20, 0, 1 }, { 14, 0, 20, 1, 0 } };
    // The oscillator strikes both strings and the spring-mass model; they meet in a
    // mini-mixer, go through the frequency shifter (its shift from an LFO) into the
    // second string and the ring modulator, and reach the VCA.
    const std::vector<Link> physical = { { 0, 1, 1, 0, 1 }, { 1, 0, 42, 0, 1 }, { 1, 0, 44, 0, 1 },
                                         { 42, 0, 24, 0, 1 }, { 44, 0, 24, 1, 1 }, { 24, 0, 30, 0, 1 },
                                         { 22, 0, 30, 1, 1 }, { 30, 2, 43, 0, 1 }, { 43, 0, 28, 1, 1 },
                                         { 28, 0, 20, 0, 1 }, { 0, 0, 14, 0, 1 }, { 14, 0, 20, 1, 0 } };
    auto seed = [&] (const std::string& name, int rate, const std::vector<Link>& links, int effect, int extreme,
                     int effectExtreme) {
        SeedWriter s;
        s.rate (rate);
        s.blocks (0, kDrumProgramSlotCount, effect, extreme, effectExtreme);
        s.bytes.push_back ((uint8_t) links.size());
        for (const Link& l : links)
            s.connection (l.source, l.output, l.destination, l.input, 16256, l.mode);
        s.blocks (kFirstTopSectionSlot, kProgramSlotCount, effect, extreme, effectExtreme);
        s.hits (6);
        krmfuzz::writeSeed (folder, name.c_str(), s.bytes);
    };
    seed ("analog", 0, analog, 1, -1, -1);
    seed ("physical-96k", 3, physical, 6, -1, -1);
    for (int e : { 0, 2, 8, 9 }) // every word at -32768, -1, 16257 or 32767
        seed ("analog-every-word-" + std::to_string (kExtremes[e]), 1, analog, 1, e, e);
    seed ("physical-every-word-32767", 0, physical, 1, 9, 9);
    // Each effect in every slot, its words at the top of the range at 88.2 or
    // 96 kHz (where a length or time scaled by the rate runs furthest) and at the
    // bottom at 44.1, 48 or 192 kHz.
    const int low[] = { 0, 1, 4 };
    for (int e = 0; e < (int) std::size (kEffects); ++e)
    {
        seed ("effect-" + std::to_string (kEffects[e]) + "-top", 2 + e % 2, analog, e, -1, 9);
        seed ("effect-" + std::to_string (kEffects[e]) + "-bottom", low[e % 3], analog, e, -1, 0);
    }
}
} // namespace

KRM_FUZZ_SEEDS (writeSeeds)

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& r = rig();
    krmfuzz::InputBytes in { data, size };
    static double lastRate = 0.0;
    const double rate = kRates[in.byte() % std::size (kRates)];
    if (rate != lastRate)
        r.kernel->setSampleRate (rate);
    lastRate = rate;
    loadDrum (r, in);
    loadMasterSection (r, in);
    const uint64_t silenced = r.kernel->silencedOutputSamples();
    play (r, in);
    // Asked for, the run also stops where a non-finite sample reached the output
    // stage, which silences it: the engine's own fault behind the last guard.
    static const bool strict = std::getenv ("KRM_FUZZ_ENGINE_STRICT") != nullptr;
    if (strict)
        KRM_FUZZ_CHECK (r.kernel->silencedOutputSamples() == silenced);
    return 0;
}
