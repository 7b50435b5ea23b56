// The physical-model kit: every drum is a struck or plucked body. A short
// noise burst excites one or two Karplus-Strong strings and, for the wooden
// and low drums, the spring-mass model; some of the burst is heard directly
// as the stick's attack. The strings' pitch and loop damping set each drum's
// tone and length, the voice filter its colour.
#include "tools/factory/AnalogPatch.h"
#include "tools/factory/FactoryPatterns.h"
#include "tools/factory/KitDrums.h"

#include "engine/model/ModuleTypes.h"

#include <cmath>

namespace VELTRUM
{
namespace factory
{
namespace
{
// KarplusStrong words: 7 loop damping, 9 frequency (11.76 Hz x 1700.68^x), 10 filter poles.
constexpr int kStringDampingWord = 7, kStringFrequencyWord = 9, kStringPolesWord = 10;
// SpringMass words: 9 mass, 10 stiffness, 11 damping, 12 input gain, 13 output gain.
constexpr int kSpringMassWord = 9, kSpringStiffnessWord = 10, kSpringDampingWord = 11, kSpringInGainWord = 12,
              kSpringOutGainWord = 13;
// Mixer inputs of the bodies and of the direct burst.
constexpr int kMixString1 = 0, kMixString2 = 1, kMixSpring = 2, kMixBurst = 4;

struct String
{
    double hertz = 0.0;  // 0: no string
    double damping = 0.9; // word position: 0.5 short .. 1 long
    double level = 1.0;
};

struct PhysicalVoice
{
    String first, second;
    bool spring = false;
    double springMass = 0.5, springStiffness = 0.3, springDamping = 0.3, springLevel = 1.0;
    // The exciting noise burst: it starts at once, for a crisp strike.
    double burstMs = 25.0;
    double burstDirect = 0.1; // how much of the burst is heard
    int burstWave = kWhiteNoise;
    int filterMode = kLowPass2;
    double cutoffHertz = 12000.0;
    double decayMs = 600.0;
    double gainDb = 20.0; // the Vcas' gain, kept as low as AnalogVoice::gainDb says
};

int stringFrequencyWord (double hertz)
{
    return positionWord (std::log (hertz / 11.76) / std::log (1700.6803));
}

void writePhysicalVoice (KRMProgramPreset& program, const PhysicalVoice& v)
{
    program.loadDefaultPatch (KRMProgramPreset::kGeneratorAnalog);
    // The burst: noise whose level a short envelope opens and closes.
    useModule (program, slot::kNoiseOscillator, { { 5, 0 }, { 12, v.burstWave } }, 60, 300);
    oneShotEnvelope (program, slot::kNoiseEnvelope, 0.0, v.burstMs, 60, 440);
    connect (program, slot::kNoiseEnvelope, 0, slot::kNoiseOscillator, port::kOscillatorLevel, 1.0, kModeWithOffset);

    useModule (program, slot::kMixer, { { 7 + kMixBurst, positionWord (v.burstDirect) } }, 340, 260);
    connect (program, slot::kNoiseOscillator, 0, slot::kMixer, kMixBurst, 1.0, kModeDirect);

    const String* strings[] = { &v.first, &v.second };
    for (int i = 0; i < 2; ++i)
    {
        const String& s = *strings[i];
        if (s.hertz <= 0.0)
            continue;
        const int stringSlot = i == 0 ? slot::kString1 : slot::kString2;
        useModule (program, stringSlot,
                   { { kStringDampingWord, positionWord (s.damping) }, { kStringFrequencyWord, stringFrequencyWord (s.hertz) },
                     { kStringPolesWord, 1 } },
                   200, 100 + 120 * i);
        connect (program, slot::kNoiseOscillator, 0, stringSlot, 0, 1.0, kModeDirect);
        connect (program, stringSlot, 0, slot::kMixer, i == 0 ? kMixString1 : kMixString2, 1.0, kModeDirect);
        program.setModuleWord (slot::kMixer, 7 + (i == 0 ? kMixString1 : kMixString2), positionWord (s.level));
    }
    if (v.spring)
    {
        useModule (program, slot::kSpringMass,
                   { { kSpringMassWord, positionWord (v.springMass) }, { kSpringStiffnessWord, positionWord (v.springStiffness) },
                     { kSpringDampingWord, positionWord (v.springDamping) }, { kSpringInGainWord, 4000 },
                     { kSpringOutGainWord, kFull } },
                   200, 400);
        connect (program, slot::kNoiseOscillator, 0, slot::kSpringMass, 0, 1.0, kModeDirect);
        connect (program, slot::kSpringMass, 0, slot::kMixer, kMixSpring, 1.0, kModeDirect);
        program.setModuleWord (slot::kMixer, 7 + kMixSpring, positionWord (v.springLevel));
    }

    useModule (program, slot::kFilter,
               { { 5, 0 }, { 11, v.filterMode }, { 7, cutoffWord (v.filterMode, v.cutoffHertz) }, { 8, 0 } }, 460, 260);
    connect (program, slot::kMixer, 0, slot::kFilter, port::kFilterAudio, 1.0, kModeDirect);
    ampStage (program, slot::kFilter, 0.0, v.decayMs, v.gainDb);
}

using PhysicalDrum = KitDrum<PhysicalVoice>;

PhysicalVoice stringDrum (double hertz, double damping, double decayMs, int filterMode, double cutoff)
{
    PhysicalVoice v;
    v.first = { hertz, damping, 1.0 };
    v.filterMode = filterMode;
    v.cutoffHertz = cutoff;
    v.decayMs = decayMs;
    v.gainDb = 32.0;
    v.burstWave = kPinkNoise;
    return v;
}

std::vector<PhysicalDrum> physicalDrums()
{
    std::vector<PhysicalDrum> d;
    // A slack skin: the string's upper harmonics are filtered off so the
    // fundamental carries the thump, and it stops soon.
    PhysicalVoice kick = stringDrum (52.0, 0.8, 320.0, kLowPass4, 85.0);
    kick.gainDb = 26.5;
    kick.spring = true;
    kick.springMass = 0.8;
    kick.springStiffness = 0.2;
    kick.burstMs = 20.0;
    kick.burstDirect = 0.05;
    d.push_back ({ kRoleKick, "Skin Kick", kKindBassDrum, kick, 0.80f, 0.5f, 0.0f, 0.0f });

    // The strings' loop holds the burst's slow part as a drift that would
    // come out as a sub-bass swing: the high pass keeps the shell and wires.
    PhysicalVoice snare = stringDrum (196.0, 0.7, 260.0, kHighPass2, 150.0);
    snare.burstWave = kWhiteNoise;
    snare.gainDb = -4.5;
    snare.second = { 311.0, 0.65, 0.6 };
    snare.burstMs = 120.0;
    snare.burstDirect = 0.7;
    d.push_back ({ kRoleSnare, "Wire Snare", kKindSnare, snare, 0.86f, 0.5f, 0.575f, 0.0f });

    PhysicalVoice closedHat = stringDrum (3150.0, 0.6, 60.0, kHighPass2, 3000.0);
    closedHat.second = { 4470.0, 0.6, 0.8 };
    closedHat.burstMs = 40.0;
    closedHat.burstDirect = 0.8;
    closedHat.gainDb = 15.0;
    d.push_back ({ kRoleClosedHat, "Chain Hat", kKindClosedHat, closedHat, 0.82f, 0.6f, 0.0f, 0.0f });
    PhysicalVoice openHat = closedHat;
    openHat.first.damping = openHat.second.damping = 0.9;
    openHat.burstMs = 300.0;
    openHat.decayMs = 520.0;
    openHat.gainDb = 12.0;
    d.push_back ({ kRoleOpenHat, "Chain Open", kKindOpenHat, openHat, 0.80f, 0.6f, 0.0f, 0.0f });

    PhysicalVoice clap = stringDrum (1100.0, 0.55, 180.0, kHighPass2, 700.0);
    clap.burstWave = kWhiteNoise;
    clap.burstMs = 150.0;
    clap.burstDirect = 1.0;
    clap.gainDb = 9.0;
    d.push_back ({ kRoleClap, "Palm Clap", kKindClap, clap, 0.754f, 0.45f, 0.6f, 0.0f });

    const struct { int role; const char* name; int kind; double hertz, decayMs, cutoffRatio, gainDb; float pan; } toms[] = {
        { kRoleLowTom, "Floor Tom", kKindLowTom, 87.0, 650.0, 1.6, 38.0, 0.35f },
        { kRoleMidTom, "Rack Tom", kKindMidTom, 123.0, 560.0, 1.6, 33.0, 0.5f },
        { kRoleHighTom, "Small Tom", kKindHighTom, 165.0, 480.0, 1.6, 31.0, 0.65f },
    };
    for (const auto& t : toms)
    {
        // A steep low pass just above the fundamental: a string's harmonics
        // are as strong as its fundamental, a tom's head is not.
        PhysicalVoice tom = stringDrum (t.hertz, 1.0, t.decayMs, kLowPass4, t.hertz * t.cutoffRatio);
        tom.burstMs = 20.0;
        tom.burstDirect = 0.25;
        tom.gainDb = t.gainDb;
        d.push_back ({ t.role, t.name, t.kind, tom, 0.80f, t.pan, 0.525f, 0.0f });
    }

    PhysicalVoice rim = stringDrum (1240.0, 0.6, 60.0, kBandPass2, 1500.0);
    rim.gainDb = 25.0;
    d.push_back ({ kRoleRim, "Stick Rim", kKindRim, rim, 0.739f, 0.42f, 0.5f, 0.0f });

    PhysicalVoice bell = stringDrum (562.0, 1.0, 500.0, kBandPass2, 800.0);
    bell.second = { 845.0, 1.0, 0.9 };
    bell.burstMs = 15.0;
    bell.gainDb = 19.5;
    d.push_back ({ kRoleCowbell, "Tin Bell", kKindPercussion, bell, 0.733f, 0.62f, 0.0f, 0.55f });

    // A string loses a share of its level on every period, so a high one
    // dies within a few tenths of a second: the ride rings on low strings
    // heard through their upper harmonics, fed for a third of a second after
    // the stick so that they ring past a second, and the crash's strings are
    // kept ringing by a long, falling noise that also gives it its wash. The
    // feed starts at its loudest, so the strike stays crisp.
    PhysicalVoice ride = stringDrum (41.0, 1.0, 5000.0, kHighPass2, 1800.0);
    ride.second = { 59.5, 1.0, 0.8 };
    ride.burstDirect = 0.1;
    ride.burstMs = 350.0;
    ride.gainDb = 22.5;
    d.push_back ({ kRoleRide, "Bronze Ride", kKindRide, ride, 0.725f, 0.7f, 0.525f, 0.0f });

    PhysicalVoice crash = stringDrum (283.0, 1.0, 6000.0, kHighPass2, 2000.0);
    crash.second = { 419.0, 1.0, 0.9 };
    crash.burstMs = 4000.0;
    crash.burstDirect = 0.6;
    crash.gainDb = 12.5;
    d.push_back ({ kRoleCrash, "Bronze Crash", kKindCrash, crash, 0.757f, 0.3f, 0.55f, 0.0f });

    PhysicalVoice shaker = stringDrum (5200.0, 0.5, 100.0, kHighPass2, 3000.0);
    shaker.burstMs = 70.0;
    shaker.burstDirect = 1.0;
    shaker.gainDb = 24.0;
    d.push_back ({ kRoleShaker, "Seed Shaker", kKindPercussion, shaker, 0.714f, 0.66f, 0.0f, 0.0f });

    PhysicalVoice marimba = stringDrum (262.0, 0.85, 400.0, kLowPass2, 4000.0);
    marimba.spring = true;
    marimba.burstDirect = 0.0;
    marimba.burstMs = 15.0;
    marimba.gainDb = 10.0;
    d.push_back ({ kRolePerc1, "Wood Bar", kKindPercussion, marimba, 0.754f, 0.38f, 0.5f, 0.0f });

    PhysicalVoice pluck = stringDrum (330.0, 1.0, 900.0, kLowPass2, 6000.0);
    pluck.burstDirect = 0.0;
    pluck.burstMs = 15.0;
    pluck.gainDb = 23.5;
    d.push_back ({ kRolePerc2, "Pluck", kKindSynth, pluck, 0.733f, 0.6f, 0.5f, 0.55f });

    PhysicalVoice kalimba = stringDrum (660.0, 1.0, 600.0, kLowPass2, 5000.0);
    kalimba.second = { 1985.0, 0.8, 0.3 };
    kalimba.burstDirect = 0.0;
    kalimba.burstMs = 15.0;
    kalimba.gainDb = 22.0;
    d.push_back ({ kRolePerc3, "Tine", kKindPercussion, kalimba, 0.734f, 0.5f, 0.0f, 0.625f });
    return d;
}
} // namespace

void buildPhysicalKit (KitBuilder& kit)
{
    kit.setKitAttribute ("Style", "Creative & FXs");
    kit.setKitAttribute ("Characteristics", "Complex");
    kit.setKitAttribute ("Characteristics", "Soft");
    addDrums (kit, physicalDrums(), krmattr::kPhysicalModel, writePhysicalVoice);
    kit.setInsertEffect (kRoleKick, 0, kModuleCompressor, 1.0f);
    // A room for the wooden drums instead of the plate.
    setFactoryBusses (kit, kModuleReverb2, 1.15f);
}

} // namespace factory
} // namespace VELTRUM
