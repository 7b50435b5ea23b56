// The kernel parameter ids: every value that the GUI, the host, the controller
// and the sequencer exchange with the kernel is addressed by an id 0-3212.
// Ids 0-766 are the host's automatable parameters (host index = id).
//
// This table says where an id's value is stored, its default and its name as
// the host and the GUI show it. Names depend on the current kit (drum kinds,
// effect types, macro names), which a KRMParameterNameContext supplies.
//
// Every function here is a pure lookup; defaultValue, storage and the mirror
// helpers may be called on the audio thread.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace VELTRUM
{
// What a parameter's name depends on. The default answers every value with
// its default and knows no macro names.
class KRMParameterNameContext
{
public:
    virtual ~KRMParameterNameContext() = default;
    // The current value of a parameter id (drum kinds 2464-2479, effect types
    // 832-867, master filter type 5, current drum 2497).
    virtual float value (int id) const;
    // The name the current preset assigns to macro m (0-5) of a drum
    // ("AssignParameter_m"); empty when none.
    virtual juce::String macroName (int drum, int macro) const;
    // Whether a preset is current: without one the drums have no labels.
    virtual bool hasCurrentPreset() const;
};

class KRMParameterIds
{
public:
    static constexpr int kCount = 3213;
    static constexpr int kHostCount = 767;

    // Storage blocks
    static constexpr int kMainFirst = 0, kMainCount = 2375;          // 0-2374
    static constexpr int kPreferenceFirst = 2376, kPreferenceCount = 46; // 2376-2421
    static constexpr int kDrumKindFirst = 2464;                     // attribute "Drum"
    static constexpr int kGeneratorFirst = 2480;                    // attribute "Generator"
    static constexpr int kSecondFirst = 2497, kSecondCount = 716;   // 2497-3212

    // Each drum's six sample layers keep their window and level in six blocks
    // of 96 ids (6 x drum + layer): reverse, start, fade-in end, fade-out
    // start, end and level, words 4-9 of the layer's settings record.
    static constexpr int kLayerSettingFirst[6] = { 1010, 1106, 1202, 1298, 1394, 1506 };
    static constexpr int kLayersPerDrum = 6;

    enum class Storage
    {
        kMain,          // main block of 2375 floats
        kNone,          // not stored (reads 0, or -1 for 2496)
        kPreference,    // preference block, key "0".."45"
        kKitDrumKind,   // the kit's attribute "Drum" of a drum
        kKitGenerator,  // the kit's attribute "Generator" of a drum
        kSecond         // second block of 716 floats
    };

    static constexpr int kCurrentDrum = 2497;

    // The ids the kernel acts on by number.
    enum KernelId : int
    {
        kMainVolume = 0,
        kBpmSpeed = 1,
        kMasterFilterCutoff = 3,
        kMasterFilterBypass = 6,
        kMuteFirst = 7,   // + drum
        kSoloFirst = 23,  // + drum
        kLoopMode = 105,
        kLoopDivide = 106,
        kLoopMoveMode = 107,
        kLoopPosition = 108,
        kInsert1First = 335, // + 12 × drum + control
        kInsert2First = 527, // + 12 × drum + control
        kReturn1First = 719,
        kReturn2First = 731,
        kMaster1First = 743,
        kMaster2First = 755,
        kEffectControls = 12,
        kEffectBypassControl = 10, // control of an effect slot that bypasses it
        kMotionEnableFirst = 1751, // + 39 × drum + lane
        kMotionEnableLast = 2374,
        kFollowMode = 2378,
        kMidiImportMapModel = 2380,
        kHostTempoFollow = 2409,
        kPadMapModel = 2416,
        kPadMode = 2505,
        kBank = 2514,
        kPattern = 2515,
        kQueuedBank = 2516,
        kQueuedPattern = 2517,
        kPlayPosition = 2518,
        kAccentMode = 2519,
        kCurrentStepsPage = 2520,
        kLoopDivisor = 2521,
        kPatternResolution = 2522,
        kPatternLength = 2523,
        kLengthEditState = 2524,
        kSongMode = 2525,
        kSongPosition = 2526,
        kRecord = 2527,
        kPlayState = 2528,
        kStepKey = 3143,
        kTapMode = 3159,
        kEditMode = 3160,
        kControllerFunction = 3169,
        kControllerFunctionQuiet = 3170,
        kTapTempo = 3171,
        kAllEffectsBypass = 3177,
        kBarDown = 3182,
        kBarUp = 3183,
        kDisplayBlocked = 3184,
        kTappedTempo = 3206
    };
    // The controls the kernel hands to the processor's control dispatcher.
    static constexpr int kPadButtonFirst = 2424, kBankButtonFirst = 2440, kPatternButtonFirst = 2444;
    static constexpr int kCreationArgument = 3212;

    static bool isValid (int id) noexcept { return id >= 0 && id < kCount; }
    static bool isHostParameter (int id) noexcept { return id >= 0 && id < kHostCount; }
    // The host-visible ids, in host order.
    static const std::array<int, kHostCount>& hostParameterIds() noexcept;

    static Storage storageOf (int id) noexcept;
    // The id's index inside its block (the drum for kit attributes); -1 when
    // it is not stored or not an id.
    static int storageIndex (int id) noexcept;
    // The value a store holds for the id before anything is written; 3212
    // takes the store's creation argument. Ids without storage give what they
    // read (0, or -1 for 2496).
    static float defaultValue (int id, float creationArgument = 0.0f) noexcept;
    // The range a main value (0-2374) is kept in when it comes from outside
    // (a stored state): 0..1 for the host's parameters, for the values the
    // engine scales to a module's full range and for switches; the range of
    // a module word for the values the engine takes as whole numbers. Other
    // ids give 0..0.
    struct Range
    {
        float minimum = 0.0f, maximum = 0.0f;
        float clamp (float v) const noexcept { return v < minimum ? minimum : v > maximum ? maximum : v; }
    };
    static Range mainValueRange (int id) noexcept;
    // The property key a preference is saved under ("0".."45"); empty otherwise.
    static juce::String preferenceKey (int id);

    // The id's name; empty for ids without one (the host's unused ids are
    // named "Parameter %i (unused)").
    static juce::String name (int id, const KRMParameterNameContext& context);
    static juce::String name (int id);

    // A drum's label: its kind's abbreviation and number ("BD 1"); empty for
    // a kind without an abbreviation (0, or outside the table).
    static juce::String drumLabel (int kind, int drum);

    //--- Current-drum mirrors
    // The mirror (2498-2503) that a drum's volume, panning, send, cutoff or
    // resonance id writes too; -1 for other ids.
    static int currentDrumMirrorOf (int id) noexcept;
    // The drum's own id behind a mirror; -1 when `mirrorId` is not a mirror.
    static int drumIdOfMirror (int mirrorId, int drum) noexcept;
    // The current drum named by a value of 2497.
    static int currentDrumFromValue (float value) noexcept;

    //--- Motion lanes (39 per drum: 0 cutoff, 1 resonance, 2 volume, 3 panning,
    // 4-5 sends, 6-11 macros, 12-23 insert 1 controls, 24-35 insert 2, 36-38 spare)
    static constexpr int kMotionLanes = 39;
    static int motionLaneEnableId (int drum, int lane) noexcept;
    // The id whose engine target a lane drives; -1 for spare lanes.
    static int motionLaneBaseId (int drum, int lane) noexcept;
    // The motion-value id that playback writes for a lane; -1 for spare lanes.
    static int motionValueId (int drum, int lane) noexcept;
    // The id whose engine targets a motion-value id (2566-3141) drives; -1
    // for any other id.
    static int motionValueBaseId (int motionValue) noexcept;
};

} // namespace VELTRUM
