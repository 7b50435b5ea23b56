// What the controller's jog-dial browser asks of its processor, forwarded to
// the processor's UI event manager: the value store, the kernel's parameter
// path (the browser's writes are controller edits the kernel takes), the
// controller display and the manager's library loads.
//
// A separate object rather than the processor itself: the browser's
// setParameter is not the host's AudioProcessor::setParameter.
// Message thread only, as the browser.
#pragma once

#include "midi/KRMJogServices.h"

namespace VELTRUM
{
class KRMUIEventManager;

class KRMProcessorJogServices final : public KRMJogServices
{
public:
    explicit KRMProcessorJogServices (KRMUIEventManager& manager) noexcept : mManager (manager) {}

    float getParameter (int id) override;
    void setParameter (int id, float value) override;
    void sendDisplayText (const juce::String& text, bool keep, int fixedCharacters) override;
    void postBrowseMessage (const juce::String& presetId, int position) override;
    bool loadInstrumentIntoDrum (int index, int drum, KRMPresetFilterManager& list) override;
    bool loadPreset (int kind, int index, KRMPresetFilterManager& list) override;

private:
    KRMUIEventManager& mManager;
};

} // namespace VELTRUM
