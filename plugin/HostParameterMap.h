// The host-parameter map: turns a kernel parameter change (id, value) into at
// most four module targets of the 17 programs (master mixer and filters,
// drum panning by its pan law, macros, effect controls, sample layers), and
// keeps for every id its last display entry (display value and display type
// code), from which the value texts are made. Names and texts of the host's
// parameters are asked of it.
//
// One map per processor. The kernel resolves on the audio thread against its
// own copy of each program's blocks (which only its thread changes, in the
// order of its commands); the message thread resolves against the stored
// images it edits. The two share no block. Each display entry (value and
// type) is one atomic word, so no reader pairs a value with another type.
#pragma once

#include "kernel/KRMParameterIds.h"
#include "kernel/KernelServices.h"
#include "plugin/KRMParameterTexts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>

namespace VELTRUM
{
struct KernelGlobals;
class KRMParameterHandler;

// What the map reads of the processor's stored instrument (the chunk
// manager's program and project images and its parameter handler). Blocks are
// whole module parameter blocks (three header words, then the parameters).
class KRMPresetChunkAccess
{
public:
    virtual ~KRMPresetChunkAccess() = default;
    virtual KRMParameterHandler* getParameterHandler() = 0;
    // A drum program's block of a slot (0-54); null when it has none.
    virtual const int16_t* getProgramModuleBlock (int drum, int slot) = 0;
    // The top program's block of a slot (55-75); null when it has none.
    virtual const int16_t* getTopModuleBlock (int slot) = 0;
    // The stored converted values of a program's slot (value ids 0-255); null
    // when there are none.
    virtual const float* getModuleValues (int program, int slot) = 0;
    // Steps of a stored pattern.
    virtual int getPatternLength (int bank, int pattern) = 0;
};

class KRMPresetChunkManager;

// The map's view of the processor's chunk manager.
class KRMChunkManagerAccess final : public KRMPresetChunkAccess
{
public:
    explicit KRMChunkManagerAccess (KRMPresetChunkManager& chunk) : mChunk (chunk) {}
    KRMParameterHandler* getParameterHandler() override;
    const int16_t* getProgramModuleBlock (int drum, int slot) override;
    const int16_t* getTopModuleBlock (int slot) override;
    const float* getModuleValues (int program, int slot) override;
    int getPatternLength (int bank, int pattern) override;

private:
    KRMPresetChunkManager& mChunk;
};

class HostParameterMap final : public HostParameterMapInterface
{
public:
    struct DisplayEntry
    {
        float value = 0.0f;
        int type = kDisplayPlain;
    };

    // The globals give the converters their sample rate; may be null (44.1 kHz).
    explicit HostParameterMap (const KernelGlobals* globals);

    void setChunkManager (KRMPresetChunkAccess* chunkManager) noexcept;
    int getCurrentDrum() const noexcept { return mCurrentDrum.load (std::memory_order_relaxed); }

    //--- HostParameterMapInterface
    void resolveHostParameterTargets (int id, float value, ParameterTarget (&targets)[kMaxParameterTargets],
                                      int& displayIndex, float& displayValue, int& displayType) noexcept override;
    void resolveKernelParameterTargets (ModuleBlockSource& blocks, int id, float value,
                                        ParameterTarget (&targets)[kMaxParameterTargets], int& displayIndex,
                                        float& displayValue, int& displayType) noexcept override;
    void setHostParameterMapValue (int id, float displayValue, int displayType) noexcept override;
    void setCurrentDrum (int drum) noexcept override;
    bool convertTargetForDisplay (const ParameterTarget& target, float& displayValue, int& displayType) noexcept override;

    // What the display entry of (id, x) is: the displayed target's converted
    // value and type. Always writes the outputs (the raw value and the
    // resolver's type, else 4, when it cannot convert) and answers whether
    // it could.
    bool getModuleValueForHostParameter (int id, float x, float& displayValue, int& displayType) noexcept;
    DisplayEntry getDisplayEntry (int id) const noexcept;
    // Every entry of ids 0-2374 from the handler's current values, as after a
    // preset load.
    void refreshDisplayEntries() noexcept;

    // Makes the handler's main values agree with the stored blocks: each value
    // whose module targets differ from the words in the blocks becomes the
    // value in 0..1 that resolves to those words. Where no value in 0..1
    // reaches a word (a default patch's word outside its macro's range), the
    // value stays and writeWord is given its targets, as a load would apply
    // them. Message thread, for an instrument built block by block.
    void matchValuesToBlocks (const std::function<void (const ParameterTarget&)>& writeWord);
    // Whether every module target of (id, x) equals the word its block holds.
    bool valueAgreesWithBlocks (int id, float x) noexcept;

    // The number of targets an applier takes: those before the first that ends the list.
    static int countAppliedTargets (const ParameterTarget (&targets)[kMaxParameterTargets]) noexcept;

    //--- Names and texts
    juce::String getParameterName (int id);
    bool getParameterNameChars (int id, char* buffer, int& length);
    // The text of the id's current display entry.
    juce::String getParameterText (int id);
    // The text the id would show at this value; empty when it has no stored
    // module value to convert.
    juce::String getParameterTextForValue (int id, float value);

private:
    // A display entry: the value's bits in the low half, the type in the high.
    static uint64_t packEntry (float value, int type) noexcept;
    static DisplayEntry unpackEntry (uint64_t bits) noexcept;

    struct Resolution
    {
        ParameterTarget* targets;
        ModuleBlockSource* blocks = nullptr; // null: the stored images
        int displayIndex = 0;
        float displayValue = 0.0f;
        int displayType = -1; // none given
    };

    // With storeOwnEntries the map writes the entries it decides itself.
    void resolve (int id, float x, Resolution& r, bool storeOwnEntries) noexcept;
    // The block a resolution reads: the kernel's when it gave its own, else
    // the stored image's; null (length 0) when there is none.
    const int16_t* blockOf (const Resolution& r, int program, int slot, int& length) noexcept;
    void resolveMacro (int drum, int macro, float x, Resolution& r) noexcept;
    void resolveMacroAssignmentTarget (const Resolution& r, int drum, const int16_t* assignment, float x,
                                       ParameterTarget& target) noexcept;
    void resolveEffectParameterTarget (int slot, int effect, int control, float x, Resolution& r) noexcept;
    void resolvePanning (int drum, float x, bool shaped, Resolution& r) noexcept;
    float handlerValue (int id) const noexcept;

    std::atomic<KRMPresetChunkAccess*> mChunkManager { nullptr };
    std::atomic<int> mCurrentDrum { 0 };
    std::array<std::atomic<uint64_t>, KRMParameterIds::kCount> mEntries;
    const KernelGlobals* mGlobals = nullptr;

    struct TextSource : KRMParameterTextSource
    {
        explicit TextSource (HostParameterMap& m) : map (m) {}
        float getParameterValue (int id) const override { return map.handlerValue (id); }
        int getPatternLength (int bank, int pattern) const override;
        HostParameterMap& map;
    } mTextSource { *this };

    JUCE_DECLARE_NON_COPYABLE (HostParameterMap)
};

} // namespace VELTRUM
