/*
 * Answers queries for pin names and pin counts from constant tables. Both kinds of query hand the
 * module type to pinsOf, which fills in an output list and an input list; the name functions then
 * pick an entry by index, and the count functions return the list's length. Nothing is stored
 * between calls, so they can be made in any order. The returned texts are string literals that
 * stay valid for the whole run, and a caller must not free them.
 */
#include "presets/KRMPinNames.h"

#include <initializer_list>

namespace VELTRUM
{
namespace
{
// Refers to a name array without owning it, so copying a list is cheap. The count is the only
// bound on an index; a null array is therefore acceptable only with a count of 0, as in kNone.
struct PinList
{
    const char* const* names;
    int count;
};

// The count comes from the array's own size, so adding a name to a list needs no second edit.
// KRM_PINS (kOscOut, "AUDIO", "SYNC") makes the array kOscOutNames and the list kOscOut with a
// count of 2.
#define KRM_PINS(name, ...)                                   \
    const char* const name##Names[] = { __VA_ARGS__ };       \
    const PinList name = { name##Names, (int) (sizeof (name##Names) / sizeof (name##Names[0])) };

const PinList kNone = { nullptr, 0 };

// A name's place in its list is its pin index, so inserting one in the middle renames every pin
// after it. Several types share a list: kAudio gives the output of types 4, 9 and 13 and the input
// of type 62, and an edit reaches all of them.
KRM_PINS (kTrig, "TRIG")
KRM_PINS (kKeyboardOut, "TRIG", "KF 1", "KF 2", "KF 3", "KF 4", "VELOCITY", "Trig 1", "Trig 2", "Trig 3", "Trig 4")
KRM_PINS (kOscOut, "AUDIO", "SYNC")
KRM_PINS (kOscIn, "FM", "AM", "PWM", "SYNC")
KRM_PINS (kAudio, "AUDIO")
KRM_PINS (kFilterIn, "AUDIO", "FM", "RM", "AM")
KRM_PINS (kDualStereo, "Audio L1", "Audio R1", "Audio L2", "Audio R2")
KRM_PINS (kEnvOut, "OUTPUT", "END")
KRM_PINS (kEnvIn, "TRIG", "ATT", "DEC", "REL", "SUS", "AM")
KRM_PINS (kAudioLR, "Audio L", "Audio R")
KRM_PINS (kVcaIn, "AUDIO", "ENV", "AM", "PAN")
KRM_PINS (kOutput, "OUTPUT")
KRM_PINS (kLfoIn, "TRIG", "AM", "FM", "PWM")
KRM_PINS (kMiniMixerIn, "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "AM")
KRM_PINS (kRingModIn, "TRIG", "AUDIO", "MULT", "HFO_FREQ", "HFO_AMOUNT", "DC_OFFSET")
KRM_PINS (kBodShiftOut, "Audio A", "Audio B", "MIX")
KRM_PINS (kBodShiftIn, "AUDIO", "FM", "AM")
KRM_PINS (kProgInputsOut, "Pitch Bend", "Pressure", "Mod Wheel", "Expression")
KRM_PINS (kEffectIn, "Audio L", "Audio R", "Mod 1", "Mod 2", "Mod 3", "Mod 4", "Mod 5", "Mod 6", "Mod 7", "Mod 8")
KRM_PINS (kFakeSourceOut, "Audio 1", "Audio 2", "Audio 3", "Audio 4", "Audio 5", "Audio 6", "Audio 7", "Audio 8")
KRM_PINS (kCvOut, "CV OUT")
KRM_PINS (kCvIn, "CV IN", "AM")
KRM_PINS (kStereoFilterIn, "Audio L", "Audio R", "FM1", "RM1", "AM1")
KRM_PINS (kSampleOscIn, "TRIG", "FM", "AM", "VELOCITY")
KRM_PINS (kOut, "OUT")
KRM_PINS (kKarplusIn, "Audio IN", "FM", "DAMP")
KRM_PINS (kSpringIn, "Audio IN", "AM", "MASS", "STIF", "DAMP")
KRM_PINS (kMixer20In,
          "INP01_L", "INP01_R", "INP02_L", "INP02_R", "INP03_L", "INP03_R", "INP04_L", "INP04_R",
          "INP05_L", "INP05_R", "INP06_L", "INP06_R", "INP07_L", "INP07_R", "INP08_L", "INP08_R",
          "INP09_L", "INP09_R", "INP10_L", "INP10_R", "INP11_L", "INP11_R", "INP12_L", "INP12_R",
          "INP13_L", "INP13_R", "INP14_L", "INP14_R", "INP15_L", "INP15_R", "INP16_L", "INP16_R",
          "INP17_L", "INP17_R", "INP18_L", "INP18_R", "INP19_L", "INP19_R", "INP20_L", "INP20_R")
KRM_PINS (kAudio12, "Audio 1", "Audio 2")
KRM_PINS (kBitCrusherIn, "Audio 1", "Audio 2", "BITDEPTH", "DOWNSAMPLE")
KRM_PINS (kChorusIn, "Audio 1", "Audio 2", "DELAY", "RATE", "DEPTH", "FEEDBACK")
KRM_PINS (kReverbIn, "Audio 1", "Audio 2", "FEEDBACK_CH1", "FEEDBACK_CH2", "DAMPING_CH1", "DAMPING_CH2")
KRM_PINS (kDistortionIn, "Audio 1", "Audio 2", "DRIVE", "FEEDBACK")

#undef KRM_PINS

void pinsOf (int type, PinList& outputs, PinList& inputs) noexcept
{
    // Both sides start empty, so a case sets only the sides that have names: type 1 keeps no
    // inputs, type 62 no outputs, and an unlisted type neither.
    outputs = kNone;
    inputs = kNone;
    switch (type)
    {
        case 1:  outputs = kTrig; break;
        case 2:  outputs = kKeyboardOut; break;
        case 3:  outputs = kOscOut; inputs = kOscIn; break;
        case 4:  outputs = kAudio; inputs = kFilterIn; break;
        case 5:  outputs = kDualStereo; inputs = kDualStereo; break;
        case 6:  outputs = kEnvOut; inputs = kEnvIn; break;
        case 7:  outputs = kAudioLR; inputs = kVcaIn; break;
        case 8:  outputs = kOutput; inputs = kLfoIn; break;
        case 9:  outputs = kAudio; inputs = kMiniMixerIn; break;
        case 13: outputs = kAudio; inputs = kRingModIn; break;
        case 14: outputs = kBodShiftOut; inputs = kBodShiftIn; break;
        case 47: outputs = kProgInputsOut; break;
        case 49: outputs = kAudioLR; inputs = kEffectIn; break;
        case 58: outputs = kFakeSourceOut; break;
        case 62: inputs = kAudio; break;
        case 73: outputs = kCvOut; inputs = kCvIn; break;
        case 74: outputs = kAudioLR; inputs = kStereoFilterIn; break;
        case 75: outputs = kAudioLR; inputs = kSampleOscIn; break;
        case 82: outputs = kOut; inputs = kKarplusIn; break;
        case 83: outputs = kOut; inputs = kSpringIn; break;
        // The 40 inputs are left and right pairs: input n starts at index 2 * (n - 1), so index 38
        // gives "INP20_L" and 39 gives "INP20_R".
        case 33: outputs = kAudioLR; inputs = kMixer20In; break;
        case 22: outputs = kAudioLR; inputs = kAudioLR; break;
        case 23: outputs = kAudio12; inputs = kBitCrusherIn; break;
        case 24: outputs = kAudio12; inputs = kChorusIn; break;
        case 29: outputs = kAudio12; inputs = kReverbIn; break;
        case 32: outputs = kAudio12; inputs = kDistortionIn; break;
        case 10: case 28: case 34: case 40: case 63: case 87:
        case 88: case 89: case 90: case 91: case 92:
            outputs = kAudio12; inputs = kAudio12; break;
        default: break;
    }
}

const char* pick (const PinList& list, int index) noexcept
{
    // The result is never null. Type 8 has one output name, so index 0 gives "OUTPUT", while 1 and
    // -1 both give the empty text.
    return index >= 0 && index < list.count ? list.names[index] : "";
}
} // namespace

const char* getModuleOutputName (int moduleType, int index) noexcept
{
    PinList o, i;
    pinsOf (moduleType, o, i);
    return pick (o, index);
}

const char* getModuleInputName (int moduleType, int index) noexcept
{
    PinList o, i;
    pinsOf (moduleType, o, i);
    return pick (i, index);
}

int getModuleOutputNameCount (int moduleType) noexcept
{
    // Valid name indices run from 0 to this count minus 1; type 6 gives 2 here and 6 for its
    // inputs.
    PinList o, i;
    pinsOf (moduleType, o, i);
    return o.count;
}

int getModuleInputNameCount (int moduleType) noexcept
{
    PinList o, i;
    pinsOf (moduleType, o, i);
    return i.count;
}
} // namespace VELTRUM
