// krm-factory: writes the factory library.
//
//   krm-factory <library folder>   the kits into <library folder>/Factory
//   krm-factory --install          the kits into the instrument's library root
#include "gui/widgets/DrumSetIcon.h"
#include "tools/factory/FactoryLibrary.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::String argument (argc == 2 ? argv[1] : "");
    // Any other option (--help among them) is not taken for a folder name.
    if (argc != 2 || argument.isEmpty() || (argument.startsWithChar ('-') && argument != "--install"))
    {
        std::fprintf (stderr, "usage: krm-factory <library folder> | --install\n");
        return argument == "--help" || argument == "-h" ? 0 : 2;
    }
    const juce::File root = argument == "--install"
                                ? VELTRUM::factory::defaultLibraryRoot()
                                : juce::File::getCurrentWorkingDirectory().getChildFile (argument);
    juce::String error;
    if (! VELTRUM::factory::installFactoryLibrary (root, error))
    {
        std::fprintf (stderr, "krm-factory: %s\n", error.toRawUTF8());
        return 1;
    }
    std::printf ("Wrote the factory library to %s\n", root.getChildFile ("Factory").getFullPathName().toRawUTF8());
    if (argument == "--install")
    {
        if (! VELTRUM::factory::installDefaultIcons (error))
        {
            std::fprintf (stderr, "krm-factory: %s\n", error.toRawUTF8());
            return 1;
        }
        std::printf ("Wrote the drums' default pictures to %s\n",
                     VELTRUM::drumicons::iconFolder().getFullPathName().toRawUTF8());
    }
    return 0;
}
