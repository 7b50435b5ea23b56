/*
 * Keeps the X display and the library installation in function-local statics, so the first call
 * does the work and later calls reuse the result, even a failed one.
 */
#include "tests/vst/EditorDisplay.h"

#include "platform/Platform.h"
#include "tools/factory/FactoryLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace VELTRUM
{
namespace test
{
host::XDisplay& editorDisplay()
{
    // The display is returned even when opening it failed, so callers have to check it before use.
    static host::XDisplay* shown = [] {
        auto* d = new host::XDisplay();
        juce::String error;
        EXPECT_TRUE (d->open (error)) << error;
        return d;
    }();
    return *shown;
}

void installEditorLibrary()
{
    static const bool installed = [] {
        const auto home = platform::processTempFolder().getChildFile ("editor-window-home");
        home.getChildFile ("data").createDirectory();
        // Both variables are set before the library root is asked for, so the installation lands
        // in this run's folder.
        setenv ("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_HOME", home.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        juce::String error;
        // The library and the drums' default pictures, as krm-factory --install writes them.
        const bool ok = factory::installFactoryLibrary (factory::defaultLibraryRoot(), error)
                        && factory::installDefaultIcons (error);
        EXPECT_TRUE (ok) << error;
        return ok;
    }();
    (void) installed;
}
} // namespace test
} // namespace VELTRUM
