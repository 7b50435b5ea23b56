// The VST vendor-specific requests through which a host that has opened the
// editor (krm-host's snapshot command and the window tests) asks for a page
// and learns when the window shows what the editor has drawn. Both are made
// on the thread that opened the editor (the editor's message thread).
//
//   page:    index kEditorPage, ptr the page's name (UTF-8, zero-terminated,
//            one of kEditorPages); returns 1 when the open editor was asked to
//            show it, 0 when no open editor takes page requests, -1 for a
//            name that is no page.
//   painted: index kEditorPainted; has the open editor draw what it still
//            has to draw into its window now, and returns 1, or 0 when no
//            editor is showing.
#pragma once

#include "plugin/KRMExportRequest.h"

#include <cstdint>
#include <cstring>

namespace VELTRUM
{
namespace editorrequest
{
constexpr int32_t kEditorPage = exportrequest::fourCC ("KrPg");
constexpr int32_t kEditorPainted = exportrequest::fourCC ("KrPt");

// A page by name, and the view request (kernel parameter 3204) that shows it:
// 0 the main panel alone; 1-3 the upper screen's sequencer, song and
// preferences views; 4-7 the lower screen's drum edit, mixer, library and
// studio pages.
struct EditorPage
{
    const char* name;
    int viewRequest;
};
constexpr EditorPage kEditorPages[] = {
    { "main", 0 },    { "sequencer", 1 }, { "song", 2 },    { "preferences", 3 },
    { "drum-edit", 4 }, { "mixer", 5 },   { "library", 6 }, { "studio", 7 },
};
constexpr int kViewRequestParameter = 3204;

// The view request of a page's name, -1 when it names none.
inline int viewRequestOfPage (const char* name) noexcept
{
    if (name != nullptr)
        for (const auto& page : kEditorPages)
            if (std::strcmp (page.name, name) == 0)
                return page.viewRequest;
    return -1;
}
} // namespace editorrequest

class KRMAudioProcessor;
// Answers the two requests above; 0 for any other index.
intptr_t handleEditorRequest (KRMAudioProcessor& processor, int32_t index, void* ptr);
} // namespace VELTRUM
