// The kernel's command parser and executor: command streams as they arrive in
// queue slots, what the kernel is asked to do for them, the program life and
// the orderly stops.
#include "kernel/KRMCommandParser.h"

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace VELTRUM;
namespace kc = VELTRUM::KernelCommand;

namespace
{
using Slot = std::array<int32_t, kc::kSlotWords>;

// A slot holding the given words after word 0; word 0 counts their bytes
// unless a byte count is given.
Slot makeSlot (std::vector<uint32_t> words, int byteCount = -1)
{
    // Zero-filled, so words past the given ones read as 0. There is no bounds check: the caller
    // may pass at most kSlotWords - 1 words, because word 0 is taken by the byte count.
    Slot s {};
    for (size_t i = 0; i < words.size(); ++i)
        s[i + 1] = (int32_t) words[i];
    // A negative byteCount selects the computed length, so two words give 8. An explicit count
    // changes word 0 alone: 6 for the same two words ends the slot halfway through the second one,
    // and 100000 claims far more than the slot holds.
    s[0] = byteCount >= 0 ? byteCount : (int32_t) (4 * words.size());
    return s;
}

// The first byte lands in the lowest bits: hdr (83, 44, 16, 39) is 0x27102c53. Setting bit 7 of
// the first byte selects the long form of a code, so 0x8C is code 12 followed by payload.
uint32_t hdr (int b0, int b1, int b2 = 0, int b3 = 0) { return kc::makeHeader (b0, b1, b2, b3); }

// Declared apart from its definition because GCC does not accept the attribute on a function
// definition. With it the compiler checks the arguments from the second one on against the format
// string.
std::string fmt (const char* f, ...) __attribute__ ((format (printf, 1, 2)));
std::string fmt (const char* f, ...)
{
    // Longer text is cut to 255 characters plus the terminator by vsnprintf, so a log line cannot
    // run past the buffer.
    char buf[256];
    va_list args;
    va_start (args, f);
    std::vsnprintf (buf, sizeof (buf), f, args);
    va_end (args);
    return buf;
}

// Records every kernel operation the parser and executor ask for.
class RecordingTarget : public KRMKernelCommandTarget
{
public:
    // Entries stand in the order of the calls, and most tests compare the whole list, so a changed
    // format string or a newly logged operation breaks their expectations.
    std::vector<std::string> log;
    // Kept apart from the log so that a test can compare actions and faults independently.
    std::vector<std::pair<int, int>> faults;
    std::array<int32_t, 16> flagWords {};
    std::array<int, 16> channel {};
    // The answer to programVoiceCount. A test raises an entry to hold a stopping program in its
    // wait for voices, and sets it back to 0 to let the program go on.
    std::array<int, 16> voicesLeft {};
    // A voice word has its state in bits 25 to 29 and its program in bits 19 to 23. Here that is
    // state 1 and program 31, which lies outside the drum indices 0 to 15.
    std::vector<uint32_t> voiceWords = std::vector<uint32_t> (16, (1u << 25) | (31u << 19)); // free voices
    std::vector<int> sharedStatus = std::vector<int> (16, 0);
    std::vector<int> sharedProgram = std::vector<int> (16, 31);
    bool buildSucceeds = true;
    // Time as the parser sees it through blockCounter. runBlock advances it by one; the clock test
    // moves it by hand to set the distance between ticks.
    int32_t block = 0;
    float lastClockTempo = 0.0f;
    bool valueRecords = false; // records are parameter blocks unless a test says otherwise

    struct Record
    {
        std::vector<uint8_t> bytes;
        int type;
    };
    // Keyed by program and module slot. Map nodes do not move when others are inserted, so a
    // reference to one record's bytes outlives the adding of another.
    std::map<std::pair<int, int>, Record> records;

    void raiseFault (int code, int subCode) override { faults.emplace_back (code, subCode); }
    bool handleMidiCommand (int, int, int, int) override { return false; }
    int programMidiChannel (int drum) override { return channel[(size_t) drum]; }
    // Gives each drum a range of exactly one note, 60 plus its index, so the note number alone
    // picks the drum: 62 reaches drum 2.
    void programKeyRange (int drum, int& low, int& high) override { low = high = 60 + drum; }
    void programNoteOnOff (int drum, int note, int velocity, bool on) override
    {
        log.push_back (fmt ("note %d %d %d %s", drum, note, velocity, on ? "on" : "off"));
    }
    void setChannelExtraNoteValues (int ch, int a, int b) override { log.push_back (fmt ("extra %d %d %d", ch, a, b)); }
    // The five digits are the flags in argument order: notify, mirror, host, handed on,
    // reportable. A header whose last byte is 0x05 has bits 0 and 2 set and is logged as 11000.
    void setParameterThroughProcessor (int id, float v, bool n, bool m, bool h, bool o, bool r) override
    {
        log.push_back (fmt ("param %d %g %d%d%d%d%d", id, (double) v, n, m, h, o, r));
    }
    // Plays the part of a product handler that takes its own payload off the ring. For code 83 the
    // sub-code decides how many words it pops, and each popped word is added to the log line in
    // hex. Other codes pop nothing.
    int processCommand (int32_t word, KRMCommandParser& commands) override
    {
        const auto w = (uint32_t) word;
        const int sub = (int) ((w >> 8) & 0x7F);
        std::string s = fmt ("cmd %08x", w);
        int extra = 0;
        // The mask removes the long bit, so 0xD3 and 83 are handled alike.
        if ((w & 0x7F) == 83)
        {
            // The pair count sits in the upper half of the header: 0x00031053 has 3 there, so
            // three words are popped.
            if (sub == 16)
                extra = (int) (w >> 16);
            else if (sub == 14)
                extra = 6;
            else if (sub == 36)
                extra = 1; // reads one of its two words; the executor skips the other
            else if (sub == 99)
            {
                // Returns before popping anything, so the payload of a refused long command is
                // still on the ring and the executor has to deal with it.
                log.push_back (s + " refused");
                return -1;
            }
        }
        for (int i = 0; i < extra; ++i)
        {
            int32_t x;
            commands.popCommandWord (x);
            s += fmt (" %x", (uint32_t) x);
        }
        log.push_back (s);
        return 0;
    }
    void setRunning (bool r) override { log.push_back (fmt ("running %d", r)); }
    void setControlValue (int index, float v) override { log.push_back (fmt ("control %d %g", index, (double) v)); }
    // Stored instead of logged, because the clock test compares it with a tolerance.
    void setClockTempo (float bpm) override { lastClockTempo = bpm; }
    int32_t blockCounter() override { return block; }
    float sampleRate() override { return 44100.0f; }
    void setConnectionAmount (int d, int c, int32_t v) override { log.push_back (fmt ("amount %d %d %d", d, c, v)); }
    void setConnectionMode (int d, int c, int32_t v) override { log.push_back (fmt ("mode %d %d %d", d, c, v)); }
    void setConnectionSecondValue (int d, int c, int32_t v) override { log.push_back (fmt ("second %d %d %d", d, c, v)); }
    void insertConnection (int d, int i, const int32_t r[4]) override
    {
        log.push_back (fmt ("insert %d %d %x %x %x %x", d, i, r[0], r[1], r[2], r[3]));
    }
    void removeConnection (int d, int i) override { log.push_back (fmt ("remove %d %d", d, i)); }
    void loadConnectionChunk (int d, const uint8_t*, int n, bool first, bool last) override
    {
        log.push_back (fmt ("connections %d %d %d%d", d, n, first, last));
    }
    bool refreshInsertEffectBuffers (int d) override
    {
        log.push_back (fmt ("refresh %d", d));
        return true;
    }
    int32_t programFlagWord (int d) override { return flagWords[(size_t) d]; }
    void setProgramFlagWord (int d, int32_t w) override { flagWords[(size_t) d] = w; }
    void releaseVoiceBookkeeping (int) override {}
    void clearSamples (int p, bool f, int e) override { log.push_back (fmt ("clearSamples %d %d %d", p, f, e)); }
    void clearProgramOutput (int) override {}
    // The attempt is logged before the answer is given, so a failed build leaves its line as well.
    bool buildProgram (int d) override
    {
        log.push_back (fmt ("build %d", d));
        return buildSucceeds;
    }
    void setGlobalsErrorFlag (int v) override { log.push_back (fmt ("error flag %d", v)); }
    void recordProgramPoolUse (int) override {}
    void refreshTopPoolStatistics() override {}
    // Bit 12 of the flag word is set here as a visible trace in the program's state, beside the
    // log line.
    void clearProgramModules (int d) override
    {
        flagWords[(size_t) d] |= 1 << 12;
        log.push_back (fmt ("clear modules %d", d));
    }
    int programVoiceCount (int d) override { return voicesLeft[(size_t) d]; }
    void programSetActive (int d, int v) override { log.push_back (fmt ("active %d %d", d, v)); }
    void resetProgramNotes (int d) override { log.push_back (fmt ("reset notes %d", d)); }
    void resetProgramPlayState (int d) override { log.push_back (fmt ("reset play %d", d)); }
    // The id is printed in decimal and the mask in hex, with bit 0 for drum 0: "event 93 1" means
    // that drum 0 alone is running.
    void postProgramStateEvent (int id, int mask) override { log.push_back (fmt ("event %d %x", id, mask)); }
    void startNote (int d, int n, int v, int32_t set, bool legato) override
    {
        log.push_back (fmt ("start %d %d %d %x %d", d, n, v, set, legato));
    }
    void releaseNote (int d, int n, int32_t set) override { log.push_back (fmt ("release %d %d %x", d, n, set)); }
    void releaseVoice (int v) override { log.push_back (fmt ("release voice %d", v)); }
    int voiceCount() override { return (int) voiceWords.size(); }
    uint32_t voiceWord (int v) override { return voiceWords[(size_t) v]; }
    void setVoiceWord (int v, uint32_t w) override { voiceWords[(size_t) v] = w; }
    int sharedVoiceStatus (int v) override { return sharedStatus[(size_t) v]; }
    void setSharedVoiceStatus (int v, int s) override { sharedStatus[(size_t) v] = s; }
    void setSharedVoiceProgram (int v, int p) override { sharedProgram[(size_t) v] = p; }
    // The fixed number of decimals here and in the three functions below rounds the scaled MIDI
    // values, so the expected strings do not depend on the last bits of a float.
    void setPolyPressure (int d, int n, float v) override { log.push_back (fmt ("poly %d %d %.4f", d, n, (double) v)); }
    void setControllerInput (int d, int pair, float v) override { log.push_back (fmt ("cc %d %d %.6f", d, pair, (double) v)); }
    void setChannelPressure (int d, float v) override { log.push_back (fmt ("pressure %d %.4f", d, (double) v)); }
    void setPitchBend (int d, float v) override { log.push_back (fmt ("bend %d %.6f", d, (double) v)); }
    // A simple numbering for the tests: section 0, type 4, instance 1 gives 5, and section 2, type
    // 64, instance 0 gives 264. Type 5, instance 0 would also give 5, so records used together in
    // one test must be chosen not to collide.
    int moduleSlotOf (int section, int type, int instance) override { return section * 100 + type + instance; }
    // An unknown program and slot pair gives an empty reference, which stands for a missing
    // record. Otherwise the pointer leads into the stored bytes themselves, so what the parser
    // writes can be read back from the map, and the size is what its range checks work with.
    KRMModuleRecordRef moduleRecordOf (int program, int slot) override
    {
        auto it = records.find ({ program, slot });
        if (it == records.end())
            return {};
        return { it->second.bytes.data(), (int) it->second.bytes.size(), it->second.type, valueRecords };
    }
    int effectLoadMode() override { return 1; }
    void destroyEffectInstance (int p, int s) override { log.push_back (fmt ("destroy effect %d %d", p, s)); }
    bool createEffectInstance (int p, int s, int section) override
    {
        log.push_back (fmt ("create effect %d %d %d", p, s, section));
        return true;
    }
    void setKernelTempoFromSettings (int32_t w) override { log.push_back (fmt ("tempo word %d", w)); }
    void saveOrRestoreGlobalsTempo (bool save) override { log.push_back (fmt ("tempo %s", save ? "save" : "restore")); }

    // Counts in 32-bit words, so index 2 reads bytes 8 to 11. at() throws if the record was not
    // set up, and memcpy avoids reading an int32_t through a byte pointer.
    int32_t recordWord (int program, int slot, int index) const
    {
        int32_t w;
        std::memcpy (&w, records.at ({ program, slot }).bytes.data() + 4 * index, 4);
        return w;
    }
};

// GoogleTest builds a new fixture for each test, so no test inherits ring contents, life states or
// log lines from another. Slots go in through feed, queued commands run in executeCommands, and
// the target shows what came out.
class CommandParserTest : public ::testing::Test
{
protected:
    // Held by pointer so that a test that loops over cases can replace the parser with a new one.
    std::unique_ptr<KRMCommandParser> parser = std::make_unique<KRMCommandParser>();
    RecordingTarget target;

    // Parsing alone already has effects: pad notes reach the target during this call, while
    // commands such as running on or set parameter wait on the ring for executeCommands. This is
    // why some tests look at the log right after feeding.
    int feed (const Slot& s) { return parser->parseSlot (s.data(), target); }

    // One block's work after the queues: executor, then the life step.
    void runBlock()
    {
        // The executor runs before the life step, so a command that the life step queues stays on
        // the ring until the next block. The life test counts on that delay.
        parser->executeCommands (target);
        // Required by the call; the tests read the states through the parser's getters instead.
        bool changed[16];
        parser->updateProgramStates (changed, target);
        ++target.block;
    }

    // Stops the whole kit, lets it clear, and starts every drum again: all 16
    // programs end up enabled, loaded and running.
    void bringUpAllDrums()
    {
        // Byte 1 is 0x80 plus a program number counted from 1, and 0 in its place means the whole
        // kit. So 0x81 is program 1, which is drum 0.
        feed (makeSlot ({ hdr (kc::kProgramStop, 0x80) }));
        // The stop passes through several life states, one step after another, so it needs blocks
        // of its own before the starts are sent.
        for (int i = 0; i < 8; ++i)
            runBlock();
        for (int p = 1; p <= 16; ++p)
            feed (makeSlot ({ hdr (kc::kProgramStart, 0x80 | p) }));
        // Comes after the sixteen single starts and lifts the block on notes that the whole-kit
        // stop put in place. Without it the notes that later tests feed would be swallowed.
        feed (makeSlot ({ hdr (kc::kProgramStart, 0x80) }));
        for (int i = 0; i < 4; ++i)
            runBlock();
        // A failing ASSERT leaves this helper but not the test that called it, so the test then
        // goes on with drums that are not up.
        for (int d = 0; d < 16; ++d)
            ASSERT_EQ (parser->programLifeState (d), KRMCommandParser::kLifeRunning);
        // Drops the start-up actions so that tests can compare the log from empty. Faults are
        // kept, so one raised during start-up still shows up in the test.
        target.log.clear();
    }

    // Empties the log as it returns it, so each call reports just what happened since the last
    // one.
    std::vector<std::string> takeLog()
    {
        auto l = target.log;
        target.log.clear();
        return l;
    }
};

float bitsToFloat (uint32_t b) { return kc::floatFromBits ((int32_t) b); }
} // namespace

//==============================================================================
TEST_F (CommandParserTest, CommandStreamsBecomeKernelActions)
{
    struct Case
    {
        const char* what;
        std::vector<Slot> slots;
        std::vector<std::string> actions;
    };
    // The payload travels as the raw bits of the float, not as a converted integer.
    const uint32_t half = (uint32_t) kc::floatBits (0.5f);
    // The slots of a case are fed in order and then executed once, and the actions are listed as
    // they reach the target. In the case with several commands the pad note is logged first
    // although the remove command stands before it, because the note plays during parsing.
    // Parameter 3212 is split over two header bytes, 0x8C low and 0x0C high.
    const std::vector<Case> cases = {
        { "set parameter, long 12 (flags: bit 2 notify, 0 mirror, 1 host, 3 handed on, 4 reportable)",
          { makeSlot ({ hdr (0x8C, 3212 & 0xFF, 3212 >> 8, 0x05), half }) },
          { "param 3212 0.5 11000" } },
        { "pad note-on and note-off (91) go straight to the drum program",
          { makeSlot ({ hdr (kc::kPadMidi, 0x90, 62, 100) }), makeSlot ({ hdr (kc::kPadMidi, 0x80, 62, 0) }) },
          { "note 2 62 100 on", "note 2 62 0 off" } },
        { "host note-on with velocity 0 is a note-off",
          { makeSlot ({ hdr (kc::kHostMidi, 0x90, 60, 0) }) },
          { "note 0 60 0 off" } },
        { "connection amount: a value of -1 arrives as 65535 (only 16 bits travel)",
          { makeSlot ({ hdr (0x8D, 3, 0, 7), 0xFFFFFFFFu }, 6) },
          { "amount 2 7 65535" } },
        { "connection mode (44) and add connection (15) with its 4-word record",
          { makeSlot ({ hdr (0xAC, 1, 0, 2), 1 }, 6), makeSlot ({ hdr (0x8F, 16, 0, 5), 0x11, 0x22, 0x33, 0x44 }) },
          { "mode 0 2 1", "insert 15 5 11 22 33 44", "refresh 15" } },
        { "several commands in one slot",
          { makeSlot ({ hdr (kc::kRemoveConnection, 4, 0, 9), hdr (kc::kPadMidi, 0x90, 63, 90), hdr (0x8C, 40, 0, 0x04), half }) },
          { "note 3 63 90 on", "remove 3 9", "refresh 3", "param 40 0.5 10000" } },
        { "83/16 sent short: the pairs travel as trailing one-word units and the handler reads them",
          { makeSlot ({ hdr (kc::kProductCommand, 16, 3, 0), 0x0302, 0x0504, 0x0706 }) },
          { "cmd 00031053 302 504 706" } },
        { "83/14 long (total length 28): six payload words reach the handler",
          { makeSlot ({ hdr (0xD3, 14, 28, 0), 0x01020300, 1234, 0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD }) },
          { "cmd 001c0ed3 1020300 4d2 aaaa bbbb cccc dddd" } },
        { "83/36 long: words its handler does not read are skipped, the next command is intact",
          { makeSlot ({ hdr (0xD3, 36, 12, 0), 40, half, hdr (kc::kRunningOn, 0) }) },
          { "cmd 000c24d3 28", "running 1" } },
        { "module-slot notice (34, long, 5 bytes) carries one byte and does nothing else",
          { makeSlot ({ hdr (0x80 | kc::kModuleSlotNotice, 1, 0, 3), 2 }, 5), makeSlot ({ hdr (kc::kProgramDisable, 5) }) },
          {} },
        { "hold for program 3 (85) acts silently; control values (36 long) reach the globals",
          { makeSlot ({ hdr (85, 3, 1) }), makeSlot ({ hdr (0xA4, 1, 2), 8128u | (16256u << 16) }) },
          { "control 101 0", "control 149 0.5" } },
        { "a code at or above 94 is handed on and timed without trouble",
          { makeSlot ({ hdr (0x7F, 1, 2, 3) }) },
          { "cmd 0302017f" } },
        { "MIDI words reach the programs on their channel: pitch bend, channel pressure, CC 1/33 on channel 1, "
          "poly pressure on 2, all notes off on 3 (programs 5 and 9)",
          { makeSlot ({ hdr (kc::kHostMidi, 0xE1, 0, 0x40), hdr (kc::kHostMidi, 0xD1, 127), hdr (kc::kHostMidi, 0xB1, 1, 64),
                        hdr (kc::kHostMidi, 0xB1, 33, 0), hdr (kc::kHostMidi, 0xA2, 61, 127), hdr (kc::kHostMidi, 0xB3, 123, 0) }) },
          { "bend 0 0.000000", "pressure 0 0.5000", "cc 0 0 0.000000", "cc 0 0 0.000000", "poly 1 61 0.5000",
            "reset notes 5", "reset notes 9" } },
        { "transport start and stop as MIDI (0xFA, 0xFC)",
          { makeSlot ({ hdr (kc::kHostMidi, 0xFA), hdr (kc::kHostMidi, 0xFC) }) },
          { "running 1", "running 0" } },
        { "reset all programs (45)",
          { makeSlot ({ hdr (kc::kResetAllPrograms, 0) }) },
          { "reset play 0", "reset play 1", "reset play 2", "reset play 3", "reset play 4", "reset play 5",
            "reset play 6", "reset play 7", "reset play 8", "reset play 9", "reset play 10", "reset play 11",
            "reset play 12", "reset play 13", "reset play 14", "reset play 15" } },
        { "note-on with extra values (81 long)",
          { makeSlot ({ hdr (0xD1, 2, 60, 100), 0x00020001 }) },
          { "note 0 60 100 on", "extra 2 256 512" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new parser and a new target for each case keep ring words, hold, life states and
        // faults of one case out of the next.
        parser = std::make_unique<KRMCommandParser>();
        target = RecordingTarget();
        bringUpAllDrums();
        // rfind with position 0 tests for a prefix. The set-up hangs on the wording of the case,
        // so changing the start of its text silently drops the channel assignment.
        if (std::string (c.what).rfind ("note-on with extra", 0) == 0)
            target.channel[0] = 2; // the note goes out on MIDI channel 2
        if (std::string (c.what).rfind ("MIDI words reach", 0) == 0)
        {
            // Moves the other drums to channel 15, which no message of this case uses. Left at
            // their default they would share a channel, and one message could reach many drums at
            // once.
            std::fill (target.channel.begin(), target.channel.end(), 15);
            target.channel[0] = 1;
            target.channel[1] = 2;
            // Two drums on one channel show that a single all-notes-off reaches both, in index
            // order.
            target.channel[5] = target.channel[9] = 3;
        }
        for (const auto& s : c.slots)
            EXPECT_EQ (feed (s), 0);
        parser->executeCommands (target);
        // Compares the full list, so an extra action fails as surely as a missing one.
        EXPECT_EQ (takeLog(), c.actions);
        EXPECT_TRUE (target.faults.empty());
        // An empty ring shows that each command's payload was fully read or skipped. A leftover
        // word would be taken for a header in the next block.
        EXPECT_EQ (parser->committedCommandWords(), 0);
    }
}

// The command is fed but not executed, so its words can be read raw from the ring: first the
// header with its long bit still set, then the untouched bits of the float.
TEST_F (CommandParserTest, LongCodeTwelveIsExactlyTwoRingWords)
{
    bringUpAllDrums();
    feed (makeSlot ({ hdr (0x8C, 1, 0, 0), (uint32_t) kc::floatBits (0.25f) }));
    // Depends on the start-up having left the ring empty; otherwise older words would be counted
    // and read first.
    ASSERT_EQ (parser->committedCommandWords(), 2);
    int32_t words[2];
    ASSERT_EQ (parser->readCommandRing (words, 2), 2);
    EXPECT_EQ ((uint32_t) words[0], hdr (0x8C, 1, 0, 0));
    EXPECT_EQ (bitsToFloat ((uint32_t) words[1]), 0.25f);
}

TEST_F (CommandParserTest, UnknownLongCodeStopsTheSlotAndLeavesLaterSlotsIntact)
{
    bringUpAllDrums();
    // Code 5 with the long bit is not a command the kernel knows.
    EXPECT_EQ (feed (makeSlot ({ hdr (0x85, 0, 0, 0), hdr (kc::kRunningOn, 0) })), KRMCommandParser::kUnknownCode);
    // The executor has not run yet, so the fault comes from parsing.
    ASSERT_EQ (target.faults.size(), 1u);
    EXPECT_EQ (target.faults[0], std::make_pair (54, 18));
    // The rest of that slot is dropped; the following slots parse from scratch.
    EXPECT_EQ (feed (makeSlot ({ hdr (kc::kRunningOff, 0) })), 0);
    EXPECT_EQ (feed (makeSlot ({ hdr (kc::kPadMidi, 0x90, 61, 70) })), 0);
    // Runs both slots fed above. The note is logged ahead of the running change, although its slot
    // came second, because it was already played while parsing.
    parser->executeCommands (target);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "note 1 61 70 on", "running 0" }));

    // Byte by byte: after the unknown code the very next bytes form a new header.
    const uint32_t stream[] = { hdr (0x85, 1, 2, 3), hdr (kc::kRunningOn, 0) };
    int results[8];
    // Sends the bytes lowest first: i = 5 takes bits 8 to 15 of the second word. A header is
    // complete at its fourth byte, so the verdicts to look at are results 3 and 7.
    for (int i = 0; i < 8; ++i)
        results[i] = parser->parseCommandByte ((int) ((stream[i / 4] >> (8 * (i % 4))) & 0xFF), target);
    EXPECT_EQ (results[3], KRMCommandParser::kUnknownCode);
    EXPECT_EQ (results[7], KRMCommandParser::kCommitted);
    parser->executeCommands (target);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "running 1" }));
}

TEST_F (CommandParserTest, CommandCutShortBySlotIsDroppedWithoutHarm)
{
    bringUpAllDrums();
    // A long 12 whose slot ends after the header, then a complete command.
    EXPECT_EQ (feed (makeSlot ({ hdr (0x8C, 1, 0, 0), (uint32_t) kc::floatBits (0.5f) }, 6)), 0);
    // Six bytes hold the header and half of the value. The unfinished command is counted and
    // forgotten, and feed still returns 0, so the slots behind it can be taken.
    EXPECT_EQ (parser->droppedPartialCommands(), 1);
    EXPECT_EQ (parser->committedCommandWords(), 0);
    EXPECT_EQ (feed (makeSlot ({ hdr (0x8C, 2, 0, 0), (uint32_t) kc::floatBits (1.0f) })), 0);
    // Parameter 2 alone appears. Had the cut command left anything behind, the next header would
    // have been read as its value.
    parser->executeCommands (target);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "param 2 1 00000" }));

    // A slot whose length word no sender writes is dropped whole.
    EXPECT_EQ (feed (makeSlot ({ hdr (kc::kRunningOn, 0) }, 100000)), 0);
    Slot negative = makeSlot ({ hdr (kc::kRunningOn, 0) });
    // Written directly because makeSlot takes a negative count as a request to compute the length.
    negative[0] = -4;
    EXPECT_EQ (feed (negative), 0);
    // The two are the oversized and the negative length. The command cut short earlier has its own
    // counter and is not among them.
    EXPECT_EQ (parser->droppedSlots(), 2);
    EXPECT_EQ (parser->committedCommandWords(), 0);
    // 128 bytes is a full slot: a long 83 of total length 128 fits exactly.
    std::vector<uint32_t> full (32, 0x01010101u);
    // Byte 2 of a long 83 gives the total length in bytes, header included: 32 words of 4 bytes
    // are 128.
    full[0] = hdr (0xD3, 3, 128, 0);
    EXPECT_EQ (feed (makeSlot (full)), 0);
    EXPECT_EQ (parser->committedCommandWords(), 32);
}

// The ring holds 8191 words: after 8190 have gone in, one cell is free. Commands go in whole or
// not at all, since half a long command on the ring would make the executor read payload as
// headers.
TEST_F (CommandParserTest, FullRingRefusesWholeCommandsAndKeepsItsContents)
{
    // Pushes straight to the ring, which fills it without going through slots. The drums are not
    // needed here because nothing is executed.
    for (int i = 0; i < 8190; ++i)
        ASSERT_EQ (parser->pushCommandWord (hdr (kc::kRunningOn, 0)), 0);
    // Pushed words count as readable from the commit on; until then they can be rolled back.
    parser->commitCommandRing();
    ASSERT_EQ (parser->freeCommandCells(), 1);

    // A 3-word long command does not fit: dropped, ring unchanged, draining stops.
    EXPECT_EQ (feed (makeSlot ({ hdr (0xD3, 36, 12, 0), 1, 2 })), KRMCommandParser::kRingFull);
    EXPECT_EQ (parser->committedCommandWords(), 8190);
    EXPECT_EQ (parser->freeCommandCells(), 1);
    // A one-word command still fits; the next one does not and is rolled back.
    EXPECT_EQ (feed (makeSlot ({ hdr (kc::kRunningOff, 0) })), 0);
    // The refusal of a single word must leave the count at 8191, which shows that the attempt did
    // not overwrite or drop an older word.
    EXPECT_EQ (feed (makeSlot ({ hdr (kc::kRunningOff, 0) })), KRMCommandParser::kRingFull);
    EXPECT_EQ (parser->committedCommandWords(), 8191);

    // Uncommitted words roll back; the ring wraps cleanly after draining.
    int32_t w;
    // Takes out everything that was committed, the running-off word included, so the next pop
    // finds nothing and returns -1.
    for (int i = 0; i < 8191; ++i)
        ASSERT_EQ (parser->popCommandWord (w), 0);
    EXPECT_EQ (parser->popCommandWord (w), -1);
    // Pushed without a commit, so the rollback has to give the cell back and leave nothing to
    // read.
    parser->pushCommandWord (7);
    parser->rollBackCommandRing();
    EXPECT_EQ (parser->freeCommandCells(), 8191);
    EXPECT_EQ (parser->committedCommandWords(), 0);
}

// While a program is on hold, its note-offs are kept in a ring of 32 entries for that drum. When
// the ring is full, the oldest is played at once to make room, so a note-off is delayed but not
// lost.
TEST_F (CommandParserTest, HeldNoteOffsWaitInTheNoteRing)
{
    bringUpAllDrums();
    // Byte 1 counts from 1, so 4 means drum 3, and byte 2 switches hold on or off. The command is
    // queued, so hold begins when the executor runs it.
    feed (makeSlot ({ hdr (85, 4, 1) })); // hold program 3 (drum index 3)
    parser->executeCommands (target);
    target.log.clear();

    // The loop index goes out as the velocity and so labels each note-off. With 32 places, number
    // 32 pushes out number 0.
    for (int i = 0; i < 33; ++i)
        feed (makeSlot ({ hdr (kc::kPadMidi, 0x80, 63, i) }));
    // The 33rd note-off pushes the oldest one out and plays it.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "note 3 63 0 off" }));
    EXPECT_EQ (parser->noteRingCount (3), 32);
    // A note-on is never deferred.
    feed (makeSlot ({ hdr (kc::kPadMidi, 0x90, 63, 50) }));
    // Played during parsing even though 32 note-offs are still waiting for the same drum.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "note 3 63 50 on" }));

    // The ring is drained, oldest first, once hold is released.
    parser->drainNoteRings (target);
    EXPECT_TRUE (takeLog().empty());
    feed (makeSlot ({ hdr (85, 4, 0) }));
    // Needed before the drain: until the executor has run the release the program still counts as
    // held, and drainNoteRings would leave its ring alone.
    parser->executeCommands (target);
    parser->drainNoteRings (target);
    auto played = takeLog();
    ASSERT_EQ (played.size(), 32u);
    // Velocity 0 has already been played, so the waiting entries run from 1 to 32.
    EXPECT_EQ (played.front(), "note 3 63 1 off");
    EXPECT_EQ (played.back(), "note 3 63 32 off");
    EXPECT_EQ (parser->noteRingCount (3), 0);
}

TEST_F (CommandParserTest, WholeKitStopBlocksNotesUntilTheKitStarts)
{
    bringUpAllDrums();
    feed (makeSlot ({ hdr (kc::kProgramStop, 0x80, 0, 0) }));
    parser->executeCommands (target);
    // The block is set when the stop is executed, not when it is parsed.
    EXPECT_TRUE (parser->notesBlocked());
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "clearSamples 0 1 0" }));

    // Tries both ways a note can come in, from a pad and from the host. No executor call is needed
    // to see the result, because an accepted note would be logged while parsing.
    feed (makeSlot ({ hdr (kc::kPadMidi, 0x90, 60, 100) }));
    feed (makeSlot ({ hdr (kc::kHostMidi, 0x90, 61, 100) }));
    EXPECT_TRUE (takeLog().empty());

    feed (makeSlot ({ hdr (kc::kProgramStart, 0x80) }));
    parser->executeCommands (target);
    EXPECT_FALSE (parser->notesBlocked());
}

TEST_F (CommandParserTest, TheCommandAfterAKitStartIsStillExecuted)
{
    // The kit start queues a word of its own while it runs; the command
    // behind it in the same block is neither skipped nor lost.
    bringUpAllDrums();
    feed (makeSlot ({ hdr (kc::kProgramStop, 0x80, 0, 0) }));
    parser->executeCommands (target);
    takeLog();
    feed (makeSlot ({ hdr (kc::kProgramStart, 0x80) }));
    // Its log line is the header in hex with the last byte first: 39, 16, 44, 83 become 27 10 2c
    // 53.
    feed (makeSlot ({ hdr (kc::kProductCommand, 44, 16, 39) }));
    feed (makeSlot ({ hdr (kc::kRunningOn, 0) }));
    parser->executeCommands (target);
    const auto log = takeLog();
    // Searches for single entries instead of comparing the whole log, so the test does not depend
    // on what the kit start itself logs.
    EXPECT_NE (std::find (log.begin(), log.end(), "cmd 27102c53"), log.end()) << "the command after the kit start";
    EXPECT_NE (std::find (log.begin(), log.end(), "running 1"), log.end());
}

TEST_F (CommandParserTest, ProgramLifeRunsStopClearLoadStartAndReportsMasks)
{
    // Program 1 (drum 0) stops, waits for its voices, is cleared, reported
    // ready (event 90), started and reported running (event 93).
    target.voicesLeft[0] = 1;
    target.voiceWords[5] = (5u << 25) | (0u << 19); // a voice of drum 0 in state 5
    // The last two header bytes reach clearSamples as one number with byte 2 on top: 1 * 256 + 2 =
    // 258.
    feed (makeSlot ({ hdr (kc::kProgramStop, 0x81, 1, 2) }));
    runBlock();
    EXPECT_TRUE (parser->oneProgramLoading());
    // Counted from 1, unlike the drum index that programLifeState takes.
    EXPECT_EQ (parser->loadingProgram(), 1);
    EXPECT_EQ (target.log.front(), "clearSamples 1 1 258");

    for (int i = 0; i < 3; ++i)
        runBlock();
    EXPECT_EQ (parser->programLifeState (0), KRMCommandParser::kLifeWaitVoicesForLoad);
    // Its voice gets a release command (76) on the current layer.
    EXPECT_EQ (parser->committedCommandWords(), 1);
    // The life step queued the release after the executor had run, so it takes this further block
    // to reach the voice.
    runBlock();
    EXPECT_NE (std::find (target.log.begin(), target.log.end(), "release voice 5"), target.log.end());
    EXPECT_EQ (target.sharedStatus[5], 7);
    // Releasing the voice is not enough: the program waits until programVoiceCount reports 0, and
    // the target still answers 1.
    EXPECT_EQ (parser->programLifeState (0), KRMCommandParser::kLifeWaitVoicesForLoad);

    // Now the life step can go on. It queues the clear command in this block, and the executor
    // carries it out in the next.
    target.voicesLeft[0] = 0;
    runBlock(); // queues 77
    EXPECT_EQ (parser->programLifeState (0), KRMCommandParser::kLifeWaitCleared);
    target.log.clear();
    runBlock(); // 77 clears the modules, the program is ready
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "clear modules 0", "refresh 0", "event 90 1" }));
    // The mask leaves out bit 12, which the target sets when the modules are cleared.
    EXPECT_EQ (target.flagWords[0] & 0xFF, 16); // index 0 + (1 << 0) << 4
    EXPECT_FALSE (parser->isProgramLoaded (0));

    feed (makeSlot ({ hdr (kc::kProgramStart, 0x81) }));
    // Two blocks take the drum from the start command to running. The third, below, leaves room
    // for the report, and the log covers all three, so a repeated event would be counted too.
    runBlock();
    runBlock();
    EXPECT_EQ (parser->programLifeState (0), KRMCommandParser::kLifeRunning);
    EXPECT_TRUE (parser->isProgramEnabled (0) && parser->isProgramLoaded (0));
    runBlock();
    auto log = takeLog();
    EXPECT_EQ (std::count (log.begin(), log.end(), "event 93 1"), 1);
}

TEST_F (CommandParserTest, RunningMaskIsReportedOnlyWhenItChanges)
{
    bringUpAllDrums();
    // Gives a report still due from the start-up a block to come out, so that it is not counted
    // below.
    runBlock();
    target.log.clear();
    // Stop drums 2-16: running {0} → one event 93 with mask 1, then silence.
    for (int p = 2; p <= 16; ++p)
        feed (makeSlot ({ hdr (kc::kProgramStop, 0x80 | p) }));
    // All fifteen stops run in this one block, so they lead to one report of the new mask and not
    // to fifteen.
    runBlock();
    runBlock();
    auto log = takeLog();
    EXPECT_EQ (std::count (log.begin(), log.end(), "event 93 1"), 1);
    runBlock();
    log = takeLog();
    // Matches the prefix, so an event 93 with any mask would fail the test.
    EXPECT_EQ (std::count_if (log.begin(), log.end(), [] (const std::string& s) { return s.rfind ("event 93", 0) == 0; }), 0);
}

TEST_F (CommandParserTest, FailedBuildKeepsTheProgramDisabled)
{
    // Set before any start, and without bringing the drums up first, because that step relies on
    // builds that succeed.
    target.buildSucceeds = false;
    // 0x83 is program 3, hence the 2 in the build line. The executor alone is enough here, as the
    // build runs inside the command.
    feed (makeSlot ({ hdr (kc::kProgramStart, 0x83) }));
    parser->executeCommands (target);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "build 2", "error flag -1" }));
    EXPECT_FALSE (parser->isProgramEnabled (2));
}

TEST_F (CommandParserTest, ModuleWordWritesAreBoundedAndSkipNullRecords)
{
    bringUpAllDrums();
    // The key counts programs from 1, so this record belongs to drum 0. Its 56 bytes are 14 words
    // of 32 bits, with indices 0 to 13.
    target.records[{ 1, 46 }] = { std::vector<uint8_t> (56, 0), 45 };   // a program header of 28 words
    // Program 0 stands for the globals. The 40 bytes allow word indices 0 to 9, which is why a
    // write to word 11 is refused.
    target.records[{ 0, 72 }] = { std::vector<uint8_t> (40, 0), 64 };   // GlobalKernelSettings

    // Words 2 and 4 of the program header; word 4's low bits change: the notes reset.
    feed (makeSlot ({ hdr (0xD4, 1, 46, 2), 0x0402, 77, 3 }));
    // Index 20 lies beyond the 56-byte record: refused, the in-range write still happens.
    feed (makeSlot ({ hdr (0xD4, 1, 46, 2), 0x0314, 5, 6 }));
    // No record for program 3 slot 46: skipped, the values are still consumed.
    feed (makeSlot ({ hdr (0xD4, 3, 46, 1), 0x01, 9, hdr (kc::kRunningOn, 0) }));
    // GlobalKernelSettings: 32-bit word 2 holds block word 4, the tempo; word 8 = 0 restores the tempo.
    feed (makeSlot ({ hdr (0xD4, 0, 72, 2), 0x0802, 120 | (7 << 16), 0 }));
    // 86 writes word 11 (beyond the 40-byte record: refused).
    feed (makeSlot ({ hdr (86, 0, 72, 9) }));
    // In the writes queued above, the word after the header packs one index per byte, lowest
    // first: 0x0402 sends 77 to word 2 and 3 to word 4, and 0x0314 names word 20, then word 3. A
    // refused index must still use up its value, or 5 would end up in word 3 instead of 6.
    parser->executeCommands (target);

    EXPECT_EQ (target.recordWord (1, 46, 2), 77);
    EXPECT_EQ (target.recordWord (1, 46, 4), 3);
    EXPECT_EQ (target.recordWord (1, 46, 3), 6);
    // For the settings record the low half of word 2 is passed on as the tempo: 120 | (7 << 16)
    // gives 120, and the 7 is left out.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "reset notes 0", "running 1", "tempo word 120", "tempo restore" }));
    // The second number is the code of the refused command. The write to the missing record of
    // program 3 adds no fault.
    ASSERT_EQ (target.faults.size(), 2u);
    EXPECT_EQ (target.faults[0], std::make_pair (KRMCommandParser::kFaultModuleWriteOutOfRange, 84));
    EXPECT_EQ (target.faults[1], std::make_pair (KRMCommandParser::kFaultModuleWriteOutOfRange, 86));
}

TEST_F (CommandParserTest, ModuleDataChunksReassembleWithinTheRecord)
{
    bringUpAllDrums();
    const int slot = target.moduleSlotOf (0, 4, 1); // a Filter in the voice section, instance 1
    // 160 bytes hold 80 values of 16 bits, so the 60 sent here fit with room to spare.
    target.records[{ 2, slot }] = { std::vector<uint8_t> (160, 0), 4 };
    // Put into bytes 8 to 11 beforehand, so that the test can tell an overwritten word from one
    // whose low bits were kept.
    int32_t w2 = 0x5ABC;
    std::memcpy (target.records[{ 2, slot }].bytes.data() + 8, &w2, 4);

    // 60 values in two chunks (58 + 2), values v = index + 1.
    std::vector<uint32_t> c0 = { hdr (0xC7, 2, 0, 4), (uint32_t) (1 | (62 << 8) | (0 << 16) | (0 << 24)) };
    // Each payload word carries two values, the lower half first: i = 0 gives 1 and 2, and i = 28
    // gives 57 and 58.
    for (int i = 0; i < 29; ++i)
        c0.push_back ((uint32_t) (2 * i + 1) | ((uint32_t) (2 * i + 2) << 16));
    // In the second word, byte 0 is the instance, byte 1 the size in 16-bit units with 4 for the
    // two leading words, byte 2 marks the last chunk and byte 3 is the chunk index. Two values
    // give 2 + 4 = 6, and index 1 places them from value 58 on.
    std::vector<uint32_t> c1 = { hdr (0xC7, 2, 0, 4), (uint32_t) (1 | (6 << 8) | (1 << 16) | (1 << 24)), 59u | (60u << 16) };
    EXPECT_EQ (feed (makeSlot (c0, 124)), 0);
    // The two chunks lie in separate slots but are executed together, so the record is put
    // together from both in one run.
    EXPECT_EQ (feed (makeSlot (c1, 12)), 0);
    parser->executeCommands (target);

    // A block of 16-bit words arrives word for word: words 4 and 5 are values
    // like any other, not an identity word.
    const auto& bytes = target.records[{ 2, slot }].bytes;
    int16_t v[60];
    std::memcpy (v, bytes.data(), sizeof (v));
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ (v[i], i + 1) << i;
    EXPECT_TRUE (target.faults.empty());

    // Copy only (72) writes what it carries too; a chunk index that reaches
    // beyond the record is refused.
    std::vector<uint32_t> copy = { hdr (0xC8, 2, 0, 4), (uint32_t) (1 | (8 << 8) | (1 << 16)), 0x0FFF0FFFu, 0x00050004u };
    // Chunk index 2 starts at value 2 * 58 = 116, past the 80 values of the record.
    std::vector<uint32_t> far = { hdr (0xC7, 2, 0, 4), (uint32_t) (1 | (6 << 8) | (1 << 16) | (2 << 24)), 1u };
    feed (makeSlot (copy, 16));
    feed (makeSlot (far, 12));
    // Data for a record that does not exist is skipped quietly.
    std::vector<uint32_t> none = { hdr (0xC7, 9, 0, 4), (uint32_t) (1 | (6 << 8) | (1 << 16)), 1u };
    feed (makeSlot (none, 12));
    parser->executeCommands (target);
    int32_t after;
    std::memcpy (&after, bytes.data(), 4);
    EXPECT_EQ (after, 0x0FFF0FFF);
    std::memcpy (&after, bytes.data() + 4, 4);
    EXPECT_EQ (after, 0x00050004);
    std::memcpy (&after, bytes.data() + 8, 4);
    // These are values 5 and 6 from the first chunk. The copy above covers the first 8 bytes only,
    // so it must leave them alone.
    EXPECT_EQ (after, 5 | (6 << 16)) << "nothing rewrites words 4 and 5";
    // The one fault comes from the chunk that is out of range; the chunk for program 9, which has
    // no record, adds none.
    ASSERT_EQ (target.faults.size(), 1u);
    EXPECT_EQ (target.faults[0], std::make_pair (KRMCommandParser::kFaultModuleWriteOutOfRange, 71));
}

TEST_F (CommandParserTest, TheIdentityWordRuleHoldsOnlyForValueRecords)
{
    bringUpAllDrums();
    const int slot = target.moduleSlotOf (0, 4, 1);
    target.records[{ 2, slot }] = { std::vector<uint8_t> (160, 0), 4 };
    // The switch that separates this test from the one before: the same write to bytes 8 to 11 now
    // has to spare the low 12 bits.
    target.valueRecords = true;
    int32_t w2 = 0x5ABC;
    std::memcpy (target.records[{ 2, slot }].bytes.data() + 8, &w2, 4);
    // Three payload words are six values, so the size byte is 6 + 4 = 10. The third word falls on
    // bytes 8 to 11.
    feed (makeSlot ({ hdr (0xC7, 2, 0, 4), (uint32_t) (1 | (10 << 8) | (1 << 16)), 1u, 2u, (uint32_t) 0x12345678 }, 20));
    parser->executeCommands (target);
    int32_t after;
    std::memcpy (&after, target.records[{ 2, slot }].bytes.data() + 8, 4);
    // Works out to 0x12345ABC: the upper 20 bits are new, while ABC stays from the word stored
    // before.
    EXPECT_EQ (after, (0x12345678 & ~0xFFF) | 0xABC) << "code 71 keeps the record's bits 0-11";
}

TEST_F (CommandParserTest, GlobalKernelSettingsGiveTheTempoFromBlockWordFour)
{
    bringUpAllDrums();
    // The record as module data finds it (section 2, type 64) and as a module
    // word write names it (program 0, slot 72).
    const int dataSlot = target.moduleSlotOf (2, 64, 0), wordSlot = 72;
    struct Case
    {
        const char* what;
        int slot;
        std::vector<uint32_t> words;
        int bytes;
        std::vector<std::string> log;
    };
    // In the first case five payload words are ten values, so the size byte is 10 + 4 = 14, and
    // the low half of the third one is block word 4. In the second case the upper half, 3, is
    // block word 5 and must not show up in the tempo. Word 3 holds block words 6 and 7, so writing
    // it reports nothing.
    const Case cases[] = {
        // Words 0-9 of a block: header 0x0302, 0x4000, length 10, placement -1,
        // word 4 = 6166 (120 BPM as stored), then zeros.
        { "the whole block as module data", dataSlot,
          { hdr (0xC7, 0, 2, 64), (uint32_t) (0 | (14 << 8) | (1 << 16)), 0x40000302u, 0xFFFF000Au, 6166u, 0u, 0u }, 28,
          { "tempo word 6166" } },
        // One 32-bit word of the record: word 2 holds block words 4 and 5.
        { "block word 4 alone as one module word", wordSlot, { hdr (0xD4, 0, wordSlot, 1), 0x02, 6166u | (3u << 16) }, -1,
          { "tempo word 6166" } },
        { "another module word", wordSlot, { hdr (0xD4, 0, wordSlot, 1), 0x03, 6166u }, -1, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh record for each case, so a tempo written by one cannot help the next to pass.
        target.records[{ 0, c.slot }] = { std::vector<uint8_t> (40, 0), 64 };
        feed (makeSlot (c.words, c.bytes));
        parser->executeCommands (target);
        EXPECT_EQ (takeLog(), c.log);
    }
}

TEST_F (CommandParserTest, RefusedLongCommandsLoseTheirPayloadNotTheirPlace)
{
    bringUpAllDrums();
    // A long 17 (20 bytes) has no action here; its payload spells a stop of
    // the whole kit and must not run as commands, now or in the next block.
    const uint32_t stop = hdr (kc::kProgramStop, 0x80);
    // Five words, 20 bytes. The target logs the header and pops nothing, so the executor has to
    // skip the four stops by the known length of the code.
    feed (makeSlot ({ hdr (0x80 | 17, 0, 0, 0), stop, stop, stop, stop }));
    // A long product command its handler refuses: the executor stops in
    // order, and its payload goes with it.
    feed (makeSlot ({ hdr (0xD3, 99, 12, 0), stop, stop }));
    feed (makeSlot ({ hdr (kc::kRunningOn, 0) }));
    // The run ends at the refused command with its payload removed, and the running word behind it
    // stays for the next call.
    EXPECT_EQ (parser->executeCommands (target), -1);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "cmd 00000091", "cmd 000c63d3 refused" }));
    EXPECT_EQ (parser->executeCommands (target), 0);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "running 1" }));
    // A stop that had slipped through would have moved the drums out of the running state, even if
    // nothing of it showed in the log.
    for (int d = 0; d < 16; ++d)
        EXPECT_EQ (parser->programLifeState (d), KRMCommandParser::kLifeRunning) << d;
    EXPECT_EQ (parser->committedCommandWords(), 0);
}

TEST_F (CommandParserTest, OneWordFormsOfCodesThatTakeArgumentsAreRefused)
{
    bringUpAllDrums();
    // Each of these codes is sent without its long bit and with a kit stop right behind it.
    // Refusing the code must also drop that stop, since the parser gives up on the rest of the
    // slot.
    for (int code : { 12, 13, 15, 34, 36, 44, 69, 71, 72, 82, 84, 26, 27, 51, 78 })
    {
        SCOPED_TRACE (code);
        target.faults.clear();
        // The unit after it would otherwise be taken as its value.
        EXPECT_EQ (feed (makeSlot ({ hdr (code, 1, 2, 3), hdr (kc::kProgramStop, 0x80) })), KRMCommandParser::kUnknownCode);
        EXPECT_EQ (parser->committedCommandWords(), 0);
        ASSERT_EQ (target.faults.size(), 1u);
        EXPECT_EQ (target.faults[0], std::make_pair (54, 18));
    }
    // Runs once after the loop, so anything that one of the refused slots had left on the ring
    // would show here.
    parser->executeCommands (target);
    EXPECT_TRUE (takeLog().empty());
    EXPECT_EQ (parser->programLifeState (0), KRMCommandParser::kLifeRunning);
}

TEST_F (CommandParserTest, VoiceAllocatorWordsStartAndReleaseNotesOnTheCurrentLayer)
{
    // In the commands below, the low four bits of byte 1 name the layer and the high four the
    // drum: 1 | (4 << 4) is drum 4 on layer 1. The last pair names layer 2, which is not the
    // current one, so it leads to no action although both its words are consumed.
    bringUpAllDrums();
    // Pushed by the kernel itself, header and voice-set word in turn.
    for (uint32_t w : { hdr (26, 1 | (4 << 4), 64, 99), 0x11000003u, hdr (51, 1 | (4 << 4), 64, 80), 0x11000003u,
                        hdr (27, 1 | (4 << 4), 64), 0x11000003u, hdr (26, 2 | (4 << 4), 64, 99), 0x11000003u })
        parser->pushCommandWord ((int32_t) w);
    parser->commitCommandRing();
    parser->executeCommands (target);
    // The last figure of a start line is the legato flag: code 26 gives 0 and code 51 gives 1.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "start 4 64 99 11000003 0", "start 4 64 80 11000003 1",
                                                      "release 4 64 11000003" }));
}

TEST_F (CommandParserTest, VoiceChannelAndControlIndicesAreCheckedWhereTheyEnter)
{
    bringUpAllDrums();
    // 36 (long): channel 16 or control 3 would reach other channels' values.
    feed (makeSlot ({ hdr (0xA4, 16, 0), 8128 }));
    feed (makeSlot ({ hdr (0xA4, 0, 3), 8128 }));
    // The highest valid channel and control. The logged indices fit 96 + 3 * channel + control,
    // with the upper half of the word 48 further on: 96 + 45 + 2 = 143, then 191. A control of 3
    // on channel 0 would give 99, the place of channel 1. 8128 is the zero point, so the empty
    // upper half becomes -0.5.
    feed (makeSlot ({ hdr (0xA4, 15, 2), 8128 }));
    // 80 and 82 come from inside the kernel: voice 16 and channel 16 do not exist.
    for (uint32_t w : { hdr (80, 1, 16), hdr (80, 1, 255), hdr (80, 1, 15), hdr (82, 16), 0x00010001u, hdr (82, 255), 1u,
                        hdr (82, 15), 0x00020001u })
        parser->pushCommandWord ((int32_t) w);
    // A refused 82 must still take its value off the ring; otherwise 0x00010001 would be read as
    // the next command.
    parser->commitCommandRing();
    parser->executeCommands (target);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "control 143 0", "control 191 -0.5", "release voice 15",
                                                      "extra 15 256 512" }));
    const auto f = [] (int code) { return std::make_pair (KRMCommandParser::kFaultIndexOutOfRange, code); };
    // Two refusals per code, in the order the commands were queued, each with the code as the
    // second number.
    EXPECT_EQ (target.faults, (std::vector<std::pair<int, int>> { f (36), f (36), f (80), f (80), f (82), f (82) }));
}

TEST_F (CommandParserTest, EffectDataRebuildsTheEffectOnTheLastChunk)
{
    bringUpAllDrums();
    // Gives 1 * 100 + 49 + 0 = 149, the number that appears in the expected lines.
    const int slot = target.moduleSlotOf (1, 49, 0);
    target.records[{ 1, slot }] = { std::vector<uint8_t> (144, 0), 49 };
    // Two payload words are four values, hence the size byte 4 + 4 = 8. Byte 2 marks the only
    // chunk as the last one, and that is what sets off the rebuild.
    feed (makeSlot ({ hdr (0xC7, 1, 1, 49), (uint32_t) (0 | (8 << 8) | (1 << 16)), 1, 2 }, 16));
    parser->executeCommands (target);
    const std::string expectedCreate = "create effect 1 " + std::to_string (slot) + " 1";
    // The old instance is destroyed before the new one is created. The effect calls name program
    // 1, while the refresh names its drum index, 0.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "destroy effect 1 " + std::to_string (slot), expectedCreate, "refresh 0" }));
}

TEST_F (CommandParserTest, RefusedProductCommandStopsTheExecutorInOrder)
{
    bringUpAllDrums();
    // A short command has no payload to skip, so the word right behind the refused one must
    // survive for the next call.
    feed (makeSlot ({ hdr (kc::kProductCommand, 99), hdr (kc::kRunningOn, 0) }));
    EXPECT_EQ (parser->executeCommands (target), -1);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "cmd 00006353 refused" }));
    ASSERT_EQ (target.faults.size(), 1u);
    EXPECT_EQ (target.faults[0], std::make_pair (4, 23));
    // The next block goes on with what is left.
    EXPECT_EQ (parser->executeCommands (target), 0);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "running 1" }));
}

TEST_F (CommandParserTest, ExternalClockTempoIgnoresTicksThatShareABlock)
{
    bringUpAllDrums();
    // 120 BPM at 44.1 kHz: 24 ticks per beat, 0.5 s per beat → 689.0625 blocks
    // per beat, one tick every ~28.7 blocks. Ticks every 29 blocks ≈ 118.8 BPM.
    for (int i = 0; i < 6; ++i)
    {
        feed (makeSlot ({ hdr (kc::kHostMidi, 0xF8) }));
        parser->executeCommands (target);
        // Moves time by hand instead of through runBlock, so that the ticks are exactly 29 blocks
        // apart.
        target.block += 29;
    }
    // 768 is 24 ticks times the 32 samples of a block. A beat lasts 29 * 768 / 44100 = 0.505 s,
    // which gives about 118.8 BPM.
    EXPECT_NEAR (target.lastClockTempo, 60.0 / (29.0 * 768.0 / 44100.0), 0.01);
    // Two more ticks in one block (host MIDI bursts) leave the tempo finite and unchanged.
    feed (makeSlot ({ hdr (kc::kHostMidi, 0xF8), hdr (kc::kHostMidi, 0xF8) }));
    parser->executeCommands (target);
    EXPECT_NEAR (target.lastClockTempo, 60.0 / (29.0 * 768.0 / 44100.0), 0.01);
    // Six ticks from the loop and two from the burst: ticks that share a block are left out of the
    // tempo but still counted.
    EXPECT_EQ (parser->midiClockTick(), 8);
}

TEST_F (CommandParserTest, VoiceHandOverAfterTheExecutor)
{
    struct Case
    {
        int state, status;
        int wantState, wantStatus, wantProgram;
    };
    // The first two numbers of a row go in, the others are wanted afterwards. States 2 and 4 each
    // step down by one, while 5, 6 and 10 stay. The shared status takes the state the voice came
    // in with, except for 11 in state 6, which is kept; in state 5 an 11 is replaced by 5.
    const Case cases[] = {
        { 2, 0, 1, 2, 31 }, { 4, 0, 3, 4, 7 }, { 5, 11, 5, 5, 7 }, { 6, 5, 6, 6, 7 }, { 10, 7, 10, 10, 7 }, { 6, 11, 6, 11, 7 },
    };
    for (const auto& c : cases)
    {
        // Bits 5 to 11 and bit 0 are all set, so the test can see the field being cleared while
        // its neighbour survives. A single entry also makes voiceCount return 1, so the shared
        // arrays below need the same length.
        target.voiceWords.assign (1, ((uint32_t) c.state << 25) | (7u << 19) | (0x7Fu << 5) | 1u);
        target.sharedStatus.assign (1, c.status);
        target.sharedProgram.assign (1, 7);
        parser->retireVoices (target);
        const uint32_t w = target.voiceWords[0];
        EXPECT_EQ ((int) ((w >> 25) & 31u), c.wantState) << c.state;
        EXPECT_EQ (target.sharedStatus[0], c.wantStatus) << c.state;
        // The two states that move on also lose the field in bits 5 to 11.
        if (c.state == 2 || c.state == 4)
        {
            EXPECT_EQ ((w >> 5) & 0x7Fu, 0u);
            EXPECT_EQ (w & 1u, 1u);
        }
        // A voice that comes in with state 2 ends in state 1 with program 31, the values free
        // voices start with, and the shared copy of the program has to follow.
        if (c.state == 2)
        {
            EXPECT_EQ ((int) ((w >> 19) & 31u), 31);
            EXPECT_EQ (target.sharedProgram[0], 31);
        }
    }
}
