// The strip of six endless encoders above the drum columns of the main
// panel: cutoff, resonance, send 1, send 2, panning and volume of the current
// drum (parameter 2497). When the current drum changes every encoder is bound
// to that drum's own parameter and motion value; the current-drum mirrors
// (2498-2503) move their encoder without sending anything back. The section
// paints nothing: the plate beneath carries the captions.
#pragma once

#include "gui/main/KRMSection.h"
#include "gui/main/UIEventSender.h"

#include <array>

namespace VELTRUM
{
class KRMEncoder;
class PatternInfoReader;

class KRMInstrumentEditSection : public UIEventSender, public KRMSection, public VJParameterListener
{
public:
    // The encoders, in the order of their places from left to right.
    enum EncoderId
    {
        kCutoff,
        kResonance,
        kSend1,
        kSend2,
        kPanning,
        kVolume,
        kEncoderCount
    };
    static constexpr double kInterval = 0.001;
    static constexpr double kSendSkew = 0.3;

    /** The pattern store is kept, not used. */
    KRMInstrumentEditSection (VJGuiInterface* gui, void* timer, void* context, PatternInfoReader* patternStore);
    ~KRMInstrumentEditSection() override;

    /** Binds the encoders to the current drum again. */
    void refresh() override;
    void resized() override;
    void parameterChanged (int id, float value) override;

    KRMEncoder& getEncoder (EncoderId which) const noexcept { return *encoders[(size_t) which]; }
    /** The drum the encoders act on. */
    int getBoundDrum() const noexcept { return boundDrum; }

    // The mirror parameter (2498-2503) that sets an encoder's value.
    static int mirrorOf (EncoderId which) noexcept;

private:
    /** The drum parameter 2497 names; a value naming no drum (not a number,
        below drum 1 or above drum 16) leaves the binding as it is. */
    void bindToCurrentDrum();

    // Children, owned through the section.
    std::array<KRMEncoder*, kEncoderCount> encoders {};
    PatternInfoReader* const patternStore;
    int boundDrum = -1;
};
} // namespace VELTRUM
