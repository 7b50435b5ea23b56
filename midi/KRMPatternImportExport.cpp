/*
 * Moves patterns between files and the store and tells the interface how it went. An import
 * settles bank and pattern, wraps them in a KRMPatternBlock for the MIDI or REX reader, posts a
 * result and then announces the changed pattern; an export wraps them the same way for the file
 * writer and returns the path. The store, interface, kernel side and MIDI manager come from the
 * context, and the work that needs one is left out when it is null.
 */
#include "midi/KRMPatternImportExport.h"
#include "midi/KRMRexImporter.h"

#include "midi/KRMDrumNoteMaps.h"
#include "midi/KRMMidiPatternFiles.h"
#include "midi/VeltrumMidiManager.h"
#include "presets/VeltrumFindFolder.h"

#include <algorithm>
#include <cmath>

namespace VELTRUM
{
namespace
{
using Ids = KRMParameterIds;
} // namespace

KRMPatternImportExport::KRMPatternImportExport (Context context) : mContext (context)
{
    jassert (mContext.parameters != nullptr);
}

// The MIDI manager is the interface's own, if it is a VeltrumMidiManager; with any other type the
// pointer is null and applyPadMapModel does nothing.
KRMPatternImportExport::KRMPatternImportExport (VJGuiInterface& gui, ParameterReaderInterface& parameters,
                                                KRMPatternRecallInfoReader* store)
    : KRMPatternImportExport (Context { &parameters, store, &gui, nullptr, gui.getMidiManager() != nullptr
                                                                             ? dynamic_cast<VeltrumMidiManager*> (gui.getMidiManager())
                                                                             : nullptr })
{
}

int KRMPatternImportExport::parameterInt (int id) const
{
    const float v = mContext.parameters != nullptr ? mContext.parameters->getParameter (id) : 0.0f;
    // Converting NaN, infinity or a float too large for int is undefined in C++; the test catches
    // the first two. Fractions are cut off, so 2.9 reads as 2.
    return std::isfinite (v) ? (int) v : 0;
}

void KRMPatternImportExport::post (int id, std::initializer_list<int> ints) const
{
    // Tested before the allocation, so no message is created without a receiver.
    if (mContext.gui == nullptr)
        return;
    auto* m = new VJGuiMessage ((int) ints.size(), 0);
    std::copy (ints.begin(), ints.end(), m->ints);
    mContext.gui->sendGuiMessage (id, m, false);
}

// Both importers call this after a failed read as well. The motion lanes are renewed only if the
// given numbers equal the current bank and pattern parameters, so callers pass the numbers really
// written to.
void KRMPatternImportExport::patternChanged (int bank, int pattern) const
{
    post (kPatternChangedMessage, { kPatternChangedValue });
    // The steps went with their motion points: the player's lanes of the
    // playing pattern are renewed.
    if (mContext.kernelSide != nullptr && bank == parameterInt (Ids::kBank) && pattern == parameterInt (Ids::kPattern))
        mContext.kernelSide->sendMotionLaneChanged (KernelEventUIManager::kAllTracks, KernelEventUIManager::kAllLanes);
}

bool KRMPatternImportExport::importMidiFile (const juce::String& path, juce::String* reason)
{
    return importMidiFileInto (path, -1, -1, -1, reason);
}

bool KRMPatternImportExport::importMidiFileInto (const juce::String& path, int bank, int pattern, int model,
                                                 juce::String* reason)
{
    // A negative bank, pattern or model stands for the current parameter value. The model is
    // clamped after that, which covers both a given number and a parameter out of range.
    if (bank < 0)
        bank = parameterInt (Ids::kBank);
    if (pattern < 0)
        pattern = parameterInt (Ids::kPattern);
    if (model < 0)
        model = parameterInt (Ids::kMidiImportMapModel);
    model = std::clamp (model, 0, drummaps::kModels - 1);

    MidiImportInfo info;
    juce::String why;
    bool imported = false;
    if (mContext.store == nullptr)
        why = "No pattern store to import into";
    else if (path.isEmpty())
        why = "No MIDI file given";
    else
    {
        KRMPatternBlock block (*mContext.store, bank, pattern);
        // A relative path is resolved against the working directory, while an absolute one
        // replaces it.
        imported = patternfiles::readMidiFileIntoPattern (block, juce::File::getCurrentWorkingDirectory().getChildFile (path),
                                                          model, info, why);
        // The block may have clamped the numbers: bank 7 was written as 3, and patternChanged must
        // compare that one.
        bank = block.bank();
        pattern = block.pattern();
    }
    if (imported)
        post (kMidiImportedMessage, { model, info.numerator, info.denominator, info.bars });
    else
        post (kMidiImportedMessage, { -1, 0, 0, 0 });
    patternChanged (bank, pattern);
    if (! imported && reason != nullptr)
        *reason = why;
    return imported;
}

void KRMPatternImportExport::importRexFile (const juce::String& path)
{
    // The returned code is dropped, so the outcome shows only in the posted message.
    KRMUnavailableRexDecoder decoder;
    importRexFile (path, decoder);
}

int KRMPatternImportExport::importRexFile (const juce::String& path, KRMRexDecoder& decoder)
{
    // The library stays loaded for this import only.
    KRMRexImporter importer (decoder);
    // Nothing has been written at this point, so neither slices nor a pattern change are
    // announced.
    if (importer.getLoadError() != KRMRexImporter::kImported)
    {
        post (kRexImportedMessage, { importer.getLoadError() });
        return importer.getLoadError();
    }
    const int bank = parameterInt (Ids::kBank), pattern = parameterInt (Ids::kPattern);
    juce::StringArray paths;
    // Stays the result when there is no store or the path is not absolute.
    int result = KRMRexImporter::kLibraryError;
    if (mContext.store != nullptr && juce::File::isAbsolutePath (path))
    {
        KRMPatternBlock block (*mContext.store, bank, pattern);
        result = importer.importRexFile (juce::File (path), paths, block);
    }
    if (mContext.gui != nullptr)
    {
        juce::Array<juce::File> files;
        // Empty paths become empty files instead of being skipped, so an entry's index remains its
        // slice number; the padding below brings the list up to kMaxSlices.
        for (const auto& p : paths)
            files.add (p.isNotEmpty() ? juce::File (p) : juce::File());
        while (files.size() < KRMRexImporter::kMaxSlices)
            files.add (juce::File());
        mContext.gui->sendGuiMessage (kRexSlicesMessage, new VJGuiMessageWithMultipleFilename (0, 0, files), false);
    }
    post (kRexImportedMessage, { result });
    patternChanged (bank, pattern);
    return result;
}

juce::String KRMPatternImportExport::defaultExportName (int bank, int pattern)
{
    // Numbers count from 1 in the name: bank 0, pattern 11 gives PXExport_B1_P12.mid.
    return "PXExport_B" + juce::String (bank + 1) + "_P" + juce::String (pattern + 1) + ".mid";
}

juce::String KRMPatternImportExport::exportMidiFile (const juce::String& path, int bank, int pattern, juce::String* reason)
{
    if (mContext.store == nullptr)
    {
        if (reason != nullptr)
            *reason = "No pattern store to export from";
        return {};
    }
    KRMPatternBlock block (*mContext.store, bank < 0 ? parameterInt (Ids::kBank) : bank,
                           pattern < 0 ? parameterInt (Ids::kPattern) : pattern);
    // The default name takes its numbers from the block, after clamping, so it names the pattern
    // that is really exported.
    const auto target = path.isNotEmpty()
                            ? path
                            : VeltrumFindFolder::getInstance()->getTempFolder()
                                  .getChildFile (defaultExportName (block.bank(), block.pattern())).getFullPathName();
    juce::String why;
    const auto written = patternfiles::writePatternToMidiFile (block, target, why);
    if (written.isEmpty() && reason != nullptr)
        *reason = why;
    return written;
}

void KRMPatternImportExport::applyPadMapModel (int model, bool enabled)
{
    if (! enabled || mContext.midi == nullptr)
        return;
    int chosen[drummaps::kDrums];
    std::fill (std::begin (chosen), std::end (chosen), drummaps::kFree);
    // Each pick is stored in chosen before the next call, so drumToNote is given the notes of the
    // earlier drums; the order of the loop therefore matters. Drums count from 1 there but pad
    // parameters from 0: j = 2 asks for drum 3 and assigns kPadButtonFirst + 2. A result of -1 is
    // stored but assigns nothing.
    for (int j = 0; j < drummaps::kDrums; ++j)
    {
        const int note = drummaps::drumToNote (j + 1, chosen, model);
        chosen[j] = note;
        if (note != -1)
            mContext.midi->assignNote (note, KRMParameterIds::kPadButtonFirst + j);
    }
}

} // namespace VELTRUM
