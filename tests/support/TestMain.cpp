// Test entry: sets up the framework (message manager, singletons) once for the
// whole run, as the plug-in's host would, with the code it has loaded kept
// in memory, as a real-time host keeps it.
#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    krmtest::RealtimeScope::keepLoadedPagesInMemory();
    return RUN_ALL_TESTS();
}
