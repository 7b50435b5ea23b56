// An undo owner that records what the actions ask of it, for the undo tests.
#pragma once

#include "plugin/KRMLoadUndoActions.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krmtest
{
// Most calls are noted in a list and answered at once, so a test can compare the lists with what
// it expects. The values map makes a value set by an action readable again through getParameter,
// and the flags choose which requests are refused.
struct RecordingUndoOwner : VELTRUM::KRMInstrumentUndoOwner
{
    // KRMUndoOwner
    void setParameterForUndo (int id, float value) override { sent.emplace_back (id, value), values[id] = value; }
    // Kept apart from sent, so a test can tell a stored value from a sent one, though both change
    // what getParameter returns.
    void storeParameterForUndo (int id, float value) override { stored.emplace_back (id, value), values[id] = value; }
    // The count check keeps a read of an unknown id from adding it to the map; such an id reads as
    // 0.
    float getParameter (int id) override { return values.count (id) ? values[id] : 0.0f; }
    juce::String getParameterName (int id) override { return "Param " + juce::String (id); }
    void sendDisplayText (const juce::String& text, bool flag) override { texts.push_back (text), textFlags.push_back (flag); }
    bool sendMotionLaneChanged (int track, int lane) override { return lanes.emplace_back (track, lane), true; }
    bool isEditorOpen() override { return editorOpen; }
    void sendPatternDataChanged (int track) override { patternMessages.push_back (track); }
    void sendSongChainChanged() override { ++songChainMessages; }
    void setEditorParameter (int id, float value, bool toKernel) override
    {
        // The toKernel flag is only noted. The value goes to values but not to sent or stored.
        editorValues.push_back ({ id, value, toKernel });
        values[id] = value;
    }

    // KRMInstrumentUndoOwner: a small instrument of plain bytes.
    void writeParameterValues (juce::MemoryBlock& out) override { out.replaceAll (&parameterValue, sizeof parameterValue); }
    // An image of any size but that of one float is refused, and the present value then stays as
    // it was.
    bool readParameterValues (const juce::MemoryBlock& image) override
    {
        if (image.getSize() != sizeof parameterValue)
            return false;
        std::memcpy (&parameterValue, image.getData(), sizeof parameterValue);
        return true;
    }
    // The image holds the UTF-8 bytes without a closing zero. The drum indexes the array directly,
    // so it must lie between 0 and kDrums - 1.
    void writeProgram (int drum, juce::MemoryBlock& out) override { out.replaceAll (programs[(size_t) drum].toRawUTF8(), programs[(size_t) drum].getNumBytesAsUTF8()); }
    bool readProgram (int drum, const juce::MemoryBlock& image) override { return programs[(size_t) drum] = image.toString(), true; }
    void writeProject (juce::MemoryBlock& out) override { out.replaceAll (project.data(), project.size()); }
    bool readProject (const juce::MemoryBlock& image) override
    {
        // assign replaces the old content and its length, so an empty image leaves an empty
        // project.
        project.assign (static_cast<const uint8_t*> (image.getData()), static_cast<const uint8_t*> (image.getData()) + image.getSize());
        return true;
    }
    bool writeDrumAttributes (int drum, juce::XmlElement& root) override
    {
        if (! hasPreset)
            return false;
        // Drum 3, for example, gives the element "Instrument3Attributes"; readDrumAttributes
        // builds the same name, so the two must change together.
        auto* e = root.createNewChildElement ("Instrument" + juce::String (drum) + "Attributes");
        e->setAttribute ("SAMPLE_PATH_0", attributes[(size_t) drum]);
        return true;
    }
    bool readDrumAttributes (int drum, const juce::XmlElement& root) override
    {
        if (! hasPreset)
            return false;
        // The tag is noted before the child is looked up, so a root without this drum's element
        // still leaves a trace. In that case the attribute keeps its value and the call succeeds.
        attributeRoots.push_back (root.getTagName());
        if (auto* e = root.getChildByName ("Instrument" + juce::String (drum) + "Attributes"))
            attributes[(size_t) drum] = e->getStringAttribute ("SAMPLE_PATH_0");
        return true;
    }
    // Without a preset the && stops early, so name is left untouched and the result is false.
    bool writeKitName (juce::String& name) override { return hasPreset && (name = kitName, true); }
    bool readKitName (const juce::String& name) override { return hasPreset && (kitName = name, true); }
    // Reloads share one list, which keeps their order: -1 is the whole kit, -2 the kit's samples,
    // and other numbers are drums. A refused request is noted too.
    bool restoreKitFromUndo() override { return reloads.push_back (-1), acceptReloads; }
    bool reloadKitSamples() override { return reloads.push_back (-2), acceptReloads; }
    // With busyAfterEachReload set, a first drum is accepted and a second is noted but refused,
    // until the test sets acceptReloads to true again.
    bool restoreInstrumentFromUndo (int drum) override
    {
        reloads.push_back (drum);
        if (! acceptReloads)
            return false;
        // Each accepted drum reload keeps the manager busy until it is taken.
        acceptReloads = ! busyAfterEachReload;
        return true;
    }
    // The load counts as running as long as the base class has reloads pending.
    bool isLoadRunning() override { return getPendingReloads() > 0; }
    bool loadSample (int drum, int layer, const juce::File& file, bool checkFree, bool update) override
    {
        // A call reads like "load 2/1 kick.wav check update": drum, layer, the file name without
        // its folder, then a word for each flag that is set.
        sampleCalls.push_back ("load " + std::to_string (drum) + "/" + std::to_string (layer) + " " + file.getFileName().toStdString()
                               + (checkFree ? " check" : "") + (update ? " update" : ""));
        return ! refuseSampleLoads;
    }
    bool clearSample (int drum, int layer) override
    {
        sampleCalls.push_back ("clear " + std::to_string (drum) + "/" + std::to_string (layer));
        return true;
    }
    void reloadDrumSamples (int drum) override { sampleCalls.push_back ("reload " + std::to_string (drum)); }
    // The same path is given for every drum and layer.
    juce::String getSampleFilePath (int, int) override { return samplePath; }
    void showAlert (const juce::String& title, const juce::String& message) override { alerts.push_back (title + ": " + message); }
    void refreshCurrentPreset (int drum) override { refreshedDrums.push_back (drum); }

    std::vector<std::pair<int, float>> sent, stored;
    std::map<int, float> values;
    std::vector<juce::String> texts;
    std::vector<bool> textFlags;
    std::vector<std::pair<int, int>> lanes;
    bool editorOpen = false;
    std::vector<int> patternMessages;
    int songChainMessages = 0;
    struct EditorValue
    {
        int id;
        float value;
        bool toKernel;
        // Lets whole lists be compared in one expectation. The floats must match exactly, which
        // holds for values passed through unchanged.
        bool operator== (const EditorValue& o) const { return id == o.id && value == o.value && toKernel == o.toKernel; }
    };
    std::vector<EditorValue> editorValues;

    float parameterValue = 0.0f;
    std::array<juce::String, kDrums> programs;
    std::vector<uint8_t> project;
    std::array<juce::String, kDrums> attributes;
    juce::String kitName; // the current preset's "Kit"
    // When false, the drum attribute and kit name calls fail and change nothing.
    bool hasPreset = true;
    std::vector<juce::String> attributeRoots;
    std::vector<int> reloads;
    bool acceptReloads = true, busyAfterEachReload = false;
    bool refuseSampleLoads = false; // the layer load says the file cannot be read
    std::vector<std::string> sampleCalls;
    juce::String samplePath;
    std::vector<juce::String> alerts;
    std::vector<int> refreshedDrums;
};
} // namespace krmtest
