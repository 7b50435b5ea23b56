// The default programs of the generator kinds: each is written as a program
// image and then read back like a stored one.
#include "presets/KRMProgramPreset.h"

#include "engine/model/ModuleTypes.h"
#include "engine/model/ProgramLayout.h"
#include "presets/KRMImageBlocks.h"
#include "presets/KRMImageBytes.h"

#include <cstring>

namespace VELTRUM
{
namespace
{
// Describes each default program as a short table of links, changed module words, positions and
// macro targets, and serialises it into bytes that parseImage reads back. A patch function drives
// one DefaultImageWriter, which only appends, so the call order is the block order in the image:
// connections, modules, coordinates, program spec. buildDefaultImage picks the patch function and
// closes the image with finish(). The load methods clear the program's blocks before they parse
// that image. Links, module blocks, positions and macros refer to modules through the shared
// Endpoint constants, which keeps them consistent within a patch.
const uint8_t kMagic[8] = { 'P', 'G', 'M', ' ', 'K', 'R', 'M', 0 };
// Upper end of the amounts and levels used here; the patches also use fractions of it: 8128 is
// half and 2032 an eighth.
constexpr int kFull = 16256;

struct Endpoint
{
    int type;
    int instance;
};
constexpr Endpoint kKeyboard { kModuleKeyboard, 0 };
constexpr Endpoint kSampleOsc { kModuleSampleOscillator, 0 };
constexpr Endpoint kEnv0 { kModuleEnvelope, 0 };
constexpr Endpoint kEnv1 { kModuleEnvelope, 1 };
constexpr Endpoint kVca0 { kModuleVca, 0 };
constexpr Endpoint kVca1 { kModuleVca, 1 };
constexpr Endpoint kBod0 { kModuleBodShift, 0 };
constexpr Endpoint kBod1 { kModuleBodShift, 1 };

struct Link
{
    Endpoint source;
    int output;
    Endpoint destination;
    int input;
    int amount;
};

struct Coord
{
    Endpoint module;
    int x, y;
};

// One macro target. For type 1, module and paramId name the parameter; for type 2, module is the
// connection's source and paramId is passed as -1.
struct Macro
{
    int macro;  // 1-6
    int target; // 1-4
    int type;   // 1 parameter, 2 connection amount
    Endpoint module;
    int paramId;
    // May run downwards: macro 6 of the sample patch goes from kFull to 0.
    int start, end;
    Endpoint destination; // connections only
    int srcOutput, dstInput;
};

// Holds no state but the reference to the caller's vector, which must outlive the writer.
class DefaultImageWriter
{
public:
    explicit DefaultImageWriter (std::vector<uint8_t>& out) : mOut (out)
    {
        // assign replaces whatever the vector held, so a reused buffer starts afresh.
        mOut.assign (kMagic, kMagic + 8);
        // The version is a single byte, so the first block starts at the odd offset 9; the words
        // after it are appended byte by byte and need no alignment.
        mOut.push_back (KRMProgramPreset::kImageVersion);
    }

    void connections (std::initializer_list<Link> links)
    {
        // The length counts the three header words plus eight per 16-byte record: 12 links give 3
        // + 96 = 99 words, and an empty list gives 3.
        header (kModuleConnections, 3 + 8 * (int) links.size());
        for (const auto& l : links)
        {
            uint8_t r[16] = {};
            r[1] = 0;
            r[2] = (uint8_t) l.source.type;
            r[3] = (uint8_t) l.source.instance;
            r[4] = (uint8_t) l.output;
            // Derived from the source type and output, so the link tables need not state it.
            r[5] = (uint8_t) getModuleOutputKind (l.source.type, l.output);
            r[7] = 0;
            r[8] = (uint8_t) l.destination.type;
            r[9] = (uint8_t) l.destination.instance;
            r[10] = (uint8_t) l.input;
            // The record is laid out in bytes except for this little-endian word: kFull (0x3F80)
            // is stored as 80 3F.
            image::writeWord (r + 12, (int16_t) l.amount);
            mOut.insert (mOut.end(), r, r + 16);
        }
    }

    // A voice module in use: its default with word 3 = 0 and the changed words.
    void module (Endpoint m, std::initializer_list<std::pair<int, int>> changes)
    {
        // Zeroed so that a type without a default block leaves word 2 at 0, and nothing is
        // appended for it.
        int16_t block[imageblocks::kMaxBlockWords] = {};
        imageblocks::initDefaultBlock (block, m.type, m.instance, 0);
        block[3] = 0;
        // Applied after the default and after word 3 is cleared, so a change wins over both. The
        // index is a word position in the block, and only words below the length in word 2 reach
        // the image.
        for (const auto& c : changes)
            block[c.first] = (int16_t) c.second;
        image::appendWords (mOut, block, block[2]);
    }

    void coordinates (std::initializer_list<Coord> coords)
    {
        // Five words per position after the three header words: eight modules give 43.
        header (kModuleFloatingCoords, 3 + 5 * (int) coords.size());
        for (const auto& c : coords)
        {
            const int16_t r[5] = { 0, (int16_t) c.module.type, (int16_t) c.module.instance, (int16_t) c.x, (int16_t) c.y };
            image::appendWords (mOut, r, 5);
        }
    }

    void programSpec (int instrument, std::initializer_list<Macro> macros)
    {
        int16_t block[imageblocks::kMaxBlockWords] = {};
        // Macro targets that the list does not mention keep what this default gives them.
        imageblocks::initDefaultBlock (block, kModuleKRMProgSpec, 0, 1);
        block[3] = 0;
        for (const auto& m : macros)
        {
            // Four targets of 14 words make 56 words per macro, after 4 leading words. Macro 3,
            // target 2 starts at 4 + 112 + 14 = 130; macro 6, target 4 starts at 326 and ends at
            // word 339, the last of the 340. Numbers outside 1-6 and 1-4 would write outside their
            // place.
            int16_t* a = block + 4 + 56 * (m.macro - 1) + 14 * (m.target - 1);
            a[0] = (int16_t) m.type;
            a[1] = (int16_t) instrument;
            a[2] = 0;
            a[3] = (int16_t) m.module.type;
            a[4] = (int16_t) m.module.instance;
            a[5] = (int16_t) m.paramId;
            a[6] = 0;
            a[7] = (int16_t) m.start;
            a[8] = (int16_t) m.end;
            // For a parameter target, words 9-13 keep their defaults, so the destination given in
            // the list is ignored.
            if (m.type == 2)
            {
                a[9] = 0;
                a[10] = (int16_t) m.destination.type;
                a[11] = (int16_t) m.destination.instance;
                a[12] = (int16_t) m.srcOutput;
                a[13] = (int16_t) m.dstInput;
            }
        }
        image::appendWords (mOut, block, block[2]);
    }

    // Both insert effects empty, then the program header.
    void finish()
    {
        for (int k = 0; k < 2; ++k)
        {
            int16_t fx[40] = {};
            imageblocks::initEffectBlock (fx, k, kModuleBypass, 1);
            image::appendWords (mOut, fx, 40);
        }
        // This local hides the member function header() for the rest of the method.
        int16_t header[imageblocks::kMaxBlockWords] = {};
        imageblocks::initDefaultBlock (header, kModuleProgramHeader, 0, 1);
        header[3] = 0;
        header[4] = 4;  // mPlayMode
        header[18] = 1; // mPolyphony
        image::appendWords (mOut, header, header[2]);
    }

private:
    // Starts the blocks that have no default to copy. The length goes into the third word, where
    // the module blocks carry theirs too, and includes these three words.
    void header (int type, int words)
    {
        image::appendWord (mOut, (int16_t) (1 << 8 | 1));
        // The type sits in the high byte, so the image holds a zero byte and then the type.
        image::appendWord (mOut, (int16_t) (type << 8));
        image::appendWord (mOut, (int16_t) words);
    }

    std::vector<uint8_t>& mOut;
};

// SampleServerSettings 0-5 as the sample-playing patches use them.
void sampleServerSettings (DefaultImageWriter& w)
{
    for (int i = 0; i < 6; ++i)
        w.module ({ kModuleSampleServerSettings, i }, { { 7, kFull }, { 8, kFull }, { 9, kFull } });
}

// Envelope words: 8 attack time, 9 decay time, 10 release time, 11 sustain
// level, 12 attack slope, 18 no sustain. Vca 7 pan. BodShift 9 range, 10 freq,
// 11 mixture. SampleOscillator 7 pitch_factor.
void samplePatch (DefaultImageWriter& w, int variant, int instrument)
{
    // Variant 1 has 12 links, any other value 11: the extra one runs from keyboard output 5 to
    // input 5 of envelope 0. The two envelope 1 links start with amount 0 because macro 4 controls
    // their amounts.
    if (variant == 1)
        w.connections ({ { kKeyboard, 0, kEnv0, 0, kFull }, { kKeyboard, 0, kEnv1, 0, kFull },
                         { kKeyboard, 0, kSampleOsc, 0, kFull }, { kKeyboard, 5, kEnv0, 5, kFull },
                         { kEnv0, 0, kVca0, 1, kFull }, { kEnv0, 0, kVca1, 1, kFull },
                         { kEnv1, 0, kBod0, 1, 0 }, { kEnv1, 0, kBod1, 1, 0 },
                         { kSampleOsc, 0, kBod0, 0, kFull }, { kSampleOsc, 1, kBod1, 0, kFull },
                         { kBod0, 2, kVca0, 0, kFull }, { kBod1, 2, kVca1, 0, kFull } });
    else
        w.connections ({ { kKeyboard, 0, kEnv0, 0, kFull }, { kKeyboard, 0, kEnv1, 0, kFull },
                         { kKeyboard, 0, kSampleOsc, 0, kFull },
                         { kEnv0, 0, kVca0, 1, kFull }, { kEnv0, 0, kVca1, 1, kFull },
                         { kEnv1, 0, kBod0, 1, 0 }, { kEnv1, 0, kBod1, 1, 0 },
                         { kSampleOsc, 0, kBod0, 0, kFull }, { kSampleOsc, 1, kBod1, 0, kFull },
                         { kBod0, 2, kVca0, 0, kFull }, { kBod1, 2, kVca1, 0, kFull } });

    w.module (kKeyboard, {});
    w.module (kSampleOsc, { { 7, 8128 } });
    sampleServerSettings (w);
    w.module (kEnv0, { { 9, kFull }, { 10, kFull }, { 11, kFull }, { 12, kFull }, { 18, 1 } });
    w.module (kEnv1, { { 9, 812 }, { 10, 812 }, { 11, 8128 }, { 12, kFull }, { 18, 1 } });
    for (auto bod : { kBod0, kBod1 })
        w.module (bod, { { 9, 3 }, { 10, 8128 }, { 11, kFull } });
    // The two Vca modules are panned to opposite ends, one for each oscillator output.
    w.module (kVca0, { { 7, 0 } });
    w.module (kVca1, { { 7, kFull } });

    w.coordinates ({ { kKeyboard, 200, 400 }, { kSampleOsc, 400, 200 }, { kEnv1, 400, 600 }, { kEnv0, 600, 400 },
                     { kBod0, 600, 200 }, { kBod1, 600, 600 }, { kVca0, 800, 200 }, { kVca1, 800, 600 } });

    // Fills the destination of parameter targets, where it is never written.
    const Endpoint none { 0, 0 };
    // Macro 4 must name the same source, output, destination and input as the two zero-amount
    // links above; it moves both together from 0 to kFull.
    w.programSpec (instrument, {
        { 1, 1, 1, kSampleOsc, 7, 0, kFull, none, 0, 0 },
        { 2, 1, 1, kEnv0, 8, 0, kFull, none, 0, 0 },
        { 3, 1, 1, kEnv0, 9, 2032, kFull, none, 0, 0 },
        { 3, 2, 1, kEnv0, 10, 2032, kFull, none, 0, 0 },
        { 4, 1, 2, kEnv1, -1, 0, kFull, kBod0, 0, 1 },
        { 4, 2, 2, kEnv1, -1, 0, kFull, kBod1, 0, 1 },
        { 5, 1, 1, kEnv1, 9, 2032, kFull, none, 0, 0 },
        { 5, 2, 1, kEnv1, 10, 2032, kFull, none, 0, 0 },
        { 6, 1, 1, kBod0, 11, kFull, 0, none, 0, 0 },
        { 6, 2, 1, kBod1, 11, kFull, 0, none, 0, 0 },
    });
}

// Here the oscillator outputs go straight to the Vca modules, without BodShift or a second
// envelope. Variant 1 again only adds the keyboard 5 to envelope 5 link.
void physicalModelPatch (DefaultImageWriter& w, int variant, int instrument)
{
    if (variant == 1)
        w.connections ({ { kKeyboard, 0, kEnv0, 0, kFull }, { kKeyboard, 0, kSampleOsc, 0, kFull },
                         { kKeyboard, 5, kEnv0, 5, kFull },
                         { kEnv0, 0, kVca0, 1, kFull }, { kEnv0, 0, kVca1, 1, kFull },
                         { kSampleOsc, 0, kVca0, 0, kFull }, { kSampleOsc, 1, kVca1, 0, kFull } });
    else
        w.connections ({ { kKeyboard, 0, kEnv0, 0, kFull }, { kKeyboard, 0, kSampleOsc, 0, kFull },
                         { kEnv0, 0, kVca0, 1, kFull }, { kEnv0, 0, kVca1, 1, kFull },
                         { kSampleOsc, 0, kVca0, 0, kFull }, { kSampleOsc, 1, kVca1, 0, kFull } });

    w.module (kKeyboard, {});
    w.module (kSampleOsc, { { 7, 8128 } });
    sampleServerSettings (w);
    w.module (kEnv0, { { 9, kFull }, { 10, kFull }, { 11, kFull }, { 18, 1 } });
    w.module (kVca0, { { 7, 0 } });
    w.module (kVca1, { { 7, kFull } });

    w.coordinates ({ { kKeyboard, 60, 260 }, { kSampleOsc, 200, 200 }, { kEnv0, 500, 100 },
                     { kVca0, 630, 200 }, { kVca1, 630, 300 } });

    const Endpoint none { 0, 0 };
    // Macros 2 and 3 cover the small range 0 to 5 of oscillator words 13 and 14, not the full
    // scale.
    w.programSpec (instrument, {
        { 1, 1, 1, kSampleOsc, 7, 0, kFull, none, 0, 0 },
        { 2, 1, 1, kSampleOsc, 13, 0, 5, none, 0, 0 },
        { 3, 1, 1, kSampleOsc, 14, 0, 5, none, 0, 0 },
    });
}

void analogPatch (DefaultImageWriter& w, int instrument)
{
    // An empty list still writes the three-word block header, so the image has a connections block
    // without records.
    w.connections ({});
    w.module (kKeyboard, {});
    w.module (kVca0, { { 7, 0 } });
    w.module (kVca1, { { 7, kFull } });
    // The envelope's place is kept although the module is not in use.
    w.coordinates ({ { kKeyboard, 60, 260 }, { kEnv0, 530, 170 }, { kVca0, 630, 200 }, { kVca1, 630, 300 } });
    w.programSpec (instrument, {});
}
} // namespace

// Overwrites image and returns its size in bytes. A kind that is neither sample nor physical model
// gets the analog patch, which ignores variant. The program's instrument number goes into each
// macro target.
int KRMProgramPreset::buildDefaultImage (std::vector<uint8_t>& image, int generatorKind, int variant) const
{
    DefaultImageWriter w (image);
    if (generatorKind == kGeneratorSample)
        samplePatch (w, variant, mInstrumentNumber);
    else if (generatorKind == kGeneratorPhysicalModel)
        physicalModelPatch (w, variant, mInstrumentNumber);
    else
        analogPatch (w, mInstrumentNumber);
    w.finish();
    return (int) image.size();
}

int KRMProgramPreset::loadDefaultPatch (int generatorKind)
{
    std::vector<uint8_t> image;
    buildDefaultImage (image, generatorKind, 1);
    // Cleared before parsing so that blocks the new image does not carry, such as the oscillator
    // in an analog patch, do not keep the previous program's words.
    mBlocks.fill (0);
    resetModules (false);
    return parseImage (image.data(), (int) image.size());
}

// With variant 1 this gives the same result as loadDefaultPatch for the sample kind; another value
// leaves out the extra keyboard link.
int KRMProgramPreset::loadDefaultSamplePatch (int variant)
{
    std::vector<uint8_t> image;
    buildDefaultImage (image, kGeneratorSample, variant);
    mBlocks.fill (0);
    resetModules (false);
    return parseImage (image.data(), (int) image.size());
}

} // namespace VELTRUM
