/*
 * Answers a host tool's call by checking the request, running one MIDI import or export through a
 * service built for that call, and writing the outcome into the caller's own struct. Until the
 * index and size match, a return of 0 leaves the struct untouched; after that each path ends in
 * answer, which fills result.
 */
#include "plugin/KRMPatternFileRequest.h"

#include "kernel/KRMUIEventManager.h"
#include "midi/KRMPatternImportExport.h"
#include "plugin/KRMAudioProcessor.h"

#include <cstring>

namespace VELTRUM
{
intptr_t handlePatternFileRequest (KRMAudioProcessor& processor, int32_t index, void* ptr)
{
    if (index != KRMPatternFileRequest::kIndex || ptr == nullptr)
        return 0;
    auto& request = *static_cast<KRMPatternFileRequest*> (ptr);
    if (request.size != (int32_t) sizeof (KRMPatternFileRequest))
        return 0; // another tool's layout: nothing in it can be trusted
    auto answer = [&request] (bool done, const juce::String& text) -> intptr_t {
        // The copy is cut to the buffer and zero-terminated, so a long path or reason may arrive
        // shortened.
        text.copyToUTF8 (request.result, sizeof (request.result));
        return done ? 1 : -1;
    };

    auto* events = processor.getUIEventManager();
    if (events == nullptr)
        return answer (false, "The instrument has no pattern store yet");
    // A path that fills all 4096 bytes without a zero ends at the array's edge instead of reading
    // on into result.
    const auto path = juce::String::fromUTF8 (request.path, (int) strnlen (request.path, sizeof (request.path)));
    // Requests count from 0 while the refusal text counts from 1: bank 3 passes as "bank 4", 4 is
    // refused, and -1 passes on to the service.
    const bool bankOk = request.bank >= -1 && request.bank < PatternStoreLayout::kBanks;
    const bool patternOk = request.pattern >= -1 && request.pattern < PatternStoreLayout::kPatternsPerBank;
    if (! bankOk || ! patternOk || request.model < -1 || request.model > 2)
        return answer (false, "Bank 1-4, pattern 1-16 and drum map 0-2 are what a pattern file request may name");

    KRMPatternImportExport service ({ events, &processor.getPatternStore(), nullptr, events, &processor.getMidiManager() });
    juce::String reason;
    switch (request.command)
    {
        case KRMPatternFileRequest::kImportMidi:
            if (! service.importMidiFileInto (path, request.bank, request.pattern, request.model, &reason))
                return answer (false, reason);
            return answer (true, path);
        case KRMPatternFileRequest::kExportMidi:
        {
            // The returned path doubles as the success sign: when it is empty, reason is answered
            // instead.
            const auto written = service.exportMidiFile (path, request.bank, request.pattern, &reason);
            return answer (written.isNotEmpty(), written.isNotEmpty() ? written : reason);
        }
        default:
            return answer (false, "Unknown pattern file request");
    }
}

} // namespace VELTRUM
