// The analog kit: sixteen drums made from the engine's oscillators, filter,
// mixer and envelopes, in the classic drum-machine manner: a swept sine kick,
// a snare of two tones and noise, metallic hats of detuned squares and
// high-passed noise (closed and open choke each other through their kinds),
// and so on. The kick and snare run through insert effects, the returns hold
// a plate and a tempo-synced echo, and the master carries a compressor.
#include "tools/factory/AnalogPatch.h"
#include "tools/factory/FactoryPatterns.h"
#include "tools/factory/KitDrums.h"

#include "engine/model/ModuleTypes.h"
#include "kernel/KRMParameterIds.h"

namespace VELTRUM
{
namespace factory
{
namespace
{
using AnalogDrum = KitDrum<AnalogVoice>;

// Delay words of the hosted block: left and right time (a tempo step when
// synced), left and right feedback, damping of the repeats, sync.
constexpr int kDelayTimeLeftWord = 9, kDelayTimeRightWord = 10, kDelayFeedbackLeftWord = 11,
              kDelayFeedbackRightWord = 12, kDelayDampingWord = 16, kDelaySyncWord = 19;
// The synced time steps are sixteenths of the word's range; step 10 repeats
// once a beat (a quarter note).
constexpr double kQuarterNoteStep = 10.5 / 16.0;

// Return 2 becomes a quarter-note echo: three or four repeats that fall away
// (feedback 0.4 after the effect's own 1.6 scaling) and darken as they go.
// A return is heard wet only; the dry hit comes through the main mix.
void setEchoReturn (KitBuilder& kit)
{
    constexpr int kReturn2 = 3;
    kit.setTopEffect (kReturn2, kModuleDelay, 1.0f);
    kit.setTopEffectSwitch (kReturn2, kDelaySyncWord, true);
    kit.setTopEffectWord (kReturn2, kDelayTimeLeftWord, kQuarterNoteStep);
    kit.setTopEffectWord (kReturn2, kDelayTimeRightWord, kQuarterNoteStep);
    kit.setTopEffectWord (kReturn2, kDelayFeedbackLeftWord, 0.25);
    kit.setTopEffectWord (kReturn2, kDelayFeedbackRightWord, 0.25);
    kit.setTopEffectWord (kReturn2, kDelayDampingWord, 0.3);
    kit.setReturnLevels (0.7f, 0.8f);
}

// Metallic partials of the hats and cymbals (inharmonic square waves).
const std::vector<Tone> kHatPartials = { { kSquare, 540.0, 0.45 }, { kSquare, 800.0, 0.45 }, { kSquare, 1170.0, 0.4 } };
const std::vector<Tone> kCymbalPartials = { { kSquare, 370.0, 0.4 }, { kSquare, 585.0, 0.4 }, { kSquare, 880.0, 0.4 },
                                            { kSquare, 1310.0, 0.35 } };

AnalogVoice tom (double hertz, double decayMs)
{
    AnalogVoice v;
    v.tones = { { kSine, hertz, 1.0 }, { kTriangle, hertz * 1.5, 0.25 } };
    v.pitchSweep = 0.12;
    v.pitchDecayMs = 120.0;
    v.noiseLevel = 0.08;
    v.noiseDecayMs = 25.0;
    v.filterMode = kLowPass2;
    v.cutoffHertz = 4000.0;
    v.decayMs = decayMs;
    v.gainDb = 7.5;
    return v;
}

std::vector<AnalogDrum> analogDrums()
{
    std::vector<AnalogDrum> d;

    AnalogVoice kick;
    kick.tones = { { kSine, 49.0, 1.0 } };
    kick.pitchSweep = 0.5;
    kick.pitchDecayMs = 45.0;
    kick.noiseLevel = 0.15;
    kick.noiseDecayMs = 6.0;
    kick.filterMode = kLowPass4;
    kick.cutoffHertz = 2500.0;
    kick.decayMs = 500.0;
    kick.gainDb = 5.5;
    d.push_back ({ kRoleKick, "Boom Kick", kKindBassDrum, kick, 0.80f, 0.5f, 0.0f, 0.0f });

    AnalogVoice snare;
    snare.tones = { { kTriangle, 185.0, 0.8 }, { kTriangle, 330.0, 0.5 } };
    snare.toneDecayMs = 110.0;
    snare.pitchSweep = 0.08;
    snare.pitchDecayMs = 25.0;
    snare.noiseLevel = 0.9;
    snare.noiseDecayMs = 230.0;
    snare.filterMode = kLowPass2;
    snare.cutoffHertz = 9000.0;
    snare.decayMs = 300.0;
    snare.gainDb = -5.5;
    d.push_back ({ kRoleSnare, "Crack Snare", kKindSnare, snare, 0.86f, 0.5f, 0.575f, 0.0f });

    AnalogVoice closedHat;
    closedHat.tones = kHatPartials;
    closedHat.noiseLevel = 0.8;
    closedHat.filterMode = kHighPass2;
    closedHat.cutoffHertz = 2500.0;
    closedHat.gainDb = 1.0;
    closedHat.decayMs = 55.0;
    d.push_back ({ kRoleClosedHat, "Tight Hat", kKindClosedHat, closedHat, 0.85f, 0.58f, 0.0f, 0.0f });

    AnalogVoice openHat = closedHat;
    openHat.decayMs = 480.0;
    openHat.gainDb = 0.0;
    d.push_back ({ kRoleOpenHat, "Open Hat", kKindOpenHat, openHat, 0.85f, 0.58f, 0.0f, 0.0f });

    AnalogVoice clap;
    clap.noiseLevel = 1.0;
    clap.filterMode = kBandPass2;
    clap.cutoffHertz = 1200.0;
    clap.resonance = 0.3;
    clap.attackMs = 2.0;
    clap.decayMs = 190.0;
    clap.gainDb = 16.0;
    d.push_back ({ kRoleClap, "Hand Clap", kKindClap, clap, 0.754f, 0.45f, 0.625f, 0.0f });

    d.push_back ({ kRoleLowTom, "Low Tom", kKindLowTom, tom (82.0, 520.0), 0.767f, 0.35f, 0.525f, 0.0f });
    d.push_back ({ kRoleMidTom, "Mid Tom", kKindMidTom, tom (110.0, 440.0), 0.754f, 0.5f, 0.525f, 0.0f });
    d.push_back ({ kRoleHighTom, "High Tom", kKindHighTom, tom (147.0, 360.0), 0.754f, 0.65f, 0.525f, 0.0f });

    AnalogVoice rim;
    rim.tones = { { kTriangle, 1660.0, 0.8 }, { kSquare, 500.0, 0.4 } };
    rim.filterMode = kBandPass2;
    rim.cutoffHertz = 1600.0;
    rim.decayMs = 35.0;
    rim.gainDb = 5.0;
    d.push_back ({ kRoleRim, "Rim Shot", kKindRim, rim, 0.754f, 0.42f, 0.5f, 0.0f });

    AnalogVoice cowbell;
    cowbell.tones = { { kSquare, 554.0, 0.6 }, { kSquare, 784.0, 0.6 } };
    cowbell.filterMode = kBandPass2;
    cowbell.cutoffHertz = 900.0;
    cowbell.decayMs = 280.0;
    cowbell.gainDb = 3.5;
    d.push_back ({ kRoleCowbell, "Cowbell", kKindPercussion, cowbell, 0.734f, 0.62f, 0.0f, 0.66f });

    AnalogVoice ride;
    ride.tones = kCymbalPartials;
    ride.noiseLevel = 0.5;
    ride.filterMode = kHighPass2;
    ride.cutoffHertz = 2000.0;
    ride.gainDb = 8.0;
    ride.decayMs = 1800.0;
    d.push_back ({ kRoleRide, "Ride", kKindRide, ride, 0.762f, 0.7f, 0.525f, 0.0f });

    AnalogVoice crash;
    crash.tones = kCymbalPartials;
    crash.noiseLevel = 1.0;
    crash.filterMode = kHighPass2;
    crash.cutoffHertz = 2500.0;
    crash.gainDb = 7.5;
    crash.decayMs = 2600.0;
    d.push_back ({ kRoleCrash, "Crash", kKindCrash, crash, 0.761f, 0.3f, 0.55f, 0.0f });

    AnalogVoice shaker;
    shaker.noiseLevel = 1.0;
    shaker.filterMode = kHighPass2;
    shaker.cutoffHertz = 2000.0;
    shaker.gainDb = 11.5;
    shaker.attackMs = 15.0;
    shaker.decayMs = 90.0;
    d.push_back ({ kRoleShaker, "Shaker", kKindPercussion, shaker, 0.734f, 0.66f, 0.0f, 0.0f });

    AnalogVoice conga;
    conga.tones = { { kSine, 220.0, 1.0 } };
    conga.pitchSweep = 0.05;
    conga.pitchDecayMs = 30.0;
    conga.filterMode = kLowPass2;
    conga.cutoffHertz = 5000.0;
    conga.decayMs = 260.0;
    conga.gainDb = 8.0;
    d.push_back ({ kRolePerc1, "Conga", kKindPercussion, conga, 0.774f, 0.38f, 0.5f, 0.0f });

    AnalogVoice clave;
    clave.tones = { { kSine, 2490.0, 1.0 } };
    clave.filterMode = kLowPass2;
    clave.cutoffHertz = 9000.0;
    clave.decayMs = 45.0;
    clave.gainDb = 10.0;
    d.push_back ({ kRolePerc2, "Clave", kKindPercussion, clave, 0.734f, 0.6f, 0.5f, 0.0f });

    AnalogVoice zap;
    zap.tones = { { kSine, 130.0, 1.0 } };
    zap.pitchSweep = 0.9;
    zap.pitchDecayMs = 160.0;
    zap.filterMode = kLowPass2;
    zap.cutoffHertz = 8000.0;
    zap.decayMs = 320.0;
    zap.gainDb = 9.0;
    d.push_back ({ kRolePerc3, "Zap", kKindEffect, zap, 0.754f, 0.5f, 0.0f, 0.66f });
    return d;
}
} // namespace

void buildAnalogKit (KitBuilder& kit)
{
    kit.setKitAttribute ("Style", "Electro");
    kit.setKitAttribute ("Characteristics", "Hard");
    kit.setKitAttribute ("Characteristics", "Short");
    addDrums (kit, analogDrums(), krmattr::kAnalog, writeAnalogVoice);
    // Inserts: the kick and snare get weight and bite.
    kit.setInsertEffect (kRoleKick, 0, kModuleCompressor, 1.0f);
    kit.setInsertEffect (kRoleSnare, 0, kModuleDistortion, 0.35f);
    setFactoryBusses (kit, kModulePlateReverb, 1.0f);
    setEchoReturn (kit);
}

void buildMotionKit (KitBuilder& kit)
{
    buildAnalogKit (kit);
    kit.setKitAttribute ("Characteristics", "Complex");
    // Per-step motion on every groove: the closed hat's filter opens from dark
    // to bright across the bar while the open hat's closes, and the shaker
    // travels from left to right. A lane's point is the position it puts its
    // target at on that step (cut-off and pan 0..1).
    constexpr int kCutoffLane = 0, kPanLane = 3;
    const struct { int role, lane; float first, last; } lanes[] = {
        { kRoleClosedHat, kCutoffLane, 0.35f, 1.0f },
        { kRoleOpenHat, kCutoffLane, 1.0f, 0.5f },
        { kRoleShaker, kPanLane, 0.1f, 0.9f },
    };
    auto& store = kit.patterns();
    for (const auto& l : lanes)
    {
        kit.setValue (KRMParameterIds::motionLaneEnableId (l.role, l.lane), 1.0f);
        for (int p = 0; p < factoryGrooveCount(); ++p)
        {
            const int steps = store.getPatternLength (0, (uint8_t) p);
            for (int s = 0; s < steps; ++s)
            {
                const float v = l.first + (l.last - l.first) * (float) s / (float) juce::jmax (1, steps - 1);
                for (uint8_t k = 0; k < 4; ++k)
                    store.setLanePoint (0, (uint8_t) p, (uint8_t) l.role, (uint8_t) s, l.lane, k, v);
                store.updateMotionMask (0, (uint8_t) p, (uint8_t) l.role, (uint8_t) s, uint64_t (1) << l.lane, v);
            }
        }
    }
}

} // namespace factory
} // namespace VELTRUM
