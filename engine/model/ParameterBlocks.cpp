/*
 * Defines the layout of module parameter blocks, which are runs of 16-bit words with a three-word
 * header, and converts stored blocks of earlier versions to the current layout. Two tables
 * computed at compile time drive it: block length and region capacity per module type, and the
 * region offsets of a program image, summed from those capacities. Initialisation picks a default
 * writer by type, while an upgrade reads the stored block through a bounds-checked view and writes
 * into the caller's destination. Several upgrade branches write only some words, so the
 * destination needs sensible contents beforehand. Word names sit in a separate table, built on
 * first use, whose order must follow the word positions.
 */
#include "engine/model/ParameterBlocks.h"

#include "engine/model/ModuleDefaultRecords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace VELTRUM
{

namespace
{
// Both sizes count 16-bit words, not bytes. The length is what a block's header states, and the
// capacity is the room its region takes in a program image, so an Oscillator block uses 23 of its
// 52 words.
struct TypeSizes
{
    int length;
    int capacity;
};

// Types not assigned here stay at { 0, 0 }, which the lookups report as no block. The types with a
// length but zero capacity are the hosted effects: they have a block layout but take no room of
// their own in the image.
constexpr std::array<TypeSizes, kModuleTypeTableSize> makeSizes()
{
    std::array<TypeSizes, kModuleTypeTableSize> s {};
    s[kModuleKeyTrigg] = { 6, 12 };
    s[kModuleKeyboard] = { 40, 40 };
    s[kModuleOscillator] = { 23, 52 };
    s[kModuleFilter] = { 18, 40 };
    s[kModuleDualStereoFilter] = { 21, 48 };
    s[kModuleEnvelope] = { 20, 36 };
    s[kModuleVca] = { 10, 24 };
    s[kModuleLfo] = { 19, 32 };
    s[kModuleMiniMixer] = { 12, 20 };
    s[kModuleReverb2] = { 12, 0 };
    s[kModuleRingMod] = { 18, 18 }; // the region holds the whole 18-word block
    s[kModuleBodShift] = { 12, 16 };
    s[kModuleBypass] = { 7, 0 };
    s[kModuleBitCrusher] = { 12, 0 };
    s[kModuleChorus] = { 16, 0 };
    s[kModuleDelay] = { 21, 0 };
    s[kModuleReverb] = { 16, 0 };
    s[kModulePlateReverb] = { 15, 0 };
    s[kModuleDistortion] = { 18, 0 };
    s[kModuleMixer20] = { 85, 172 };
    s[kModuleParamEQ] = { 24, 0 };
    s[kModuleAnalogDualPhaser] = { 30, 0 };
    s[kModuleProgramHeader] = { 27, 28 };
    s[kModuleProgInputs] = { 8, 12 };
    s[kModuleEffect] = { 40, 72 };
    // The length covers the header alone, as for FloatingCoords below; the 332 words of capacity
    // are the room reserved for what follows it.
    s[kModuleConnections] = { 3, 332 };
    s[kModuleGlobalKernelLevels] = { 7, 16 };
    s[kModuleFakeSource] = { 7, 8 };
    s[kModuleSampleServerSettings] = { 10, 20 };
    s[kModuleFakeDestination] = { 7, 8 };
    s[kModuleCompressor] = { 14, 0 };
    s[kModuleGlobalKernelSettings] = { 10, 20 };
    s[kModuleFloatingCoords] = { 3, kFloatingCoordsCapacity }; // room for 20 records
    s[kModuleCVModulator] = { 10, 16 };
    s[kModuleStereoFilter] = { 14, 20 };
    s[kModuleSampleOscillator] = { 15, 28 };
    s[kModuleKarplusStrong] = { 11, 16 };
    s[kModuleSpringMass] = { 32, 60 };
    s[kModuleKRMProgSpec] = { 340, 340 }; // the region holds the whole 340-word block
    s[kModuleKRMTopSpec] = { 25, 26 }; // the region holds the whole 25-word block
    s[kModuleBeatRepeater] = { 12, 20 };
    s[kModuleMDADegrade] = { 13, 0 };
    s[kModuleMDAFlanger] = { 11, 0 };
    s[kModuleMDARoundPanner] = { 9, 0 };
    s[kModuleMDASubBass] = { 11, 0 };
    s[kModuleMDALimiter] = { 12, 0 };
    return s;
}

// Evaluated at compile time, so the offsets and the static_asserts below can depend on it.
// Changing any capacity of a type used in the image moves every later region.
constexpr auto kSizes = makeSizes();

// Running sum of capacities in slot order. The Keyboard takes 40 words, so slot 1 starts at 40;
// each Oscillator takes 52, so slot 2 starts at 92 and the first Filter, slot 10, at 40 + 9 * 52 =
// 508. The extra last entry holds the total, not a region.
constexpr std::array<int, kProgramSlotCount + 1> makeOffsets()
{
    std::array<int, kProgramSlotCount + 1> o {};
    int at = 0;
    // Slots from kDrumProgramSlotCount up have no region and keep this -1; the loop further down
    // overwrites the entries below that count.
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        o[(size_t) slot] = -1;
    // Slot types in order for 0-54 (as the layout gives them).
    const int types[kDrumProgramSlotCount] = {
        kModuleKeyboard,
        kModuleOscillator, kModuleOscillator, kModuleOscillator, kModuleOscillator, kModuleOscillator,
        kModuleOscillator, kModuleOscillator, kModuleOscillator, kModuleOscillator,
        kModuleFilter, kModuleFilter, kModuleFilter, kModuleFilter,
        kModuleEnvelope, kModuleEnvelope, kModuleEnvelope, kModuleEnvelope, kModuleEnvelope, kModuleEnvelope,
        kModuleVca, kModuleVca, kModuleLfo, kModuleLfo,
        kModuleMiniMixer, kModuleMiniMixer, kModuleMiniMixer, kModuleMiniMixer,
        kModuleRingMod, kModuleRingMod, kModuleBodShift, kModuleBodShift,
        kModuleSampleServerSettings, kModuleSampleServerSettings, kModuleSampleServerSettings,
        kModuleSampleServerSettings, kModuleSampleServerSettings, kModuleSampleServerSettings,
        kModuleCVModulator, kModuleCVModulator, kModuleStereoFilter, kModuleSampleOscillator,
        kModuleKarplusStrong, kModuleKarplusStrong, kModuleSpringMass,
        kModuleKeyTrigg, kModuleProgramHeader, kModuleProgInputs, kModuleEffect, kModuleEffect,
        kModuleConnections, kModuleFakeSource, kModuleFakeDestination, kModuleFloatingCoords,
        kModuleKRMProgSpec
    };
    // The offset is stored before the capacity is added, so each entry is the start of its region
    // and the final sum is the image size. Reordering the type list moves regions and breaks the
    // match with the slot numbers.
    for (int slot = 0; slot < kDrumProgramSlotCount; ++slot)
    {
        o[(size_t) slot] = at;
        at += kSizes[(size_t) types[slot]].capacity;
    }
    o[kProgramSlotCount] = at;
    return o;
}

constexpr auto kOffsets = makeOffsets();
// Ties the capacities to the declared image size: a changed capacity or type list that alters the
// sum stops the build instead of letting regions run past the word array.
static_assert (kOffsets[kProgramSlotCount] == kProgramParameterImageWords, "image regions add up");
// Offsets count 16-bit words, so an even one lies a multiple of four bytes from the start of the
// image. An odd capacity added ahead of this slot could break that.
static_assert (kOffsets[kSlotConnections] % 2 == 0, "the connection region holds 32-bit words");

// Guards every index into the per-type tables. It is narrower than isValidModuleType: kModuleOut
// (-1) is a valid type but has no table entry.
bool hasSize (int type) noexcept { return type >= 0 && type < kModuleTypeTableSize; }

//==============================================================================
// Default blocks the engine writes itself (the stored images' defaults cover the rest).
void writeWords (int16_t* b, int from, std::initializer_list<int> words) noexcept
{
    int k = from;
    for (int w : words)
        b[k++] = (int16_t) w;
}

// Fills the last two of the six words: by the name table, process order becomes 0 and trig state
// -1.
void initKeyTriggBlock (int16_t* b, int instance, int section) noexcept
{
    writeModuleBlockHeader (b, kModuleKeyTrigg, instance, section, 6, -1);
    writeWords (b, 4, { 0, -1 });
}

//==============================================================================
// Block word names, from word 3 on.
using Names = std::vector<std::string>;

void add (Names& n, std::initializer_list<const char*> words)
{
    for (auto* w : words)
        n.emplace_back (w);
}

// Starts a list with the four names that many types share, for words 3-6, so the first name in
// `params` belongs to word 7. For the Vca that gives pan at 7, level at 8 and out_gain at 9, the
// last word of its 10.
Names head (std::initializer_list<const char*> params)
{
    Names n { "synth type", "process order", "enable_messaging", "message_rate" };
    add (n, params);
    return n;
}

// Holds one name list per type, indexed by type id. A type without a list here, such as Effect or
// Connections, keeps an empty one, and blockWordName then returns nullptr for all its words.
struct WordNameTables
{
    std::array<Names, kModuleTypeTableSize> names;

    WordNameTables()
    {
        names[kModuleKeyTrigg] = { "synth type", "process order", "trig state" };
        {
            Names n { "synth type", "process order", "trig state", "mapping type", "slide time" };
            const char* rec[] = { "min note", "max note", "pivot", "slope hislope", "enable bend",
                                  "bend range", "loslope", "mode" };
            // Four outputs of eight words each follow the five shared words, so output k starts at
            // word 8 + 8 * (k - 1): output2 min note is word 16, and output4 mode is word 39, the
            // last of 40. The Keyboard upgrade writes this same layout.
            for (int k = 1; k <= 4; ++k)
                for (auto* r : rec)
                    n.push_back ("output" + std::to_string (k) + " " + r);
            names[kModuleKeyboard] = n;
        }
        names[kModuleOscillator] = { "synth type", "process order", "tuning", "message_rate", "range",
                                     "width", "fine tune", "coarse tune", "synchro on", "wave out 1",
                                     "wave out 2", "wave out 3", "wave out 4", "on", "low freq", "level",
                                     "driver frequency", "internal pwm on", "internal pwm rate",
                                     "internal pwm amt" };
        names[kModuleFilter] = { "synth type", "process order", "tuning", "message_rate", "frequency",
                                 "resonance", "fine tune", "notch freq", "type", "subtype", "gain", "pole",
                                 "bypass", "init lvl", "quality lv" };
        {
            Names n = head ({});
            const char* rec[] = { "frequency", "resonance", "type", "drive", "bypass", "init lvl", "quality lv" };
            for (int k = 1; k <= 2; ++k)
                for (auto* r : rec)
                    n.push_back ("DualStereoFilterParams" + std::to_string (k) + " " + r);
            names[kModuleDualStereoFilter] = n;
        }
        names[kModuleEnvelope] = head ({ "feedback info", "attack time", "decay time", "release time",
                                         "sustain level", "attack slope", "pre decay level", "pre decay time",
                                         "invert", "release slope", "delay time", "no sustain", "decay slope" });
        names[kModuleVca] = head ({ "pan", "level", "out_gain" });
        names[kModuleLfo] = head ({ "feedback info", "rate", "shape", "width", "sync midi on", "rate range",
                                    "delay", "fade in", "free run", "wave out 1", "wave out 2", "wave out 3" });
        names[kModuleMiniMixer] = head ({ "gain ch1", "gain ch2", "gain ch3", "gain ch4", "gain ch5" });
        names[kModuleReverb2] = { "synth type", "dry wet", "gain", "damping", "bandwidth", "decay",
                                  "predelay time", "predelay feed forward", "predelay feed back" };
        names[kModuleRingMod] = head ({ "dry wet", "out gain", "hfo freq", "hfo amount", "dc offset", "depth",
                                        "rate", "freq env decay time", "env amount", "oversample on",
                                        "output gain" });
        names[kModuleBodShift] = head ({ "dry wet", "out gain", "range", "freq", "mixture" });
        names[kModuleBypass] = head ({});
        names[kModuleBitCrusher] = head ({ "dry wet", "out gain", "bitdepth", "downsample", "stereo" });
        names[kModuleChorus] = head ({ "dry wet", "out gain", "rate", "depth", "shape", "spread", "delay",
                                       "feedback", "midi sync" });
        names[kModuleDelay] = head ({ "dry wet", "out gain", "time ch1", "time ch2", "feedback ch1",
                                      "feedback ch2", "cross feedback ch1", "cross feedback ch2", "filter type",
                                      "filter cutoff", "filter res", "lock ctrl delay time", "Midi_Sync",
                                      "Ping Pong on" });
        names[kModuleReverb] = head ({ "dry wet", "out gain", "feedback ch1", "feedback ch2", "damping freq ch1",
                                       "damping freq ch2", "damping low", "predelay", "stereo" });
        names[kModulePlateReverb] = head ({ "room_size", "pre_delay", "damp", "low_cut", "high_cut", "stereo",
                                            "wet", "dry" });
        names[kModuleDistortion] = head ({ "dry wet", "out gain", "feedback", "drive", "function", "out vol",
                                           "feedback frac", "oversample", "mono stereo", "dc offset",
                                           "norm factor" });
        {
            Names n { "Valid" };
            const char* rec[] = { "Level", "Mute", "Solo", "OutNum" };
            // Channel k starts at word 4 + 4 * (k - 1), right after Valid at word 3. SLICE20 ends
            // at word 83, which puts ComputePeakVal at 84, the word the Mixer20 upgrade sets
            // apart.
            for (int k = 1; k <= 20; ++k)
                for (auto* r : rec)
                    n.push_back ("SLICE" + std::to_string (k) + " " + r);
            n.emplace_back ("ComputePeakVal");
            names[kModuleMixer20] = n;
        }
        names[kModuleParamEQ] = head ({ "dry wet", "out gain", "lfshelf cutoff", "lfshelf_gain", "peak1 cutoff",
                                        "peak1 gain", "peak1 bandwidth", "peak2 cutoff", "peak2 gain",
                                        "peak2 bandwidth", "hfshelf cutoff", "hfshelf_gain", "lfshelf on off",
                                        "peak1 on off", "peak2 on off", "hfshelf on off", "stereo" });
        names[kModuleAnalogDualPhaser] = head ({ "dry wet", "out gain", "input drive", "feedback 1", "sweep 1",
                                                 "lfo amount 1", "lfo shape 1", "lfo rate 1", "feedback 2",
                                                 "sweep 2", "lfo amount 2", "lfo shape 2", "lfo rate 2", "mix 1 2",
                                                 "invert lfo", "midi sync", "routing", "lock", "in stage out mix",
                                                 "output drive", "stereo", "oversample", "pad" });
        names[kModuleProgramHeader] = { "valid", "mPlayMode", "mRetrig", "mEnableBend", "mBendRange",
                                        "mEnableVelocity", "mEnableLegato", "mEnableAftertouch",
                                        "mEnablePortamento", "mPortamentoValue", "mEnableDecay",
                                        "mEnableExpression", "mVoiceDetuneValue", "mUnison", "mUnisonDetune",
                                        "mPolyphony", "mGeneralTune", "mPedalGlideOn", "mPedalReleaseOn",
                                        "mSequencerOn", "mSequencerBank", "mSequencerProgram", "mLoNote",
                                        "mHiNote" };
        names[kModuleProgInputs] = { "synth type", "process order", "enable after touch", "enable bend",
                                     "bend range" };
        names[kModuleGlobalKernelLevels] = { "valid", "audio in", "master", "headphone" };
        names[kModuleFakeSource] = { "valid", "process order", "enable_messaging", "message_rate" };
        names[kModuleSampleServerSettings] = { "valid", "reverse", "attack_start", "attack_end",
                                               "release_start", "release_end", "gain" };
        names[kModuleFakeDestination] = { "valid", "process order", "enable_messaging", "message rate" };
        names[kModuleCompressor] = { "valid", "process order", "enable_messaging", "message_rate", "dry wet",
                                     "in gain", "threshold", "ratio", "out gain", "attack", "release" };
        names[kModuleGlobalKernelSettings] = { "valid", "tempo", "transpose", "tune", "rate", "sync",
                                               "seq pattern change mode" };
        names[kModuleCVModulator] = head ({ "gain", "dc_offset", "am_offset" });
        names[kModuleStereoFilter] = head ({ "frequency", "resonance", "type", "drive", "bypass", "init lvl",
                                             "quality lv" });
        names[kModuleSampleOscillator] = head ({ "pitch_factor", "on", "quality lv", "play_mode",
                                                 "nb_sample_param1", "nb_sample_param2", "sample_id_param1",
                                                 "sample_id_param2" });
        names[kModuleKarplusStrong] = head ({ "damping", "noiseAmount", "frequency", "poles" });
        {
            Names n = head ({ "inputindex", "outputindex", "gmass", "gstiffness", "gdamping", "ingain",
                              "outgain", "nonlinearity" });
            // The masses take words 15-19 and the six stiffness and type pairs words 20-31, which
            // fills the 32-word block.
            for (int m = 1; m <= 5; ++m)
                n.push_back ("MassStruct" + std::to_string (m) + " mass");
            for (int s = 1; s <= 6; ++s)
            {
                n.push_back ("SpringStruct" + std::to_string (s) + " stiffness");
                n.push_back ("SpringStruct" + std::to_string (s) + " springType");
            }
            names[kModuleSpringMass] = n;
        }
        {
            Names n { "valid" };
            const char* rec[] = { "Type", "Target", "ModuleLevel", "ModuleKind", "ModuleInst", "ParamId",
                                  "Precision", "Start", "End", "ModuleLevelDest", "ModuleKindDest",
                                  "ModuleInstDest", "SrcOutputPort", "DstInputPort" };
            // Six assignments of four records with 14 words each start at word 4, so Assignment a,
            // record t starts at 4 + 56 * a + 14 * t. Assignment3 therefore begins at word 172,
            // and the last record ends at word 339, the last of the block.
            for (int a = 0; a < 6; ++a)
                for (int t = 0; t < 4; ++t)
                    for (auto* r : rec)
                        n.push_back ("Assignment" + std::to_string (a) + " " + std::to_string (t) + " " + r);
            names[kModuleKRMProgSpec] = n;
        }
        {
            Names n { "valid", "ShuffleAmount", "LivePadFXNum" };
            const char* rec[] = { "IsAssigned", "FXType", "XParam", "YParam", "XValue", "YValue" };
            for (int s = 1; s <= 3; ++s)
                for (auto* r : rec)
                    n.push_back ("LivePadFX" + std::to_string (s) + " " + r);
            n.emplace_back ("SoftClip");
            names[kModuleKRMTopSpec] = n;
        }
        names[kModuleBeatRepeater] = head ({ "dry wet", "action number", "effect number", "pattern number",
                                             "bypass" });
        names[kModuleMDADegrade] = head ({ "clipping", "bit reducer", "resampler", "tone", "harm disto", "gain" });
        names[kModuleMDAFlanger] = head ({ "rate", "depth", "feedback", "delay" });
        names[kModuleMDARoundPanner] = head ({ "pan", "motion" });
        names[kModuleMDASubBass] = head ({ "type", "tune", "threshold", "release" });
        names[kModuleMDALimiter] = head ({ "threshold", "gain", "attack", "release", "knee" });
    }
};

// The function-local static is built on the first call, which allocates all the strings; later
// calls just return the reference. C++ makes that first construction thread-safe.
const WordNameTables& wordNames()
{
    static const WordNameTables tables;
    return tables;
}

//==============================================================================
// Reads stored words within what the caller said may be read; anything else is 0.
struct StoredBlock
{
    const int16_t* words;
    int available;

    int operator[] (int i) const noexcept { return (i >= 0 && i < available) ? (int) words[i] : 0; }
};

// Copies the parameter words that keep their position between versions. It stops at the smallest
// of the stored length word, the readable words and the current length; destination words from
// there on keep their previous contents. The header is left to writeHeader, and a stored length of
// 3 or less copies nothing.
void copyStored (const StoredBlock& s, int16_t* d, int currentLength) noexcept
{
    const int end = std::min (std::min (s[2], s.available), currentLength);
    for (int k = 3; k < end; ++k)
        d[k] = (int16_t) s[k];
}

// Puts the 12 records from word 172 on back to their initial state. Word 172 is 4 + 3 * 56, the
// start of Assignment3 in the name table, just behind the three groups that the upgrade carries
// over.
void resetMacroTargets (int16_t* d) noexcept
{
    for (int r = 0; r < 12; ++r)
        initParameterAssignRecord (d + 172 + kParameterAssignRecordLength * r);
}

// Carries over three groups of four records and widens them to 14 words where needed. Stored
// groups of 56 words already use a 14-word step, while groups of 36 use 9. For group 1, part 2 the
// first word comes from 4 + 36 + 18 = 58 in the short layout and goes to 4 + 56 + 28 = 88; in the
// long layout source and target are both 88.
void upgradeProgSpecGroups (const StoredBlock& s, int16_t* d, int storedGroupLength) noexcept
{
    for (int g = 0; g < 3; ++g)
    {
        const int base = 4 + 56 * g;
        const int storedBase = 4 + storedGroupLength * g;
        for (int part = 0; part < 4; ++part)
        {
            const int storedPart = storedGroupLength == 56 ? 14 * part : 9 * part;
            // Just the first nine words, Type to End, are taken from either layout. The five that
            // follow, ModuleLevelDest to DstInputPort, are zeroed even when the stored record had
            // room for them.
            for (int w = 0; w < 9; ++w)
                d[base + 14 * part + w] = (int16_t) s[storedBase + storedPart + w];
            for (int w = 9; w < 14; ++w)
                d[base + 14 * part + w] = 0;
        }
    }
    // Runs for both layouts, so whatever the stored block held from word 172 on is not carried
    // over.
    resetMacroTargets (d);
}
} // namespace

//==============================================================================
int moduleBlockLength (int type) noexcept
{
    return hasSize (type) ? kSizes[(size_t) type].length : 0;
}

// Zero means that the type has no region size. That includes the hosted effects, which do have a
// block length, so a zero here does not mean the type lacks a block.
int moduleParameterBlockCapacity (int type) noexcept
{
    return hasSize (type) ? kSizes[(size_t) type].capacity : 0;
}

// Word numbers count from the start of the block, header included; words 0-2 and words past the
// list give nullptr. The pointer refers to text in the static tables, so the caller must not free
// it.
const char* blockWordName (int type, int word) noexcept
{
    if (! hasSize (type) || word < 3)
        return nullptr;
    const auto& n = wordNames().names[(size_t) type];
    const size_t i = (size_t) (word - 3);
    return i < n.size() ? n[i].c_str() : nullptr;
}

// Writes the default block of a type into `b`, which must have room for that type's block. It
// returns false for a type with no default writer; Connections and FloatingCoords are among these,
// although they have sizes.
bool initModuleBlockByType (int16_t* b, int type, int instance, int section) noexcept
{
    switch (type)
    {
        case kModuleKeyTrigg: initKeyTriggBlock (b, instance, section); return true;
        case kModuleKeyboard: initKeyboardBlock (b, instance, section); return true;
        case kModuleOscillator: initOscillatorBlock (b, instance, section); return true;
        case kModuleFilter: initFilterBlock (b, instance, section); return true;
        case kModuleDualStereoFilter: initDualStereoFilterBlock (b, instance, section); return true;
        case kModuleEnvelope: initEnvelopeBlock (b, instance, section); return true;
        case kModuleVca: initVcaBlock (b, instance, section); return true;
        case kModuleLfo: initLfoModuleRecord (b, instance, section); return true;
        case kModuleMiniMixer: initMiniMixerBlock (b, instance, section); return true;
        case kModuleRingMod: initRingModModuleRecord (b, instance, section); return true;
        case kModuleBodShift: initBodShiftBlock (b, instance, section); return true;
        case kModuleMixer20: initMixer20Block (b, instance, section); return true;
        case kModuleProgramHeader: initProgramHeaderBlock (b, instance, section); return true;
        case kModuleProgInputs: initProgInputsModuleRecord (b, instance, section); return true;
        // An Effect block also needs the type it hosts, and a fresh one starts out hosting Bypass.
        case kModuleEffect: initEffectBlock (b, instance, kModuleBypass, section); return true;
        case kModuleGlobalKernelLevels: initGlobalKernelLevelsBlock (b, instance, section); return true;
        case kModuleFakeSource: initFakeSourceModuleRecord (b, instance, section); return true;
        case kModuleSampleServerSettings: initSampleServerSettingsBlock (b, instance, section); return true;
        case kModuleFakeDestination: initFakeDestinationModuleRecord (b, instance, section); return true;
        case kModuleGlobalKernelSettings: initGlobalKernelSettingsBlock (b, instance, section); return true;
        case kModuleCVModulator: initCvModulatorModuleRecord (b, instance, section); return true;
        case kModuleStereoFilter: initStereoFilterBlock (b, instance, section); return true;
        case kModuleSampleOscillator: initSampleOscillatorBlock (b, instance, section); return true;
        case kModuleKarplusStrong: initKarplusStrongModuleRecord (b, instance, section); return true;
        case kModuleSpringMass: initSpringMassModuleRecord (b, instance, section); return true;
        case kModuleKRMProgSpec: initKRMProgSpecBlock (b, instance, section); return true;
        case kModuleKRMTopSpec: initKRMTopSpecBlock (b, instance, section); return true;
        case kModuleBeatRepeater: initBeatRepeaterBlock (b, instance, section); return true;
        default:
            // The hosted effects (Reverb2, Bypass ... MDALimiter).
            return isHostedEffectType (type) && initHostedEffectBlock (b, type, instance, section);
    }
}

bool initModuleBlockByTypeName (int16_t* b, const char* typeName, int instance, int section) noexcept
{
    const int type = moduleTypeFromName (typeName);
    // An unknown name comes back as -2 and kModuleOut is -1, so this one test rejects both before
    // the block is touched.
    if (type < 0)
        return false;
    return initModuleBlockByType (b, type, instance, section);
}

//==============================================================================
bool upgradeModuleBlock (int type, int section, int instance, int storedVersion, int currentVersion,
                         const int16_t* stored, int16_t* d, int storedWordsAvailable) noexcept
{
    if (stored == nullptr || d == nullptr)
        return false;

    StoredBlock s { stored, storedWordsAvailable };
    // A negative count means that the caller gives no limit, so the block's own length word is
    // used. That word is read directly, which requires at least three readable words in `stored`.
    // A negative length becomes 0 and fails the next test.
    if (s.available < 0)
        s.available = std::max (0, std::min ((int) stored[2], 0x7fff));
    // Without all three header words there is no identity or length to work from, so nothing is
    // written.
    if (s.available < 3)
        return false;

    const int length = moduleBlockLength (type);
    // Word 0 packs the version into the high byte and keeps the stored low byte: version 5 with
    // low byte 3 gives 0x0503. Word 1 is kept, and word 2 becomes the current length, since the
    // stored one may describe a shorter layout.
    auto writeHeader = [&] {
        d[0] = (int16_t) (uint16_t) (((currentVersion & 0xff) << 8) | ((uint16_t) s[0] & 0xffu));
        d[1] = (int16_t) s[1];
        d[2] = (int16_t) length;
    };

    switch (type)
    {
        case kModuleKeyboard:
            writeHeader();
            // The view is cut to 8 words because the per-output records behind them changed size;
            // copying those in place would put values in the wrong fields.
            copyStored (StoredBlock { stored, std::min (s.available, 8) }, d, length); // words 3-7
            // From version 5 on the result is false, although the header and words 3-7 have been
            // written by then.
            if (storedVersion >= 5)
                return false;
            // Stored outputs take 5 words and current ones 8, so output 1 moves from word 13 to
            // word 16. The five stored values keep their order, and the three added fields get
            // fixed values: bend range 1, loslope 60 and mode 0.
            for (int k = 0; k < 4; ++k)
            {
                for (int w = 0; w < 4; ++w)
                    d[8 + 8 * k + w] = (int16_t) s[8 + 5 * k + w];
                d[12 + 8 * k] = (int16_t) s[12 + 5 * k];
                d[13 + 8 * k] = 1;
                d[14 + 8 * k] = 60;
                d[15 + 8 * k] = 0;
            }
            return true;

        case kModuleOscillator:
            if (storedVersion != 2)
                return false;
            writeHeader();
            copyStored (s, d, length);
            // Words that version 2 gets fresh values for: wave out 2 to 4 become 11, the internal
            // pwm is switched off, and its rate and amount go to 8128, half of 16256. Setting them
            // after the copy makes these values win over stored ones.
            d[13] = d[14] = d[15] = 11;
            d[20] = 0;
            d[21] = d[22] = 8128;
            return true;

        case kModuleEnvelope:
            writeHeader();
            copyStored (s, d, length);
            // The version tests run from newest to oldest and add up, so a version 1 block passes
            // through all three. Decay slope (word 19) starts as a copy of the stored release
            // slope (word 16).
            if (storedVersion < 4)
                d[19] = (int16_t) s[16];
            if (storedVersion < 3)
                d[18] = 0;
            // Must come after the test for version 4: here release slope and decay slope both take
            // the stored attack slope (word 12), which replaces the decay slope set above. Delay
            // time becomes 0.
            if (storedVersion < 2)
            {
                d[16] = (int16_t) s[12];
                d[17] = 0;
                d[19] = (int16_t) s[12];
            }
            return true;

        case kModuleVca:
            // Runs when the step from stored to current version crosses 3 or 4. Stored 3 with
            // current 4 converts, while stored 3 with current 3 returns false and leaves `d`
            // alone.
            if (! ((storedVersion < 3 && currentVersion > 2) || (storedVersion < 4 && currentVersion > 3)))
                return false;
            writeHeader();
            copyStored (s, d, length);
            // Below version 3 the stored level is replaced by 16256; a version 3 block keeps its
            // level and just gets out_gain set to 8128.
            if (storedVersion < 3)
                d[8] = 16256;
            if (storedVersion <= 3)
                d[9] = 8128;
            return true;

        case kModuleRingMod:
            if (storedVersion != 1)
                return false;
            writeHeader();
            // Of the parameters, only synth type, dry wet (word 7) and rate (word 13) are taken
            // from the stored block, and words 4-6 are cleared. Words 8-12 and 14-17 keep what the
            // caller had in `d`.
            d[3] = (int16_t) s[3];
            d[4] = d[5] = d[6] = 0;
            d[7] = (int16_t) s[7];
            d[13] = (int16_t) s[13];
            return true;

        case kModuleMixer20:
            if (storedVersion == 2)
            {
                // The default writer fills the whole block first, so writeHeader has to follow it
                // to put back the stored low byte and word 1.
                initMixer20Block (d, instance, section);
                writeHeader();
                d[3] = 0;
                // Version 2 has three words per channel and the current layout four, so channel i
                // moves from 4 + 3 * i to 4 + 4 * i: channel 1 goes from word 7 to word 8. The
                // added OutNum starts at 0.
                for (int i = 0; i < 20; ++i)
                {
                    d[4 + 4 * i] = (int16_t) s[4 + 3 * i];
                    d[5 + 4 * i] = (int16_t) s[5 + 3 * i];
                    d[6 + 4 * i] = (int16_t) s[6 + 3 * i];
                    d[7 + 4 * i] = 0;
                }
                // Twenty channels of three words end at word 63, which puts the stored
                // ComputePeakVal at word 64.
                d[84] = (int16_t) s[64];
                return true;
            }
            writeHeader();
            // For version 3 and later just the header is refreshed and the parameter words in `d`
            // stay as they were. Versions below 2 go on to the plain copy.
            if (storedVersion >= 3)
                return true;
            copyStored (s, d, length);
            // ComputePeakVal is derived from the header: 1 when the low byte of word 1 is zero,
            // otherwise 0. It comes after the copy so that a stored word cannot override it.
            d[84] = (int16_t) ((((uint16_t) d[1] & 0xffu) == 0) ? 1 : 0);
            return true;

        case kModuleSampleServerSettings:
            writeHeader();
            if (storedVersion < 2)
            {
                d[6] = (int16_t) s[5];
                d[7] = (int16_t) s[8];
            }
            if (storedVersion < 3 && currentVersion > 2)
            {
                copyStored (s, d, length);
                // Gain, the last word of the block, gets its starting value after the copy so that
                // this value stands.
                d[9] = 8128;
            }
            return true;

        case kModuleGlobalKernelSettings:
        {
            if (storedVersion != 2)
                return false;
            // Copies all ten words, header included, so writeHeader must come afterwards or the
            // stored version and length would remain.
            for (int k = 0; k < 10; ++k)
                d[k] = (int16_t) s[k];
            writeHeader();
            // Version 2 stores the tempo as plain BPM, while the current block holds a position
            // within 10..300 BPM. At 120 BPM that is 110 / 290 * 16256, cut to 6166; 5 BPM gives a
            // negative position, which the clamp turns into 0.
            const float bpm = (float) s[4];
            // A tempo outside 10..300 BPM has no position: keep it at the nearest end.
            const int position = (int) ((bpm - 10.0f) * (1.0f / 290.0f) * 16256.0f);
            d[4] = (int16_t) std::max (0, std::min (position, kModuleFullScale));
            return true;
        }

        case kModuleCVModulator:
            if (storedVersion != 1)
                return false;
            writeHeader();
            copyStored (s, d, length);
            // am_offset is set after the copy, so it starts at 8128 whatever the stored block held
            // at word 9.
            d[9] = 8128;
            return true;

        case kModuleSampleOscillator:
            // Takes over every word for all versions, with 0 for those beyond the stored data. The
            // header words are overwritten right after, so this order matters.
            for (int k = 0; k < 15; ++k)
                d[k] = (int16_t) s[k];
            writeHeader();
            if (storedVersion < 2)
            {
                copyStored (s, d, length);
                // Blocks below version 2 get 3 for both nb_sample words and 0 for both sample_id
                // words, in place of whatever was copied there.
                d[11] = 3;
                d[12] = 3;
                d[13] = 0;
                d[14] = 0;
            }
            return true;

        case kModuleKRMProgSpec:
            writeHeader();
            d[3] = (int16_t) s[3];
            // Version 2 has 56-word groups and earlier versions 36-word ones. For version 3 and
            // later just the header and the valid word are written, and the assignments in `d`
            // stay as they are.
            if (storedVersion == 2)
                upgradeProgSpecGroups (s, d, 56);
            else if (storedVersion <= 1)
                upgradeProgSpecGroups (s, d, 36);
            return true;

        case kModuleKRMTopSpec:
            writeHeader();
            d[3] = (int16_t) s[3];
            // SoftClip is the last word of the block and is cleared for every stored version.
            // Words 4-23, from ShuffleAmount through the LivePadFX records, are not copied and
            // keep the contents of `d`.
            d[24] = 0;
            return true;

        default:
            return false;
    }
}

//==============================================================================
void initProgramParameterImage (ProgramParameterImage& image) noexcept
{
    for (int slot = 0; slot < kProgramSlotCount; ++slot)
        image.mSlots[slot] = slot < kDrumProgramSlotCount ? image.mWords + kOffsets[(size_t) slot] : nullptr;
}

// Offset in 16-bit words from the start of the image, or -1 for a slot without a region. The range
// test also keeps out the table's last entry, which holds the total size.
int programImageRegionOffset (int slot) noexcept
{
    return (slot >= 0 && slot < kDrumProgramSlotCount) ? kOffsets[(size_t) slot] : -1;
}

} // namespace VELTRUM
