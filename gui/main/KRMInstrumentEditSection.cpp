#include "gui/main/KRMInstrumentEditSection.h"

#include "gui/widgets/KRMKnobs.h"
#include "kernel/KRMParameterIds.h"
#include "tables/KRMImageCatalog.h"
#include "tables/KRMPanelLayout.h"

#include <cmath>

namespace VELTRUM
{
namespace
{
using Id = KRMParameterIds;
using Encoder = KRMInstrumentEditSection::EncoderId;

// What each encoder shows of the current drum: the mirror that moves it (and
// names the drum's own parameter) and the motion lane it follows.
struct EncoderRole
{
    int mirror;
    int motionLane;
};
constexpr EncoderRole kRoles[KRMInstrumentEditSection::kEncoderCount] = {
    { 2500, 0 }, // cutoff
    { 2501, 1 }, // resonance
    { 2502, 4 }, // send 1
    { 2503, 5 }, // send 2
    { 2499, 3 }, // panning
    { 2498, 2 }, // volume
};
// The encoders are made in this order (which is also their order as children).
constexpr Encoder kCreationOrder[] = { Encoder::kVolume, Encoder::kPanning, Encoder::kSend1,
                                       Encoder::kSend2,  Encoder::kCutoff,  Encoder::kResonance };
// The order the section registers for the current drum and the mirrors.
constexpr int kFollowed[] = { Id::kCurrentDrum, 2498, 2499, 2502, 2503, 2500, 2501 };
constexpr int kDrums = 16;
} // namespace

int KRMInstrumentEditSection::mirrorOf (EncoderId which) noexcept { return kRoles[which].mirror; }

KRMInstrumentEditSection::KRMInstrumentEditSection (VJGuiInterface* gui, void* timer, void* context,
                                                    PatternInfoReader* store)
    : UIEventSender (gui, timer, context), KRMSection ("InstrumentEdit"), patternStore (store)
{
    for (auto which : kCreationOrder)
    {
        auto* encoder = new KRMEncoder (mGui, -1, true, -1);
        encoder->setRange (0.0, 1.0, kInterval);
        encoder->setTextBoxStyle (juce::Slider::NoTextBox, false, 80, 20);
        if (which == kSend1 || which == kSend2)
            encoder->setSkew (kSendSkew);
        encoder->setSliderValueFromProportion (0.5f, false, false);
        addAndMakeVisible (encoder);
        encoders[(size_t) which] = encoder;
    }
    resized();
    bindToCurrentDrum();
    if (mGui != nullptr)
        for (int id : kFollowed)
            mGui->addParameterListener (id, this);
}

KRMInstrumentEditSection::~KRMInstrumentEditSection()
{
    if (mGui != nullptr)
        for (int id : kFollowed)
            mGui->removeParameterListener (id, this);
}

void KRMInstrumentEditSection::refresh() { bindToCurrentDrum(); }

void KRMInstrumentEditSection::resized()
{
    const auto& strip = art::kImageFamilies[art::kEncoderStrip];
    for (int i = 0; i < kEncoderCount; ++i)
        encoders[(size_t) i]->setBounds (layout::kEditEncoderX[i], layout::kEditEncoderY, strip.width,
                                         strip.height / strip.frames);
}

void KRMInstrumentEditSection::bindToCurrentDrum()
{
    if (mGui == nullptr)
        return;
    // The kernel's value, read back as a drum number; host automation may
    // put anything here, so a value that names no drum changes nothing.
    const float value = mGui->getParameter (Id::kCurrentDrum);
    if (! std::isfinite (value))
        return;
    const double position = std::trunc ((double) value * 15.0 + 0.5);
    if (position < 0.0 || position >= kDrums)
        return;
    const int drum = (int) position;
    for (int i = 0; i < kEncoderCount; ++i)
    {
        auto& encoder = *encoders[(size_t) i];
        encoder.setMotionParameterId (Id::motionValueId (drum, kRoles[i].motionLane));
        encoder.setParameterId (Id::drumIdOfMirror (kRoles[i].mirror, drum));
    }
    boundDrum = drum;
}

void KRMInstrumentEditSection::parameterChanged (int id, float value)
{
    if (id == Id::kCurrentDrum)
        return bindToCurrentDrum();
    for (int i = 0; i < kEncoderCount; ++i)
        if (kRoles[i].mirror == id)
            return encoders[(size_t) i]->setSliderValueFromProportion (value, false, false);
}
} // namespace VELTRUM
