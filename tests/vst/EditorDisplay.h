// What the tests that show the built plug-in's editor in a real X window
// share: one display for the whole test process, and the library a host's
// user has installed, in this run's own settings folder.
#pragma once

#include "tools/host/XDisplay.h"

namespace VELTRUM
{
namespace test
{
// Opened before any plug-in is loaded (the plug-in connects to the one
// DISPLAY names when it loads) and never closed: a loaded plug-in keeps its
// connection to it until the process ends, and its server ends with the
// process.
host::XDisplay& editorDisplay();

// Without a library the plug-in would ask where its library is, and with a
// display that question is a real window. Installed once per process.
void installEditorLibrary();
} // namespace test
} // namespace VELTRUM
