// The library side of the UI event manager: the loader starters, the sample
// paths of the current kit and the drum moves of the filter manager, adapted
// to the manager's UIEventLibrary interface.
#pragma once

#include "kernel/KRMUIEventManager.h"

namespace VELTRUM
{
// STAND-IN for the library side until the preset filter managers and the
// loader threads are built: no loader starts, the kit names no sample files.
class KRMUIEventLibrary final : public UIEventLibrary
{
public:
    std::unique_ptr<UIEventLoader> startInstrumentLoader (int, int, int, int) override { return nullptr; }
    std::unique_ptr<UIEventLoader> startPresetLoader (int, int, bool) override { return nullptr; }
    std::unique_ptr<UIEventLoader> startUndoLoader() override { return nullptr; }
    void loadDrumFromPreset (int, int) override {}
    juce::String getSampleFilePath (int, int) override { return {}; }
    juce::File findLayerSampleFile (const juce::File&, int, int, int) override { return {}; }
    juce::String getDrumAttribute (int, const juce::String&) override { return {}; }
    void setDrumAttribute (int, const juce::String&, const juce::String&, bool) override {}
    void refreshEditor (int) override {}
    void presetLoadFinished() override {}
    void clearUndoHistory() override {}
};

} // namespace VELTRUM
