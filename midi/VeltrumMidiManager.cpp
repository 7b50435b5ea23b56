/*
 * Keeps the table that ties MIDI controllers to parameters and notes to pads, and passes MIDI
 * events on to listeners. The table exists twice: beginEdit copies the current half into the
 * other, the change is made there and publish switches over, while ReadScope lets the dispatch
 * calls read without a lock. For a learn, the wanted parameter or pad control waits in the table
 * until controllerLearned or noteLearned takes it out, assigns the number and tells the listeners.
 * The mapping is saved as XML, and loading lays the file's entries over those already present.
 */
#include "midi/VeltrumMidiManager.h"

#include "kernel/KRMDrumNotes.h"
#include "platform/FileUtils.h"
#include "platform/KRMDialogs.h"
#include "platform/Platform.h"
#include "presets/XmlTextChecks.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace VELTRUM
{
namespace
{
// Marks an empty place throughout the table: a parameter without a controller, a pad without a
// note, no learn pending. Real numbers start at 0, so a test for >= 0 tells the two apart.
constexpr int kNone = -1;
constexpr const char* kRootTag = "VeltrumMidiMapping";

bool validNumber (int n) noexcept { return n >= 0 && n < MidiMappingTable::kNumbers; }
bool validParameter (int id) noexcept { return id >= 0 && id < MidiMappingTable::kParameters; }
// Pad controls have consecutive ids, so kFirstPadControl + 3 is pad 3. An id outside the row gives
// -1, which the callers use as their validity test.
int padOfControl (int control) noexcept
{
    const int pad = control - MidiMappingTable::kFirstPadControl;
    return pad >= 0 && pad < MidiMappingTable::kPads ? pad : kNone;
}

// A posted notice for the listeners (see handleMessage).
struct Notice final : juce::Message
{
    // What a and b hold depends on the kind: parameter id and controller, control id and note,
    // note and on/off, or the raw wheel value in a alone.
    Notice (int k, int x, int y) : kind (k), a (x), b (y) {}
    int kind, a, b;
};
enum NoticeKind { kActivity = 0, kControllerAssignment = 1, kNoteAssignment = 2, kNoteActivity = 4, kPitchWheel = 5 };
} // namespace

//==============================================================================
void MidiMappingTable::clear() noexcept
{
    controllerOfParameter.fill (kNone);
    noteOfPad.fill (kNone);
    pendingControllerLearn = pendingNoteLearn = kNone;
    // Empties the range of each controller as well; without it the ranges would still name the
    // parameters of the old mapping.
    rebuildLists();
}

// byController and firstOfController are derived from controllerOfParameter and have to be rebuilt
// after a change there, before readers get the table. The controller dispatch and the saved
// document use only these lists.
void MidiMappingTable::rebuildLists() noexcept
{
    // A counting sort of the parameters by their controller.
    std::array<int16_t, kNumbers + 1> count {};
    // Counted one place higher, at cc + 1, so that the running sum below gives the start of each
    // range directly.
    for (const auto cc : controllerOfParameter)
        if (cc >= 0)
            ++count[(size_t) cc + 1];
    // The parameters of controller c lie from firstOfController[c] up to, but not including,
    // firstOfController[c + 1]. With parameter 7 on controller 0 and parameters 5 and 9 on
    // controller 1, the starts are 0, 1, 3 and byController begins 7, 5, 9.
    firstOfController[0] = 0;
    for (int c = 0; c < kNumbers; ++c)
        firstOfController[(size_t) c + 1] = (int16_t) (firstOfController[(size_t) c] + count[(size_t) c + 1]);
    std::array<int16_t, kNumbers> next {};
    for (int c = 0; c < kNumbers; ++c)
        next[(size_t) c] = firstOfController[(size_t) c];
    // Going through the ids upward keeps each range in ascending order. Places behind the last
    // range keep old contents, which no range reaches.
    for (int id = 0; id < kParameters; ++id)
        if (const int cc = controllerOfParameter[(size_t) id]; cc >= 0)
            byController[(size_t) next[(size_t) cc]++] = (int16_t) id;
}

//==============================================================================
// Reader side: marks the half it reads for as long as it lives. The mark is
// taken, then the current half checked again: a writer that published in
// between sees the mark on a half that is no longer current and waits, and
// this reader moves to the new half.
class VeltrumMidiManager::ReadScope
{
public:
    // Relies on the sequentially consistent default order of the atomics. Either the writer sees
    // this mark or the second load sees the newly published half; with weaker orders both could be
    // missed, and the writer would overwrite a half being read.
    explicit ReadScope (const VeltrumMidiManager& m) noexcept : owner (m)
    {
        for (;;)
        {
            half = owner.mCurrent.load();
            owner.mReaders[(size_t) half].fetch_add (1);
            if (owner.mCurrent.load() == half)
                break;
            // The mark on the outdated half must be taken back before the next try, or the writer
            // would wait for it without end.
            owner.mReaders[(size_t) half].fetch_sub (1);
        }
    }
    ~ReadScope() { owner.mReaders[(size_t) half].fetch_sub (1); }
    const MidiMappingTable& table() const noexcept { return owner.mHalves[(size_t) half]; }

private:
    const VeltrumMidiManager& owner;
    int half = 0;
};

VeltrumMidiManager::VeltrumMidiManager() = default;
VeltrumMidiManager::~VeltrumMidiManager() = default;

// The reference must not be kept across edits: once another half is published, the next beginEdit
// overwrites this one.
const MidiMappingTable& VeltrumMidiManager::current() const noexcept
{
    // Only the writer calls this: the current half does not change under it.
    return mHalves[(size_t) mCurrent.load()];
}

// Made for a single writer thread. An edit must not be started inside a ReadScope of the same
// thread: a second one there would wait for a mark that this very thread holds.
MidiMappingTable& VeltrumMidiManager::beginEdit()
{
    const int other = 1 - mCurrent.load();
    // A reader still inside the half about to be overwritten finishes first
    // (one dispatch: microseconds).
    while (mReaders[(size_t) other].load() != 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // The whole table is copied, so a change to one entry keeps all the others, and a pending
    // learn with them.
    mHalves[(size_t) other] = mHalves[(size_t) (1 - other)];
    return mHalves[(size_t) other];
}

// New readers now take the edited half. The old one stays untouched for those still inside it
// until the next beginEdit has waited for them. Separate load and store are enough, as the writer
// alone changes mCurrent.
void VeltrumMidiManager::publish() noexcept { mCurrent.store (1 - mCurrent.load()); }

//==============================================================================
void VeltrumMidiManager::setMidiChannel (int channel)
{
    // 0 stands for all channels, and a value outside 0-16 leaves the setting alone. Relaxed order
    // is enough, because no other data is handed over together with the number.
    if (channel >= 0 && channel <= 16)
        mMidiChannel.store (channel, std::memory_order_relaxed);
}

int VeltrumMidiManager::showChannelMenu (juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    if (lookAndFeel != nullptr)
        menu.setLookAndFeel (lookAndFeel);
    const int channel = getMidiChannel();
    // Item ids lie one above the channel, because a dismissed menu returns 0: "All" is item 1 for
    // channel 0, and channel 5 is item 6.
    menu.addItem (1, "All", true, channel == 0);
    for (int c = 1; c <= 16; ++c)
        menu.addItem (c + 1, juce::String (c), true, channel == c);
    if (const int chosen = platform::dialogs::showMenu (menu); chosen > 0)
        setMidiChannel (chosen - 1);
    return getMidiChannel();
}

void VeltrumMidiManager::addNoteListener (Listener* l, int note)
{
    // The same listener is entered once per note at most, or it would be called twice for one
    // event. It can still be entered for several notes.
    for (auto [it, end] = mNoteListeners.equal_range (note); it != end; ++it)
        if (it->second == l)
            return;
    mNoteListeners.emplace (note, l);
}

void VeltrumMidiManager::removeNoteListener (Listener* l, int note)
{
    // erase returns the entry after the removed one, and the end of the range stays valid, so the
    // loop can go on while it removes.
    for (auto [it, end] = mNoteListeners.equal_range (note); it != end;)
        it = it->second == l ? mNoteListeners.erase (it) : std::next (it);
}

//==============================================================================
void VeltrumMidiManager::startControllerLearn (int parameterId)
{
    // The wish is stored in the table itself, where getControllerLearnTarget reads it from the
    // other side. A new learn replaces one still waiting.
    if (validParameter (parameterId))
        edit ([parameterId] (MidiMappingTable& t) { t.pendingControllerLearn = parameterId; });
}

void VeltrumMidiManager::cancelControllerLearn()
{
    edit ([] (MidiMappingTable& t) { t.pendingControllerLearn = kNone; });
}

void VeltrumMidiManager::startNoteLearn (int controlId)
{
    // Checked as a pad control but stored as the control id; noteLearned turns it into a pad
    // number.
    if (padOfControl (controlId) >= 0)
        edit ([controlId] (MidiMappingTable& t) { t.pendingNoteLearn = controlId; });
}

void VeltrumMidiManager::cancelNoteLearn()
{
    edit ([] (MidiMappingTable& t) { t.pendingNoteLearn = kNone; });
}

void VeltrumMidiManager::assignController (int cc, int parameterId)
{
    // A parameter has one controller, while one controller can drive several parameters, so
    // nothing is taken away from others here. Listeners are not told: the menu and learn paths do
    // that themselves.
    if (validNumber (cc) && validParameter (parameterId))
        edit ([=] (MidiMappingTable& t) { t.controllerOfParameter[(size_t) parameterId] = (int16_t) cc; });
}

void VeltrumMidiManager::clearControllerOfParameter (int parameterId)
{
    if (validParameter (parameterId))
        edit ([=] (MidiMappingTable& t) { t.controllerOfParameter[(size_t) parameterId] = kNone; });
}

int VeltrumMidiManager::getControllerOfParameter (int parameterId) const
{
    return validParameter (parameterId) ? current().controllerOfParameter[(size_t) parameterId] : kNone;
}

void VeltrumMidiManager::assignNote (int note, int controlId)
{
    const int pad = padOfControl (controlId);
    // Notes 0-127 and the -1 for none both fit into int8_t. Two pads can share a note, and
    // dispatchMappedNote then triggers both.
    if (validNumber (note) && pad >= 0)
        edit ([=] (MidiMappingTable& t) { t.noteOfPad[(size_t) pad] = (int8_t) note; });
}

void VeltrumMidiManager::clearNoteOfControl (int controlId)
{
    if (const int pad = padOfControl (controlId); pad >= 0)
        edit ([=] (MidiMappingTable& t) { t.noteOfPad[(size_t) pad] = kNone; });
}

int VeltrumMidiManager::getNoteOfControl (int controlId) const
{
    const int pad = padOfControl (controlId);
    return pad >= 0 ? current().noteOfPad[(size_t) pad] : kNone;
}

void VeltrumMidiManager::loadDefaultMapping()
{
    // Sets the pad notes only; assigned controllers and the MIDI channel stay as they are.
    edit ([] (MidiMappingTable& t) {
        for (int pad = 0; pad < kPads; ++pad)
            t.noteOfPad[(size_t) pad] = (int8_t) drumnotes::noteOfDrum (pad);
    });
}

// Returns the number chosen, -1 for "none" and -2 for a dismissed menu. The item ids are shifted
// by two to leave 0 for the dismissal and 1 for "none": number 36 is item 38, and 38 - 2 gives 36
// again.
int VeltrumMidiManager::showNumberMenu (int currentNumber, juce::LookAndFeel* lookAndFeel)
{
    juce::PopupMenu menu;
    if (lookAndFeel != nullptr)
        menu.setLookAndFeel (lookAndFeel);
    menu.addItem (1, "none", true, currentNumber < 0);
    for (int n = 0; n < MidiMappingTable::kNumbers; ++n)
        menu.addItem (n + 2, juce::String (n), true, n == currentNumber);
    const int chosen = platform::dialogs::showMenu (menu);
    return chosen <= 0 || chosen > MidiMappingTable::kNumbers + 1 ? -2 : chosen - 2;
}

namespace
{
// A number menu's choice: a number assigns it, "none" clears, and either
// tells the listeners (-1 for none); a dismissed menu (-2) changes nothing.
template <typename Assign, typename Clear, typename Tell>
void takeMenuChoice (int chosen, Assign&& assign, Clear&& clear, Tell&& tell)
{
    if (chosen == -2)
        return;
    if (chosen >= 0)
        assign (chosen);
    else
        clear();
    tell (chosen);
}
} // namespace

void VeltrumMidiManager::showControllerMenu (int parameterId, juce::LookAndFeel* lookAndFeel)
{
    if (validParameter (parameterId))
        takeMenuChoice (showNumberMenu (getControllerOfParameter (parameterId), lookAndFeel),
                        [&] (int cc) { assignController (cc, parameterId); },
                        [&] { clearControllerOfParameter (parameterId); },
                        [&] (int cc) { tellControllerAssignment (parameterId, cc); });
}

void VeltrumMidiManager::showNoteMenu (int controlId, juce::LookAndFeel* lookAndFeel)
{
    if (padOfControl (controlId) >= 0)
        takeMenuChoice (showNumberMenu (getNoteOfControl (controlId), lookAndFeel),
                        [&] (int note) { assignNote (note, controlId); }, [&] { clearNoteOfControl (controlId); },
                        [&] (int note) { tellNoteAssignment (controlId, note); });
}

void VeltrumMidiManager::tellControllerAssignment (int parameterId, int cc)
{
    // Loops over a copy, so a listener may add or remove entries during its call without upsetting
    // the loop. One removed meanwhile is still called in this round and has to live until its end.
    for (auto* l : std::set<Listener*> (mControllerAssignmentListeners))
        l->controllerAssignmentChanged (parameterId, cc);
}

void VeltrumMidiManager::tellNoteAssignment (int controlId, int note)
{
    for (auto* l : std::set<Listener*> (mNoteAssignmentListeners))
        l->noteAssignmentChanged (controlId, note);
}

void VeltrumMidiManager::controllerLearned (int cc)
{
    if (! validNumber (cc))
        return;
    int parameterId = kNone;
    // The target is read and cleared within one edit, so a second message from the same controller
    // finds nothing waiting and assigns nothing.
    edit ([&] (MidiMappingTable& t) {
        parameterId = t.pendingControllerLearn;
        t.pendingControllerLearn = kNone;
        // One parameter keeps only its newest controller.
        if (parameterId >= 0)
            t.controllerOfParameter[(size_t) parameterId] = (int16_t) cc;
    });
    // A learn cancelled after the number was reported assigns nothing.
    if (parameterId >= 0)
        tellControllerAssignment (parameterId, cc);
}

void VeltrumMidiManager::noteLearned (int note)
{
    if (! validNumber (note))
        return;
    int controlId = kNone;
    edit ([&] (MidiMappingTable& t) {
        // Taken out the same way as in controllerLearned, but the target is a control id and needs
        // padOfControl to find its place in the table.
        controlId = t.pendingNoteLearn;
        t.pendingNoteLearn = kNone;
        if (const int pad = padOfControl (controlId); pad >= 0)
            t.noteOfPad[(size_t) pad] = (int8_t) note;
    });
    if (controlId >= 0)
        tellNoteAssignment (controlId, note);
}

//==============================================================================
void VeltrumMidiManager::handleMidiMessage (const juce::MidiMessage& message)
{
    // The time is a parameter of the other overload because the clock tempo is worked out from it.
    handleMidiMessage (message, juce::Time::getMillisecondCounter());
}

void VeltrumMidiManager::handleMidiMessage (const juce::MidiMessage& message, uint32_t nowMs)
{
    const int channel = getMidiChannel();
    // Messages without a channel, such as clock ticks, report 0 here, so they pass only while all
    // channels are heard.
    if (channel != 0 && message.getChannel() != channel)
    {
        std::printf ("midi channel does not match : %d %d\n", channel, message.getChannel());
        return;
    }
    if (message.isMidiClock())
    {
        // MIDI clock sends 24 ticks per quarter note, so the block below runs once per quarter.
        if (++mClockTickCount >= 24)
        {
            mClockTickCount = 0;
            // Three quarter notes over the time they took. Ticks that share
            // one time stamp (a burst) give no tempo at all.
            if (mQuarterTimes[0] != 0 && nowMs != mQuarterTimes[0])
                mClockTempo = 180000.0 / (double) (uint32_t) (nowMs - mQuarterTimes[0]);
            // Holds the times of the last three quarters, oldest first, with 0 for not yet known.
            // The first tempo therefore comes at the fourth quarter: 1500 ms since the oldest give
            // 180000 / 1500 = 120. The unsigned difference stays right when the millisecond
            // counter runs over.
            mQuarterTimes[0] = mQuarterTimes[1];
            mQuarterTimes[1] = mQuarterTimes[2];
            mQuarterTimes[2] = nowMs;
        }
    }
    else if (message.isNoteOnOrOff())
    {
        const int note = message.getNoteNumber();
        const bool on = message.isNoteOn(); // velocity 0 counts as off
        // Collected before the first call, since a listener may add or remove note entries while
        // it is being called.
        std::vector<Listener*> listeners;
        for (auto [it, end] = mNoteListeners.equal_range (note); it != end; ++it)
            listeners.push_back (it->second);
        for (auto* l : listeners)
            l->noteActivity (note, on);
    }
    else if (message.isPitchWheel())
    {
        // The wheel's 14-bit value becomes 0 to just under 1, with the centre at 8192 / 16384 =
        // 0.5.
        const float value = (float) message.getPitchWheelValue() / 16384.0f;
        for (auto* l : std::set<Listener*> (mPitchWheelListeners))
            l->pitchWheelMoved (value);
    }
    notifyMidiActivity();
}

void VeltrumMidiManager::notifyParameterChange (int parameterId, float value)
{
    for (auto* l : std::set<Listener*> (mParameterListeners))
        l->parameterChangedByMidi (parameterId, value);
}

void VeltrumMidiManager::notifyMidiActivity()
{
    for (auto* l : std::set<Listener*> (mActivityListeners))
        l->midiActivity();
}

void VeltrumMidiManager::parameterChangedByKernel (int id, float value)
{
    // Activity is told before the change itself, and for each parameter change the kernel reports.
    notifyMidiActivity();
    notifyParameterChange (id, value);
}

void VeltrumMidiManager::midiFromKernel (const juce::MidiMessage& message)
{
    // Told ahead of the channel filter in handleMidiMessage, so a message on another channel still
    // shows as activity.
    notifyMidiActivity();
    handleMidiMessage (message);
}

// The message queue takes over the new object and deletes it after delivery. handleMessage then
// runs on the message thread, where the listeners are called.
void VeltrumMidiManager::postNotice (int kind, int a, int b) { postMessage (new Notice (kind, a, b)); }

void VeltrumMidiManager::handleMessage (const juce::Message& message)
{
    // A message of another type gives a null pointer and is passed over.
    const auto* n = dynamic_cast<const Notice*> (&message);
    if (n == nullptr)
        return;
    switch (n->kind)
    {
        case kActivity: notifyMidiActivity(); break;
        case kControllerAssignment: tellControllerAssignment (n->a, n->b); break;
        case kNoteAssignment: tellNoteAssignment (n->a, n->b); break;
        case kNoteActivity:
        {
            // Copied for the same reason as in handleMidiMessage: the calls may change the map.
            std::vector<Listener*> listeners;
            for (auto [it, end] = mNoteListeners.equal_range (n->a); it != end; ++it)
                listeners.push_back (it->second);
            for (auto* l : listeners)
                l->noteActivity (n->a, n->b != 0);
            break;
        }
        case kPitchWheel:
            for (auto* l : std::set<Listener*> (mPitchWheelListeners))
                l->pitchWheelMoved ((float) n->a / 16384.0f);
            break;
        default: break;
    }
}

//==============================================================================
bool VeltrumMidiManager::acceptsChannel (int status) const noexcept
{
    // The low four bits of a channel message hold the channel counted from 0: status 0x99 gives 9
    // + 1 = 10. System messages from 0xF0 on have none and pass only when all channels are
    // accepted.
    const int channel = getMidiChannel();
    return channel == 0 || (status >= 0x80 && status < 0xF0 && (status & 0x0F) + 1 == channel);
}

int VeltrumMidiManager::getControllerLearnTarget() const noexcept
{
    // Read through a ReadScope and not through current(), so this can be asked from outside the
    // writer's thread.
    const ReadScope read (*this);
    return read.table().pendingControllerLearn;
}

int VeltrumMidiManager::getNoteLearnTarget() const noexcept
{
    const ReadScope read (*this);
    return read.table().pendingNoteLearn;
}

void VeltrumMidiManager::dispatchMappedController (AudioProcessorInterface& target, int cc, int value) const noexcept
{
    if (! validNumber (cc))
        return;
    // Values are limited to 0-127 and scaled to 0-1, both ends included: 127 gives 1.0 and 64
    // about 0.504.
    const float v = (float) juce::jlimit (0, 127, value) / 127.0f;
    // The half stays marked until the loop ends, including the calls into the target. These should
    // return quickly and must not edit the mapping, because beginEdit waits for the mark.
    const ReadScope read (*this);
    const auto& t = read.table();
    for (int i = t.firstOfController[(size_t) cc]; i < t.firstOfController[(size_t) cc + 1]; ++i)
        target.setParameterFromControl (t.byController[(size_t) i], v, true, true, true, true, true, false, true, true,
                                        true);
}

void VeltrumMidiManager::dispatchMappedNote (AudioProcessorInterface& target, int status, int note, int velocity,
                                             int eventSample, int windowStart) const noexcept
{
    if (! validNumber (note))
        return;
    const ReadScope read (*this);
    const auto& t = read.table();
    // Goes through all pads without stopping at the first match, so each pad that shares the note
    // gets the event under its own control id.
    for (int pad = 0; pad < kPads; ++pad)
        if (t.noteOfPad[(size_t) pad] == note)
            target.handleControlEvent (kFirstPadControl + pad, status, note, velocity, eventSample, windowStart,
                                       kMappedNoteSource);
}

//==============================================================================
juce::String VeltrumMidiManager::mappingDocument() const
{
    // Reads the current half unmarked, so this belongs on the writer's thread.
    const auto& t = current();
    juce::XmlElement root (kRootTag);
    root.setAttribute ("channel", getMidiChannel());
    // Written by controller and then by parameter id, so the same mapping gives the same text.
    // Parameters without a controller get no entry, and a pending learn is not saved.
    for (int cc = 0; cc < MidiMappingTable::kNumbers; ++cc)
        for (int i = t.firstOfController[(size_t) cc]; i < t.firstOfController[(size_t) cc + 1]; ++i)
        {
            auto* e = root.createNewChildElement ("CC");
            e->setAttribute ("cc_number", cc);
            e->setAttribute ("param_number", t.byController[(size_t) i]);
        }
    for (int note = 0; note < MidiMappingTable::kNumbers; ++note)
        for (int pad = 0; pad < kPads; ++pad)
            if (t.noteOfPad[(size_t) pad] == note)
            {
                auto* e = root.createNewChildElement ("Note");
                e->setAttribute ("note_number", note);
                e->setAttribute ("prog_number", pad);
            }
    juce::XmlElement::TextFormat format; // the XML header, UTF-8, lines wrapped at 60
    format.lineWrapLength = 60;
    return root.toString (format);
}

bool VeltrumMidiManager::saveMapping (const juce::File& file) const
{
    juce::String error;
    // The file is not touched when its folder cannot be made. The error text stays here; the
    // caller learns only whether saving worked.
    return platform::ensureFolder (file.getParentDirectory(), error)
           && files::writeTextAtomically (file, mappingDocument(), error);
}

namespace
{
// An attribute read as a whole decimal number: -1 when it is absent, false
// when it is present but no number in [minimum, maximum].
bool readNumberAttribute (const juce::XmlElement& e, const char* name, int minimum, int maximum, int& out)
{
    out = kNone;
    if (! e.hasAttribute (name))
        return true;
    const auto text = e.getStringAttribute (name).trim();
    // Six digits at most keep getIntValue within an int. Signs are refused too, so a written "-1"
    // is an error and -1 in out means an absent attribute or a refused text.
    if (text.isEmpty() || text.length() > 6 || ! text.containsOnly ("0123456789"))
        return false;
    out = text.getIntValue();
    return out >= minimum && out <= maximum;
}
} // namespace

// Returns an empty text on success and otherwise the end of a sentence that loadMapping completes
// with the file's name. After a problem the table can be partly filled and must not be used.
juce::String VeltrumMidiManager::readMappingDocument (const juce::String& text, MidiMappingTable& table, int& channel)
{
    juce::String problem;
    const auto xml = xmltext::parseOutsideXml (text, problem);
    if (xml == nullptr)
        return problem;
    if (! xml->hasTagName (kRootTag))
        return "is not a MIDI mapping document";
    int ch = 0;
    if (! readNumberAttribute (*xml, "channel", 0, 16, ch))
        return "names no MIDI channel 0-16";
    table.clear();
    // A document without a channel gives -1 here, which becomes 0 for all channels.
    channel = std::max (ch, 0);
    // More entries than distinct parameters and pads cannot have been written here.
    int entries = 0;
    for (auto* e : xml->getChildIterator())
    {
        // Elements with other tag names count as well, although they are otherwise ignored. By the
        // ranges in the messages below, the limit is 3213 + 16 = 3229 entries.
        if (++entries > MidiMappingTable::kParameters + kPads)
            return "holds more entries than a mapping can";
        int number = 0, target = 0;
        if (e->hasTagName ("CC"))
        {
            if (! readNumberAttribute (*e, "cc_number", 0, 127, number)
                || ! readNumberAttribute (*e, "param_number", 0, MidiMappingTable::kParameters - 1, target))
                return "has a controller entry outside controllers 0-127 and parameters 0-3212";
            // An entry that lacks one of its two numbers is skipped without an error. If a
            // parameter comes up twice, the later entry wins.
            if (number >= 0 && target >= 0)
                table.controllerOfParameter[(size_t) target] = (int16_t) number;
        }
        else if (e->hasTagName ("Note"))
        {
            if (! readNumberAttribute (*e, "note_number", 0, 127, number)
                || ! readNumberAttribute (*e, "prog_number", 0, kPads - 1, target))
                return "has a note entry outside notes 0-127 and pads 0-15";
            if (number >= 0 && target >= 0)
                table.noteOfPad[(size_t) target] = (int8_t) number;
        }
    }
    // Needed because the entries were set directly, which leaves the per-controller lists as
    // clear() made them.
    table.rebuildLists();
    return {};
}

bool VeltrumMidiManager::loadMapping (const juce::File& file)
{
    // A missing file is no damage: nothing is logged or moved, and false tells the caller that no
    // mapping was loaded.
    if (! file.existsAsFile())
        return false;
    juce::String problem;
    MidiMappingTable read;
    int channel = 0;
    juce::MemoryBlock bytes;
    // Each check relies on the ones before it: the size is tested before the file is read into
    // memory, and the bytes are tested as UTF-8 before a string is made from them.
    if (file.getSize() > kMaxFileBytes)
        problem = "is larger than a mapping can be";
    else if (! file.loadFileAsData (bytes))
        problem = "cannot be read";
    else if (bytes.getSize() == 0)
        problem = "is empty";
    else if (! juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int) bytes.getSize()))
        problem = "is not UTF-8 text";
    else
        problem = readMappingDocument (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()),
                                                               (int) bytes.getSize()),
                                       read, channel);
    if (problem.isNotEmpty())
    {
        const auto damaged = file.getSiblingFile (file.getFileName() + ".damaged");
        // An older damaged copy makes way, so at most one is kept beside the mapping.
        damaged.deleteFile();
        if (! file.moveFileTo (damaged))
            file.deleteFile();
        juce::Logger::writeToLog ("The MIDI mapping \"" + file.getFullPathName() + "\" " + problem
                                  + ": it is kept beside as \"" + damaged.getFileName()
                                  + "\" and the default mapping is used");
        // The edit below is not reached, so table and channel stay as they were; setting up the
        // default mapping is left to the caller.
        return false;
    }
    // Entries already learned stay; the file's entries are added over them.
    edit ([&] (MidiMappingTable& t) {
        // Places that are empty in the file are passed over: a parameter on controller 7 stays
        // there if the file has no entry for it and moves to 20 if the file says 20. Pending
        // learns are not copied, so one under way goes on.
        for (int id = 0; id < MidiMappingTable::kParameters; ++id)
            if (read.controllerOfParameter[(size_t) id] >= 0)
                t.controllerOfParameter[(size_t) id] = read.controllerOfParameter[(size_t) id];
        for (int pad = 0; pad < kPads; ++pad)
            if (read.noteOfPad[(size_t) pad] >= 0)
                t.noteOfPad[(size_t) pad] = read.noteOfPad[(size_t) pad];
    });
    // Unlike the entries, the channel is replaced in any case, with 0 for all when the file gives
    // none.
    setMidiChannel (channel);
    return true;
}

} // namespace VELTRUM
