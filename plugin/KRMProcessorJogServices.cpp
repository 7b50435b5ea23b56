#include "plugin/KRMProcessorJogServices.h"

#include "kernel/KRMUIEventManager.h"

namespace VELTRUM
{
float KRMProcessorJogServices::getParameter (int id) { return mManager.getParameter (id); }

void KRMProcessorJogServices::setParameter (int id, float value)
{
    // Kept in the store at once (the browser reads it back before the kernel
    // answers) and sent to the kernel as a controller edit. No notice comes
    // back to the browser, neither from the MIDI manager nor as a kept value
    // (the store's write is no kept edit): it would hear its own write as a
    // turn of the dial.
    mManager.setParameter (id, value, /*sendToKernel*/ false, false, /*keepLocal*/ false, false, false, false, false);
    mManager.setParameter (id, value, /*sendToKernel*/ true, /*mirror*/ false, /*keepLocal*/ false,
                           /*hostReport*/ false, /*handedOn*/ true, /*notify*/ false, /*reportable*/ false);
}

void KRMProcessorJogServices::sendDisplayText (const juce::String& text, bool keep, int fixedCharacters)
{
    // Mirrored on the editor's screen; forced past the held display, which
    // the dial holds while it browses.
    mManager.sendDisplayText (text, true, keep, fixedCharacters, fixedCharacters, true);
}

void KRMProcessorJogServices::postBrowseMessage (const juce::String& presetId, int position)
{
    mManager.postBrowseMessage (presetId, position);
}

bool KRMProcessorJogServices::loadInstrumentIntoDrum (int index, int drum, KRMPresetFilterManager& list)
{
    return mManager.loadInstrumentIntoDrum (index, drum, &list);
}

bool KRMProcessorJogServices::loadPreset (int kind, int index, KRMPresetFilterManager& list)
{
    return mManager.loadPreset (kind, index, false, &list);
}

} // namespace VELTRUM
