// Host-side entry points of the RTAS deliverable. The stems and controls of the
// instrument are set up by the RTAS adaptation layer in this folder; until it
// is in place the library loads and offers no plug-in.
#include <cstdint>

#define KRM_RTAS_EXPORT extern "C" __attribute__ ((visibility ("default")))

KRM_RTAS_EXPORT int32_t WinPlugInOpen() { return 0; }
KRM_RTAS_EXPORT int32_t WinPlugInClose() { return 0; }
KRM_RTAS_EXPORT void* NewPlugIn() { return nullptr; }
KRM_RTAS_EXPORT void* _PI_GetRoutineDescriptor() { return nullptr; }
