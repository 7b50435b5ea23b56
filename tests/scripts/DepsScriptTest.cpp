// scripts/deps on a machine where nothing is installed yet, run against stand-in
// package tools: as root it installs itself, as a user with sudo it uses sudo,
// and as a user without sudo it installs nothing and says what to run.
#include "platform/Platform.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace
{
juce::File sourceTree()
{
    return juce::File (KRM_TEST_DATA_DIR).getParentDirectory().getParentDirectory();
}

struct Run
{
    int exitCode = -1;
    juce::String output;  // stdout and stderr
    juce::String calls;   // what the stand-in tools were asked to do, one line each
};

// A folder of stand-in tools: dpkg-query knows no package, id answers the given
// uid, apt-get, sudo and localedef log their arguments, locale lists only C.
// The real shell and grep are linked in; nothing else is on the PATH.
class DepsMachine
{
public:
    DepsMachine (int uid, bool withSudo)
    {
        static int counter = 0;
        root = VELTRUM::platform::processTempFolder().getChildFile ("deps-" + juce::String (++counter));
        bin = root.getChildFile ("bin");
        bin.createDirectory();
        log = root.getChildFile ("calls.log");
        tool ("dpkg-query", "exit 1");
        tool ("id", "[ \"$1\" = \"-u\" ] && echo " + juce::String (uid));
        tool ("apt-get", "echo \"apt-get $*\" >> '" + log.getFullPathName() + "'");
        tool ("localedef", "echo \"localedef $*\" >> '" + log.getFullPathName() + "'");
        tool ("locale", "printf 'C\\nC.utf8\\nPOSIX\\n'");
        if (withSudo)
            tool ("sudo", "echo \"sudo $*\" >> '" + log.getFullPathName() + "'");
        for (const char* real : { "bash", "grep", "sh" })
            if (const auto f = juce::File ("/usr/bin").getChildFile (real); f.existsAsFile())
                f.createSymbolicLink (bin.getChildFile (real), true);
    }

    Run run (const juce::StringArray& args) const
    {
        const char* path = std::getenv ("PATH");
        const std::string savedPath = path != nullptr ? path : "";
        setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
        juce::ChildProcess child;
        juce::StringArray command { sourceTree().getChildFile ("scripts/deps").getFullPathName() };
        command.addArray (args);
        Run r;
        if (child.start (command))
        {
            r.output = child.readAllProcessOutput();
            child.waitForProcessToFinish (60000);
            r.exitCode = (int) child.getExitCode();
        }
        setenv ("PATH", savedPath.c_str(), 1);
        r.calls = log.existsAsFile() ? log.loadFileAsString() : juce::String();
        return r;
    }

private:
    void tool (const char* name, const juce::String& body) const
    {
        const auto f = bin.getChildFile (name);
        f.replaceWithText ("#!/bin/bash\n" + body + "\n", false, false, "\n");
        f.setExecutePermission (true);
    }

    juce::File root, bin, log;
};
} // namespace

TEST (DepsScript, RootInstallsWithoutSudo)
{
    const auto r = DepsMachine (0, false).run ({ "--test" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.calls.contains ("apt-get update")) << r.calls;
    EXPECT_TRUE (r.calls.contains ("apt-get install")) << r.calls;
    EXPECT_TRUE (r.calls.contains ("libgtest-dev")) << r.calls;
    EXPECT_FALSE (r.calls.contains ("sudo")) << r.calls;
    // The decimal-comma locale the preference tests need.
    EXPECT_TRUE (r.calls.contains ("localedef -i de_DE -f UTF-8 de_DE.UTF-8")) << r.calls;
}

TEST (DepsScript, AUserWithSudoInstallsThroughSudo)
{
    const auto r = DepsMachine (1000, true).run ({});
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.calls.contains ("sudo DEBIAN_FRONTEND=noninteractive apt-get update")) << r.calls;
    EXPECT_TRUE (r.calls.contains ("sudo DEBIAN_FRONTEND=noninteractive apt-get install")) << r.calls;
    EXPECT_FALSE (r.calls.contains ("localedef")) << "only --test makes the locale: " << r.calls;
}

TEST (DepsScript, AUserWithoutSudoIsToldWhatToRun)
{
    const auto r = DepsMachine (1000, false).run ({ "--test" });
    EXPECT_NE (r.exitCode, 0) << r.output;
    EXPECT_EQ (r.calls, "") << "nothing may be installed";
    EXPECT_TRUE (r.output.contains ("as root")) << r.output;
    EXPECT_TRUE (r.output.contains ("apt-get install")) << r.output;
    EXPECT_TRUE (r.output.contains ("libgtest-dev")) << r.output;
    EXPECT_TRUE (r.output.contains ("localedef -i de_DE -f UTF-8 de_DE.UTF-8")) << r.output;
    EXPECT_FALSE (r.output.contains ("command not found")) << r.output;
}
