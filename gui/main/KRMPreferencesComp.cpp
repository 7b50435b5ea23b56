/*
 * Builds the preference rows from one constant table and groups them into titled sections. The
 * constructor walks the table once, makes a component for each entry by its kind and closes a
 * section whenever the next entry has another title. After that the class itself only follows the
 * switch for the fixed pad velocity, which enables or disables the velocity row.
 */
#include "gui/main/KRMPreferencesComp.h"

#include "gui/widgets/KRMBooleanPropertyComponent.h"
#include "gui/widgets/KRMChoicePropertyComponent.h"
#include "gui/widgets/KRMLibraryPathPropertyComponent.h"
#include "gui/widgets/KRMSliderPropertyComponent.h"
#include "midi/KRMDrumNoteMaps.h"
#include "midi/KRMMidiInputs.h"

namespace VELTRUM
{
namespace
{
// Selects the component that the constructor builds; a new kind needs its own case in the switch
// there, or the row pointer stays null.
enum class RowKind
{
    onOff,
    choice,
    velocity,
    libraryPath,
    sendMidi
};

// One table entry. Entries of a section must stand together: a title that came back later in the
// table would open a second section of that name.
struct Row
{
    const char* section;
    const char* label;
    RowKind kind;
    // The parameter the row is bound to; the library path row has none and carries -1.
    int id;
    bool tall;
    // Called while a choice row is built, so it must be set for that kind; the other kinds leave
    // it null.
    juce::StringArray (*choices)();
};

// Gives 17 entries: "Master" at index 0, then "Out 1" to "Out 16" at the index of their number.
juce::StringArray clickOutputs()
{
    juce::StringArray outputs { "Master" };
    for (int n = 1; n <= 16; ++n)
        outputs.add ("Out " + juce::String (n));
    return outputs;
}
juce::StringArray bankSwitchModes() { return { "Click on Bank switches immediatly", "Click on Bank and then Pattern" }; }
juce::StringArray sampleCopyModes() { return { "Never", "Always", "Ask me" }; }
juce::StringArray dialModes() { return { "Switch from Instrument to Kit Mode", "Switch from Instrument to Project Mode" }; }
juce::StringArray dragExportModes() { return { "Export to Wav File", "Export to Midi File" }; }
juce::StringArray wavSizes() { return { "One Pattern Length", "Two Patterns Length" }; }

const char* const kSequencer = "SEQUENCER";
const char* const kFile = "FILE";
const char* const kJogDial = "JOG DIAL";
const char* const kMidi = "MIDI IMPORT/EXPORT";

// The rows in display order; a section ends where the next begins.
const Row kRows[] = {
    { kSequencer, "Switch pattern instantaneously", RowKind::onOff, 2376, false, nullptr },
    { kSequencer, "Follow current step", RowKind::onOff, 2378, false, nullptr },
    { kSequencer, "Quantize Record", RowKind::onOff, 2381, false, nullptr },
    { kSequencer, "Auto-Start Song", RowKind::onOff, 2410, false, nullptr },
    { kSequencer, "Click Output", RowKind::choice, 2402, false, clickOutputs },
    { kSequencer, "Auto Roll Velocity", RowKind::onOff, 2414, false, nullptr },
    { kSequencer, "Next Bank/Pattern switch mode", RowKind::choice, 2412, false, bankSwitchModes },
    { kSequencer, "Automation loop free", RowKind::onOff, 2385, true, nullptr },
    { kFile, "Save a copy of audio samples in library", RowKind::choice, 2379, false, sampleCopyModes },
    { kFile, "Library Path", RowKind::libraryPath, -1, true, nullptr },
    { kJogDial, "Dial loading modes", RowKind::choice, 2419, false, dialModes },
    { kMidi, "Pattern Drag&Drop Export mode in Library", RowKind::choice, 2411, false, dragExportModes },
    { kMidi, "Wav export size", RowKind::choice, 2413, false, wavSizes },
    { kMidi, "Choose Drum map model for Midi Pattern Import", RowKind::choice, 2380, false, drummaps::getMidiImportMapModelNames },
    { kMidi, "Choose Midi Drum map model for Pads ", RowKind::choice, 2416, true, drummaps::getPadMapModelNames },
    { kMidi, "Enable default pad velocity", RowKind::onOff, KRMPreferencesComp::kFixedVelocityOn, true, nullptr },
    { kMidi, "Default Pad Velocity", RowKind::velocity, KRMPreferencesComp::kFixedVelocity, false, nullptr },
    { kMidi, "Send Midi from Sequencer", RowKind::sendMidi, KRMPreferencesComp::kSendSequencerMidi, false, nullptr },
    { kMidi, "Send Midi from Pads", RowKind::sendMidi, KRMPreferencesComp::kSendPadMidi, false, nullptr },
};
} // namespace

juce::String KRMPreferencesComp::midiOutPortName (int portNumber)
{
    return "IAC Driver Kelvo" + juce::String (portNumber) + " Midi OUT";
}

juce::StringArray KRMPreferencesComp::sendMidiTexts (int hostKind, int portNumber, bool portExists)
{
    // Only host kind 2 names the port. There both answers carry the same port text, so a missing
    // port shows whether the row is on or off.
    if (hostKind != 2)
        return { "Yes", "No" };
    const juce::String port = midiOutPortName (portNumber);
    const juce::String text = portExists ? "Uses \"" + port + "\" to record the Midi"
                                         : "#### WOULD USE \"" + port + "\" BUT THE PORT DOESN'T EXIST ####";
    return { "Yes: " + text, "No: " + text };
}

KRMPreferencesComp::KRMPreferencesComp (VJGuiInterface* hub) : KRMPropertyPanel (kSectionTitleHeight, 0), mHub (hub)
{
    // Without a hub the kind is 0, which keeps the plain texts and also keeps the block below from
    // using a null hub.
    const int hostKind = mHub != nullptr ? (int) mHub->getParameter (kHostKind) : 0;
    juce::StringArray sendTexts { "Yes", "No" };
    if (hostKind == 2)
    {
        const int port = (int) mHub->getParameter (kMidiOutPort);
        auto* inputs = KRMMidiInputs::getInstance();
        // If the list of MIDI inputs does not exist, the port counts as missing.
        const bool exists = inputs != nullptr
                            && inputs->isMidiInputDeviceAvailable (midiOutPortName (port));
        sendTexts = sendMidiTexts (2, port, exists);
    }

    juce::Array<juce::PropertyComponent*> section;
    const char* title = kRows[0].section;
    for (size_t i = 0; i < std::size (kRows); ++i)
    {
        const auto& r = kRows[i];
        juce::PropertyComponent* row = nullptr;
        switch (r.kind)
        {
            case RowKind::onOff: row = new KRMBooleanPropertyComponent (mHub, r.id, r.label, "Yes", "No", r.tall); break;
            case RowKind::sendMidi:
                row = new KRMBooleanPropertyComponent (mHub, r.id, r.label, sendTexts[0], sendTexts[1], r.tall);
                break;
            case RowKind::choice: row = new KRMChoicePropertyComponent (mHub, r.id, r.label, r.choices(), r.tall); break;
            // The velocity row is also remembered by itself, because parameterChanged has to reach
            // it.
            case RowKind::velocity: row = mVelocityRow = new KRMSliderPropertyComponent (mHub, r.id, r.label, 0.0f, 127.0f, 1.0f, r.tall); break;
            case RowKind::libraryPath: row = new KRMLibraryPathPropertyComponent (r.tall); break;
        }
        // Kept for findRow only; the sections own the rows.
        mRows.add (row);
        section.add (row);
        // The end of the table is tested first, so the entry after the last is never read. Titles
        // are compared as text. At index 7 the next title is "FILE", so the first eight rows
        // become "SEQUENCER".
        const bool sectionEnds = i + 1 == std::size (kRows) || juce::String (kRows[i + 1].section) != title;
        if (sectionEnds)
        {
            addSection (title, section, true, i + 1 == std::size (kRows));
            // Emptied so that the next section does not receive these rows a second time.
            section.clear();
            if (i + 1 < std::size (kRows))
                title = kRows[i + 1].section;
        }
    }
    if (mHub != nullptr)
        mHub->addParameterListener (kFixedVelocityOn, this);
}

KRMPreferencesComp::~KRMPreferencesComp()
{
    // The listener goes before the rows do, since parameterChanged uses the velocity row.
    if (mHub != nullptr)
        mHub->removeParameterListener (kFixedVelocityOn, this);
    clear();
}

juce::PropertyComponent* KRMPreferencesComp::findRow (const juce::String& label) const
{
    // Compares the whole name, trailing blanks included, and returns the first match in display
    // order.
    for (auto* row : mRows)
        if (row->getName() == label)
            return row;
    return nullptr;
}

void KRMPreferencesComp::parameterChanged (int id, float value)
{
    if (id == kFixedVelocityOn && mVelocityRow != nullptr)
        mVelocityRow->setEnabled (value != 0.0f);
}
} // namespace VELTRUM
