// A level meter: a bar of the meter picture that jumps up to each new peak
// and falls by a tenth of full scale at every tick of its owner's meter timer
// (from full to empty in ten ticks, half a second at 50 ms), with no hold.
// Levels are the kernel's signed-decibel codes: -90 dB and below show
// nothing, +24 dB and above the whole bar. The meter never reads audio: its
// owner hands it the codes of the kernel's level events.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace VELTRUM
{
class AudioMeter : public juce::Component
{
public:
    static constexpr float kFloorDb = -90.0f;
    static constexpr float kRangeDb = 114.0f; // up to +24 dB
    static constexpr float kFallStep = 0.1f;

    /** The picture to show; a null image takes the default 4 x 115 meter. */
    explicit AudioMeter (const juce::Image& picture = {});
    ~AudioMeter() override = default;

    /** The scale a code shows: (code + 90) / 114, limited to 0..1. */
    static float scaleOf (int8_t code) noexcept;

    /** A new peak: shown at once when above the level now, else ignored. */
    void setLevel (int8_t code);
    /** One tick of the meter timer: the level falls by one step. */
    void decay();
    void fall() { decay(); }

    float getLevel() const noexcept { return mLevel; }
    const juce::Image& getPicture() const noexcept { return mPicture; }

    void paint (juce::Graphics&) override;

private:
    float mLevel = -1.0f;
    float mFallStep = 0.0f;
    int mHoldCounter = 0;
    juce::Image mPicture;
};
} // namespace VELTRUM
