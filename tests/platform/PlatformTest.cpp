/*
 * Tests the layer between the program and the operating system: clock, aligned memory, shared
 * libraries, settings and temporary folders, seeds, and the helpers that check, resolve and write
 * files. The file tests work on real files below the process's own temporary folder, and most
 * clear away what they made with removeTreeNoFollow. The environment and the fixed seed are shared
 * by the whole process, so a test that changes them has to put them back. Where an operation is
 * refused, the tests often look at the disk as well, to see that what was there before is
 * unchanged.
 */
#include "platform/FileUtils.h"
#include "platform/Platform.h"

#include "support/RealtimeChecks.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace VELTRUM;

namespace
{
// Points HOME and the XDG variables at a fresh folder for one test.
class ScopedHome
{
public:
    // The old values must be saved before the first setenv overwrites them. The XDG variables are
    // removed, not redirected, so that the defaults below HOME apply.
    ScopedHome()
    {
        root = platform::processTempFolder().getNonexistentChildFile ("home", "", false);
        root.createDirectory();
        save ("HOME");
        save ("XDG_CONFIG_HOME");
        save ("XDG_DATA_HOME");
        setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DATA_HOME");
    }
    // A variable that was not set before is removed again, not set to an empty text. The
    // environment is restored first, so HOME does not point at a deleted folder.
    ~ScopedHome()
    {
        for (auto& [name, value] : saved)
            value.has_value() ? (void) setenv (name.c_str(), value->c_str(), 1) : (void) unsetenv (name.c_str());
        platform::removeTreeNoFollow (root);
    }
    juce::File root;

private:
    // The value is copied at once, because the pointer from getenv may not stay valid after a
    // later setenv.
    void save (const char* name)
    {
        const char* v = std::getenv (name);
        saved.emplace_back (name, v ? std::optional<std::string> (v) : std::nullopt);
    }
    // An empty optional means that the variable was not set, which differs from set but empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};
} // namespace

TEST (Platform, CounterIsMonotonicAndScaled)
{
    const auto a = platform::highResolutionTicks();
    juce::Thread::sleep (5);
    const auto b = platform::highResolutionTicks();
    EXPECT_GT (b, a);
    // The lower limit sits a little under the 5 ms slept, and the upper one allows for a busy
    // machine. A wrong scale still shows: nanoseconds read as microseconds would make 5 ms into 5
    // s.
    EXPECT_GT (platform::ticksToSeconds (b - a), 0.004);
    EXPECT_LT (platform::ticksToSeconds (b - a), 1.0);
}

TEST (Platform, AlignedAllocationIsAlignedAndZeroed)
{
    for (std::size_t align : { 16u, 64u, 4096u })
    {
        // 1000 is a multiple of none of the three alignments, so the caller need not round the
        // size up.
        auto* p = static_cast<unsigned char*> (platform::alignedAllocate (1000, align));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (p) % align, 0u);
        for (int i = 0; i < 1000; ++i)
            ASSERT_EQ (p[i], 0);
        // The block goes back through the matching function, not through free or delete.
        platform::alignedFree (p);
    }
    EXPECT_EQ (platform::alignedAllocate (16, 24), nullptr); // not a power of two
}

TEST (Platform, DynamicLibraryReportsMissingLibraryAndFindsSymbols)
{
    platform::DynamicLibrary lib;
    juce::String error;
    EXPECT_FALSE (lib.open ("/nonexistent/libnothing.so", error));
    EXPECT_TRUE (error.contains ("libnothing.so"));
    EXPECT_EQ (lib.findSymbol ("anything"), nullptr);

    // The same object is used again after the failed open, so a failure must leave it able to open
    // another library. The bare name is left to the system's loader to find.
    ASSERT_TRUE (lib.open ("libm.so.6", error)) << error;
    EXPECT_NE (lib.findSymbol ("cos"), nullptr);
    EXPECT_EQ (lib.findSymbol ("no_such_symbol_here"), nullptr);
}

TEST (Platform, FoldersFollowXdgAndHome)
{
    ScopedHome home;
    EXPECT_EQ (platform::commonFilesFolder(), home.root.getChildFile (".local/share"));
    EXPECT_EQ (platform::makerSettingsFolder(), home.root.getChildFile (".config/Veltrum/Kelvo Ostrovan"));

    // An absolute value is taken, with the maker's subfolders added. A relative one is ignored as
    // the XDG rules ask, so the data folder falls back to .local/share below HOME. ScopedHome
    // undoes both settings.
    setenv ("XDG_CONFIG_HOME", "/etc/xdg-test", 1);
    setenv ("XDG_DATA_HOME", "relative/ignored", 1);
    EXPECT_EQ (platform::makerSettingsFolder(), juce::File ("/etc/xdg-test/Veltrum/Kelvo Ostrovan"));
    EXPECT_EQ (platform::commonFilesFolder(), home.root.getChildFile (".local/share"));
}

TEST (Platform, LibPathRoundTripsAndMissingSettingIsEmpty)
{
    ScopedHome home;
    EXPECT_EQ (platform::readLibPath(), juce::String());

    juce::String error;
    ASSERT_TRUE (platform::writeLibPath ("/data/My Library", error)) << error;
    EXPECT_EQ (platform::readLibPath(), "/data/My Library");
    EXPECT_TRUE (platform::libPathSettingsFile().existsAsFile());

    // Linux allows a line break in a file name, but the setting does not take one. The refusal
    // must come before the stored value is touched.
    EXPECT_FALSE (platform::writeLibPath ("two\nlines", error));
    EXPECT_EQ (platform::readLibPath(), "/data/My Library"); // old value kept
}

TEST (Platform, SettingsFolderThatCannotBeMadeGivesErrorAndDeletesNothing)
{
    ScopedHome home;
    // A plain file where the settings folder's parent should be: no user,
    // root included, can create the folder below it.
    auto config = home.root.getChildFile (".config");
    ASSERT_TRUE (config.replaceWithText ("not a folder"));
    juce::String error;
    EXPECT_FALSE (platform::writeLibPath ("/x", error));
    // The error may name either the folder that was wanted or the plain file that stopped it.
    EXPECT_TRUE (error.contains ("Kelvo Ostrovan") || error.contains (".config")) << error;
    EXPECT_EQ (config.loadFileAsString(), "not a folder");
    EXPECT_EQ (platform::readLibPath(), juce::String());
}

TEST (Platform, EnsureFolderRefusesAFileInTheWay)
{
    auto base = platform::processTempFolder().getChildFile ("ensure");
    base.createDirectory();
    auto file = base.getChildFile ("plain");
    file.replaceWithText ("keep me");
    juce::String error;
    EXPECT_FALSE (platform::ensureFolder (file, error));
    EXPECT_TRUE (error.contains ("is a file"));
    EXPECT_EQ (file.loadFileAsString(), "keep me");
    // A path that runs through a file is refused too, while missing parents are no obstacle: the
    // next call makes three levels at once.
    EXPECT_FALSE (platform::ensureFolder (file.getChildFile ("below"), error));
    EXPECT_TRUE (platform::ensureFolder (base.getChildFile ("a/b/c"), error)) << error;
    platform::removeTreeNoFollow (base);
}

TEST (Platform, TempFolderIsPrivateAndRemovalNeverFollowsLinks)
{
    const auto temp = platform::processTempFolder();
    ASSERT_TRUE (temp.isDirectory());
    // Each call gives the same folder, so tests can ask for it again instead of passing it around.
    EXPECT_EQ (temp, platform::processTempFolder());
    struct stat st;
    ASSERT_EQ (stat (temp.getFullPathName().toRawUTF8(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: all for the owner, none for
    // anyone else.
    EXPECT_EQ (st.st_mode & 0777, 0700u);

    // A folder outside, linked from inside the tree that is removed.
    auto outside = platform::processTempFolder().getNonexistentChildFile ("krm-outside", "", false);
    outside.createDirectory();
    outside.getChildFile ("precious.txt").replaceWithText ("x");

    auto tree = temp.getChildFile ("tree");
    tree.getChildFile ("sub").createDirectory();
    tree.getChildFile ("sub/file.txt").replaceWithText ("y");
    // The link is what a careless removal would follow. The tree must go, link included, while the
    // file behind the link stays.
    ASSERT_EQ (symlink (outside.getFullPathName().toRawUTF8(), tree.getChildFile ("link").getFullPathName().toRawUTF8()), 0);

    EXPECT_TRUE (platform::removeTreeNoFollow (tree));
    EXPECT_FALSE (tree.exists());
    EXPECT_TRUE (outside.getChildFile ("precious.txt").existsAsFile());
    outside.deleteRecursively();
    // This asks for the machine's real root, so the refusal has to come before anything is
    // deleted.
    EXPECT_FALSE (platform::removeTreeNoFollow (juce::File ("/")));
}

// With TMPDIR unusable (here a folder below a regular file, which cannot exist
// whoever runs the test) the private folder goes elsewhere, never to "" or "/".
TEST (Platform, PrivateTempFolderFallsBackWhenTmpdirIsUnusable)
{
    const auto blocker = platform::processTempFolder().getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const char* previous = std::getenv ("TMPDIR");
    // Copied before TMPDIR changes. After that, previous is only compared with null, to tell
    // whether there was a value to restore.
    const std::string saved = previous != nullptr ? previous : "";
    for (const auto& bad : { blocker.getChildFile ("tmp").getFullPathName(), juce::String ("relative/tmp"), juce::String() })
    {
        setenv ("TMPDIR", bad.toRawUTF8(), 1);
        // Not processTempFolder, which keeps giving the folder it already has and so would not
        // show what a new TMPDIR does.
        const auto folder = platform::makePrivateTempFolder();
        EXPECT_TRUE (folder.getFullPathName().isNotEmpty()) << bad;
        EXPECT_NE (folder.getFullPathName(), "/") << bad;
        ASSERT_TRUE (folder.isDirectory()) << bad << " gave " << folder.getFullPathName();
        EXPECT_FALSE (folder.isAChildOf (blocker)) << bad;
        struct stat st;
        // lstat looks at the name itself, so a link to some other folder would not pass for a
        // private one.
        ASSERT_EQ (lstat (folder.getFullPathName().toRawUTF8(), &st), 0);
        EXPECT_EQ (st.st_mode & 0777, 0700u) << folder.getFullPathName();
        EXPECT_EQ (st.st_uid, getuid());
        EXPECT_TRUE (platform::removeTreeNoFollow (folder));
    }
    if (previous != nullptr)
        setenv ("TMPDIR", saved.c_str(), 1);
    else
        unsetenv ("TMPDIR");
}

TEST (Platform, SeedCanBeFixedForReproducibleRuns)
{
    platform::setFixedSeed (1234);
    // Asked twice, because a fixed seed must not move on when it is taken. After clearFixedSeed
    // two calls have to differ.
    EXPECT_EQ (platform::randomSeed(), 1234u);
    EXPECT_EQ (platform::randomSeed(), 1234u);
    platform::clearFixedSeed();
    const auto a = platform::randomSeed();
    juce::Thread::sleep (1);
    EXPECT_NE (a, platform::randomSeed());
}

// A voice takes a seed when a note starts, on the audio thread: asking for one
// must not run a one-time initialisation there.
TEST (Platform, ASeedIsTakenWithoutLockOrAllocation)
{
    // Without this, a seed left fixed by another test would be measured instead of the ordinary
    // way of making one.
    platform::clearFixedSeed();
    // Counting starts here and covers this thread, so only the two calls below belong between this
    // line and the check.
    krmtest::RealtimeScope scope;
    const auto a = platform::randomSeed();
    platform::randomSeed();
    EXPECT_REALTIME_SAFE (scope);
    (void) a;
}

TEST (FileUtils, NamesAndStoredPaths)
{
    // safeName is whether the text can be a single file name, safePath whether it can be a stored
    // path below some folder. Both slashes separate parts, so "Audio/Kick/kick.wav" is a path but
    // no name. Refused as both are "..", absolute paths, drive letters, the empty text and control
    // characters such as a tab.
    struct Case { const char* text; bool safeName; bool safePath; };
    const Case cases[] = {
        { "kick.wav", true, true },      { "Audio\\Kick\\kick.wav", false, true },
        { "Audio/Kick/kick.wav", false, true }, { "..", false, false },
        { "Audio\\..\\..\\etc", false, false }, { "/etc/passwd", false, false },
        { "\\\\server\\share", false, false },  { "C:\\Windows", false, false },
        { "C:", false, false },          { "", false, false },
        { "a\tb", false, false },        { "My Kit (2).dat", true, true },
    };
    for (const auto& c : cases)
    {
        juce::StringArray parts;
        EXPECT_EQ (files::isSafeName (c.text), c.safeName) << c.text;
        EXPECT_EQ (files::splitStoredPath (c.text, parts), c.safePath) << c.text;
    }
}

TEST (FileUtils, ResolveUnderFallsBackToCaseAndStaysInsideRoot)
{
    auto root = platform::processTempFolder().getChildFile ("lib");
    root.getChildFile ("Audio/Kick").createDirectory();
    root.getChildFile ("Audio/Kick/Kick01.wav").replaceWithText ("w");

    // Neither the backslashes nor the case match the disk, and the answer carries the spelling
    // found there.
    EXPECT_EQ (files::resolveUnder (root, "audio\\kick\\kick01.WAV"), root.getChildFile ("Audio/Kick/Kick01.wav"));
    // A path that does not exist yet is returned as written, so it can name a file about to be
    // created.
    EXPECT_EQ (files::resolveUnder (root, "Audio/New/x.wav"), root.getChildFile ("Audio/New/x.wav"));
    // This path would end up inside the root again, but ".." is refused wherever it leads.
    EXPECT_EQ (files::resolveUnder (root, "../lib/Audio"), juce::File());

    // A link inside the root that points out of it is refused.
    ASSERT_EQ (symlink ("/etc", root.getChildFile ("out").getFullPathName().toRawUTF8()), 0);
    // Nothing in the text "out/passwd" is forbidden, so only a look at the links on disk can
    // refuse it.
    EXPECT_EQ (files::resolveUnder (root, "out/passwd"), juce::File());
    // The link to /etc is still in the tree, so this has to be the removal that does not follow
    // links.
    platform::removeTreeNoFollow (root);
}

TEST (FileUtils, AtomicWriteReplacesWholeOrKeepsOld)
{
    auto folder = platform::processTempFolder().getChildFile ("atomic");
    folder.createDirectory();
    auto target = folder.getChildFile ("plugin.prefs");
    juce::String error;
    ASSERT_TRUE (files::writeTextAtomically (target, "old", error)) << error;
    // The second write meets an existing file and must replace all of it. The count below then
    // finds the target alone in the folder.
    ASSERT_TRUE (files::writeTextAtomically (target, "new contents", error)) << error;
    EXPECT_EQ (target.loadFileAsString(), "new contents");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // no temp left

    // A missing parent folder is an error here and is not created, unlike with ensureFolder.
    EXPECT_FALSE (files::writeTextAtomically (folder.getChildFile ("missing/x"), "x", error));
    EXPECT_TRUE (error.contains ("does not exist"));
    EXPECT_FALSE (files::writeTextAtomically (folder, "x", error)); // a folder in the way
    platform::removeTreeNoFollow (folder);
}
