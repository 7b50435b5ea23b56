#include "plugin/KRMEditorRequest.h"

#include "kernel/KRMUIEventManager.h"
#include "kernel/VJGuiInterface.h"
#include "plugin/KRMAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace VELTRUM
{
intptr_t handleEditorRequest (KRMAudioProcessor& processor, int32_t index, void* ptr)
{
    using namespace editorrequest;
    if (index != kEditorPage && index != kEditorPainted)
        return 0;
    // The editor lives on the message thread; a request from any other
    // thread finds no editor.
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return 0;
    auto* editor = processor.getActiveEditor();

    if (index == kEditorPainted)
    {
        if (editor == nullptr || ! editor->isShowing())
            return 0;
        if (auto* peer = editor->getPeer())
            peer->performAnyPendingRepaintsNow();
        return 1;
    }

    const int request = viewRequestOfPage (static_cast<const char*> (ptr));
    if (request < 0)
        return -1;
    // The editor's hub switches its screens on the view request, as it does
    // when the controller's function keys ask for a view.
    auto* gui = dynamic_cast<VJGuiInterface*> (editor);
    if (gui == nullptr)
        return 0;
    if (auto* events = processor.getUIEventManager())
        events->setParameter (kViewRequestParameter, (float) request, false, false, true, false, true, false, true);
    gui->broadcastParameterChange (kViewRequestParameter, (float) request, false);
    return 1;
}
} // namespace VELTRUM
