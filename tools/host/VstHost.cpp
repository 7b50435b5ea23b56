/*
 * Runs one VST 2 plug-in at a time in this process: loads its library, switches it on, feeds it
 * blocks with MIDI and answers what it asks back. The calls go load, open, process for each block,
 * then close, which load and the destructor also run first. Questions from the plug-in arrive at
 * the static hostCallback, which finds the host through effect->user and passes them to
 * handleCallback, often while process is still waiting for the plug-in to return. The transport,
 * its sample counts and the MIDI the plug-in sends are shared between threads under stateLock,
 * which must not be held while the plug-in's code runs.
 */
#include "tools/host/VstHost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace host
{
namespace
{
constexpr const char* hostVendor = "Veltrum";
constexpr const char* hostProduct = "krm-host";
constexpr int hostVendorVersion = 1000;
constexpr int stringBufferSize = 256;   // plug-ins write at most 64 bytes here

// The host whose plug-in is being created: the plug-in calls back before its
// AEffect (and our pointer in it) exists.
thread_local VstHost* hostBeingLoaded = nullptr;
// True on the thread in process() while the plug-in's own code runs.
thread_local bool inPluginAudioCall = false;

// Marks a stretch of host work inside process() for the HostWorkHooks.
class HostWork
{
public:
    // Keeps a reference, so the hooks must outlive the object. Either hook may be null and is then
    // skipped.
    HostWork (const HostWorkHooks& h) noexcept : hooks (h)
    {
        if (hooks.begins != nullptr)
            hooks.begins();
    }
    ~HostWork()
    {
        if (hooks.ends != nullptr)
            hooks.ends();
    }
    // A copy would call ends a second time for a single begins.
    HostWork (const HostWork&) = delete;
    HostWork& operator= (const HostWork&) = delete;

private:
    const HostWorkHooks& hooks;
};

// The plug-in's code inside process(): the host's work pauses around it.
class PluginCall
{
public:
    // The reverse of HostWork and used within one. A block with events calls the hooks as begins,
    // ends, begins, ends, begins, ends: the plug-in's two calls fall in the gaps between the
    // pairs.
    PluginCall (const HostWorkHooks& h) noexcept : hooks (h)
    {
        if (hooks.ends != nullptr)
            hooks.ends();
        inPluginAudioCall = true;
    }
    ~PluginCall()
    {
        // Undone in the reverse order, so the flag is down before the host's work counts again.
        inPluginAudioCall = false;
        if (hooks.begins != nullptr)
            hooks.begins();
    }
    PluginCall (const PluginCall&) = delete;
    PluginCall& operator= (const PluginCall&) = delete;

private:
    const HostWorkHooks& hooks;
};

using EntryPoint = AEffect* (*) (audioMasterCallback);

// Writes the full capacity, as strncpy pads with zeros: the 8 letters of "krm-host" with a
// capacity of 64 fill all 64 bytes. The destination must really be that large.
void copyString (void* destination, const char* text, size_t capacity)
{
    if (destination == nullptr || capacity == 0)
        return;
    auto* out = static_cast<char*> (destination);
    std::strncpy (out, text, capacity - 1);
    // strncpy leaves no terminator when the text fills the space it was given.
    out[capacity - 1] = 0;
}

// Matches the whole text, case included; a null text matches nothing.
bool isOneOf (const char* text, std::initializer_list<const char*> names)
{
    if (text == nullptr)
        return false;
    for (auto* n : names)
        if (std::strcmp (text, n) == 0)
            return true;
    return false;
}
} // namespace

// Reads the id as four characters, highest byte first, with "?" for a byte that is not printable
// ASCII: 0x41420043 gives "AB?C".
juce::String PluginInfo::uniqueIdText() const
{
    juce::String s;
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        auto c = (char) ((uniqueId >> shift) & 0xff);
        s += (c >= 32 && c < 127) ? juce::String::charToString (c) : juce::String ("?");
    }
    return s;
}

//==============================================================================
VstHost::VstHost() = default;

VstHost::~VstHost()
{
    close();
}

// Ends with either a plug-in whose user field points here, or no plug-in and the library closed
// again. The earlier plug-in is gone even when the new one fails. Processing needs open as well.
bool VstHost::load (const juce::File& pluginFile, juce::String& error)
{
    close();

    if (! pluginFile.existsAsFile())
    {
        error = "Plug-in not found: " + pluginFile.getFullPathName();
        return false;
    }
    if (! library.open (pluginFile.getFullPathName(), error))
        return false;

    auto entry = reinterpret_cast<EntryPoint> (library.findSymbol ("VSTPluginMain"));
    if (entry == nullptr)
    {
        error = "Not a VST 2 plug-in (no VSTPluginMain entry): " + pluginFile.getFullPathName();
        library.close();
        return false;
    }

    // hostCallback falls back on this pointer while the entry point runs. Being thread-local, it
    // keeps hosts loading on different threads apart. The effect member is still null meanwhile,
    // so a plug-in asking for its current id now gets 0.
    hostBeingLoaded = this;
    effect = entry (&VstHost::hostCallback);
    hostBeingLoaded = nullptr;

    if (effect == nullptr)
    {
        error = "The plug-in refused to start: " + pluginFile.getFullPathName();
        library.close();
        return false;
    }
    // Without the magic number the other fields mean nothing, its dispatcher included, so the
    // pointer is dropped without sending effClose.
    if (effect->magic != kEffectMagic)
    {
        error = "Not a VST 2 plug-in (bad magic number): " + pluginFile.getFullPathName();
        effect = nullptr;
        library.close();
        return false;
    }

    // From here on callbacks from any thread find this host. The plug-in holds its plain address,
    // so the object must stay where it is until close.
    effect->user = this;
    return true;
}

// Sizes the buffers for the largest block, then switches the plug-in on. Refuses rates below 1000
// or above 1000000 Hz and blocks shorter than one sample.
bool VstHost::open (double rate, int maxBlock, juce::String& error)
{
    if (effect == nullptr)
    {
        error = "No plug-in loaded";
        return false;
    }
    if (rate < 1000.0 || rate > 1000000.0 || maxBlock < 1)
    {
        error = "Bad sample rate or block size";
        return false;
    }

    // Set before the first dispatch: the plug-in may ask for rate and block size from within
    // effOpen, and handleCallback answers from these members.
    sampleRate = rate;
    maxBlockSize = maxBlock;

    const auto numIn = std::max (0, (int) effect->numInputs);
    const auto numOut = std::max (0, (int) effect->numOutputs);
    // A negative channel count is taken as none. The pointers below are gathered once both sets
    // are complete, and they hold only as long as no channel vector is resized.
    inputs.assign ((size_t) numIn, std::vector<float> ((size_t) maxBlock, 0.0f));
    outputs.assign ((size_t) numOut, std::vector<float> ((size_t) maxBlock, 0.0f));
    inputPtrs.clear();
    outputPtrs.clear();
    for (auto& c : inputs)
        inputPtrs.push_back (c.data());
    for (auto& c : outputs)
        outputPtrs.push_back (c.data());

    // Rate and block size are told while the plug-in is still switched off, as VST 2 expects;
    // effMainsChanged with 1 then turns it on. Until opened is set, process does nothing.
    dispatch (effOpen);
    dispatch (effSetSampleRate, 0, 0, nullptr, (float) rate);
    dispatch (effSetBlockSize, 0, maxBlock);
    dispatch (effSetProcessPrecision, 0, kVstProcessPrecision32);
    dispatch (effMainsChanged, 0, 1);
    dispatch (effStartProcess);
    opened = true;
    return true;
}

// Takes down in the reverse order of open. Repeated calls do nothing more, since the editor flag,
// the effect and opened are all cleared.
void VstHost::close()
{
    closeEditor();
    if (effect != nullptr)
    {
        // A plug-in that was loaded but not opened was never switched on, so it gets effClose
        // alone.
        if (opened)
        {
            dispatch (effStopProcess);
            dispatch (effMainsChanged, 0, 0);
        }
        // The AEffect belongs to the plug-in and goes with effClose, so the pointer is cleared at
        // once.
        effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
        effect = nullptr;
    }
    opened = false;
    // Last, because the dispatcher called above is code inside this library.
    library.close();
}

// Answers 0 when no plug-in is loaded, which a caller cannot tell from a plug-in's own 0.
VstIntPtr VstHost::dispatch (int opcode, int index, VstIntPtr value, void* ptr, float opt) const
{
    return effect != nullptr ? effect->dispatcher (effect, opcode, index, value, ptr, opt) : 0;
}

juce::String VstHost::dispatchString (int opcode, int index) const
{
    // Zeroed first, so an opcode the plug-in ignores gives an empty text. The last byte is zeroed
    // again afterwards in case the plug-in filled the whole buffer.
    char buffer[stringBufferSize] = {};
    dispatch (opcode, index, 0, buffer);
    buffer[stringBufferSize - 1] = 0;
    return juce::String::fromUTF8 (buffer);
}

PluginInfo VstHost::getInfo() const
{
    // With no plug-in the caller gets the defaults. Otherwise the numbers come from the AEffect
    // where it has them, and the rest is asked for through the dispatcher.
    PluginInfo info;
    if (effect == nullptr)
        return info;

    info.uniqueId = effect->uniqueID;
    info.version = effect->version;
    info.numInputs = effect->numInputs;
    info.numOutputs = effect->numOutputs;
    info.numParams = effect->numParams;
    info.numPrograms = effect->numPrograms;
    info.flags = effect->flags;
    info.category = (int) dispatch (effGetPlugCategory);
    info.vstVersion = (int) dispatch (effGetVstVersion);
    info.vendorVersion = (int) dispatch (effGetVendorVersion);
    info.latency = effect->initialDelay;
    info.effectName = dispatchString (effGetEffectName, 0);
    info.vendor = dispatchString (effGetVendorString, 0);
    info.product = dispatchString (effGetProductString, 0);
    return info;
}

//==============================================================================
int VstHost::getNumParameters() const noexcept
{
    return effect != nullptr ? effect->numParams : 0;
}

// The index goes to the plug-in unchecked, here and in getParameter and setParameter; callers keep
// it below getNumParameters.
juce::String VstHost::getParameterName (int index) const    { return dispatchString (effGetParamName, index); }
juce::String VstHost::getParameterDisplay (int index) const { return dispatchString (effGetParamDisplay, index); }
juce::String VstHost::getParameterLabel (int index) const   { return dispatchString (effGetParamLabel, index); }

float VstHost::getParameter (int index) const
{
    return effect != nullptr ? effect->getParameter (effect, index) : 0.0f;
}

void VstHost::setParameter (int index, float value)
{
    if (effect != nullptr)
        effect->setParameter (effect, index, value);
}

// False means there is no plug-in or it does not save its state in chunks. True with an empty
// block means it does, but gave nothing this time.
bool VstHost::getChunk (juce::MemoryBlock& chunk)
{
    chunk.reset();
    if (effect == nullptr || (effect->flags & effFlagsProgramChunks) == 0)
        return false;

    void* data = nullptr;
    // Index 0 asks for the whole bank rather than one program, and setChunk sends the same index.
    // The data stays the plug-in's, hence the copy.
    const auto size = dispatch (effGetChunk, 0, 0, &data);
    if (size > 0 && data != nullptr)
        chunk.append (data, (size_t) size);
    return true;
}

void VstHost::setChunk (const juce::MemoryBlock& chunk)
{
    if (effect == nullptr)
        return;
    // The plug-in may keep the pointer only during the call; hand it a copy it
    // may not write back into our block.
    juce::MemoryBlock copy (chunk);
    dispatch (effSetChunk, 0, (VstIntPtr) copy.getSize(), copy.getData());
}

bool VstHost::getEditorSize (int& width, int& height)
{
    width = height = 0;
    if (effect == nullptr || (effect->flags & effFlagsHasEditor) == 0)
        return false;

    // The plug-in points this at a rectangle of its own, so it is read here and not freed. If it
    // stays null the size remains 0 by 0.
    ERect* rect = nullptr;
    dispatch (effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

bool VstHost::openEditor (uintptr_t parentWindow)
{
    // One editor at a time: an earlier one is closed before the next opens.
    closeEditor();
    if (effect == nullptr || (effect->flags & effFlagsHasEditor) == 0)
        return false;
    // Closed again in any case: a plug-in may have built its editor even
    // when it answers 0.
    const auto answer = dispatch (effEditOpen, 0, 0, reinterpret_cast<void*> (parentWindow));
    editorOpen = true;
    return answer != 0;
}

void VstHost::closeEditor()
{
    if (editorOpen)
        dispatch (effEditClose);
    editorOpen = false;
}

//==============================================================================
void VstHost::setTransport (const Transport& t)
{
    std::lock_guard<std::mutex> lock (stateLock);
    // A new start position begins the count again. A new tempo alone keeps it, so the whole count
    // is read at the new tempo: 48000 samples at 48 kHz are 2 beats at 120 but 1 beat at 60.
    if (t.startPpq != transport.startPpq)
        transportSamples = 0.0;
    // Compared before the old transport is overwritten. The flag then stays up until process
    // finishes a block, so the plug-in can see it in its time info.
    if (t.tempo != transport.tempo || t.playing != transport.playing || t.startPpq != transport.startPpq
        || t.timeSigNumerator != transport.timeSigNumerator || t.timeSigDenominator != transport.timeSigDenominator)
        transportChanged = true;
    transport = t;
}

Transport VstHost::getTransport() const
{
    std::lock_guard<std::mutex> lock (stateLock);
    return transport;
}

double VstHost::getPpqPosition() const
{
    std::lock_guard<std::mutex> lock (stateLock);
    // A tempo of 0 or less counts as 120, here and in fillTimeInfo, which also avoids a division
    // by zero there.
    const double tempo = transport.tempo > 0.0 ? transport.tempo : 120.0;
    return transport.startPpq + transportSamples * tempo / (60.0 * sampleRate);
}

VstTimeInfo* VstHost::fillTimeInfo()
{
    // One record per calling thread, so a query from the plug-in's message
    // thread never overwrites the one the audio call is reading.
    thread_local VstTimeInfo info;
    std::memset (&info, 0, sizeof (info));

    std::lock_guard<std::mutex> lock (stateLock);
    const double tempo = transport.tempo > 0.0 ? transport.tempo : 120.0;
    const double samplesPerBeat = sampleRate * 60.0 / tempo;
    // Counted from beat 0, not from the start position. At 48 kHz and 120 a beat is 24000 samples,
    // so a start at beat 4 with 12000 samples played gives 108000, or beat 4.5.
    const double position = transport.startPpq * samplesPerBeat + transportSamples;
    const double ppq = position / samplesPerBeat;
    // Bar length in quarter notes: 6/8 gives 4 * 6 / 8 = 3.
    const double barLength = transport.timeSigDenominator > 0
                                 ? 4.0 * transport.timeSigNumerator / transport.timeSigDenominator
                                 : 4.0;

    info.samplePos = position;
    info.sampleRate = sampleRate;
    info.nanoSeconds = juce::Time::getMillisecondCounterHiRes() * 1.0e6;
    info.ppqPos = ppq;
    info.tempo = tempo;
    // The start of the bar holding ppq: beat 7.5 in 6/8 lies in the bar from 6. The small addition
    // keeps a position that rounding left just under a bar line from falling into the bar before.
    info.barStartPos = barLength > 0.0 ? std::floor (ppq / barLength + 1.0e-9) * barLength : 0.0;
    info.timeSigNumerator = transport.timeSigNumerator;
    info.timeSigDenominator = transport.timeSigDenominator;
    info.flags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    if (transport.playing)
        info.flags |= kVstTransportPlaying;
    if (transportChanged)
        info.flags |= kVstTransportChanged;
    // The record outlives the lock, but the next query on the same thread overwrites it.
    return &info;
}

void VstHost::process (const std::vector<TimedMidi>& blockEvents, int numSamples)
{
    if (! opened || numSamples < 1 || effect->processReplacing == nullptr)
        return;
    // A longer request is cut, not split: 1024 samples with a maximum of 512 render 512, and the
    // counters move on by 512.
    numSamples = std::min (numSamples, maxBlockSize);
    const HostWork work (workHooks);

    midiEvents.clear();
    sysexEvents.clear();
    for (const auto& e : blockEvents)
    {
        if (e.bytes.empty())
            continue;
        // Event samples count from the block's start. In a block of 512, -5 becomes 0 and 600
        // becomes 511.
        const int delta = (int) juce::jlimit<int64_t> (0, numSamples - 1, e.sample);
        if (e.bytes[0] == 0xf0)
        {
            VstMidiSysexEvent s {};
            s.type = kVstSysExType;
            s.byteSize = (int) sizeof (VstMidiSysexEvent);
            s.deltaFrames = delta;
            s.dumpBytes = (VstIntPtr) e.bytes.size();
            // Points into the caller's bytes without copying, so blockEvents must stay unchanged
            // until effProcessEvents returns. The cast is there because the VST field is not
            // const.
            s.sysexDump = reinterpret_cast<char*> (const_cast<uint8_t*> (e.bytes.data()));
            sysexEvents.push_back (s);
        }
        else if (e.bytes.size() <= 3)
        {
            // Short messages of one to three bytes; unused data bytes stay 0. Anything longer that
            // is not sysex is left out.
            VstMidiEvent m {};
            m.type = kVstMidiType;
            m.byteSize = (int) sizeof (VstMidiEvent);
            m.deltaFrames = delta;
            std::copy (e.bytes.begin(), e.bytes.end(), m.midiData);
            midiEvents.push_back (m);
        }
    }

    const auto numEvents = midiEvents.size() + sysexEvents.size();
    if (numEvents > 0)
    {
        // The event list: a count, a reserved word and the event pointers,
        // kept in the order of the block (the vectors above no longer grow).
        eventList.assign (2 + numEvents, 0);
        auto* list = reinterpret_cast<VstEvents*> (eventList.data());
        list->numEvents = (int) numEvents;
        // This pass must skip exactly the events the first one skipped, because m and s count
        // through the vectors it filled. A note, a sysex and a note become midiEvents[0],
        // sysexEvents[0], midiEvents[1].
        size_t m = 0, s = 0, n = 0;
        for (const auto& e : blockEvents)
        {
            if (e.bytes.empty())
                continue;
            if (e.bytes[0] == 0xf0)
                list->events[n++] = reinterpret_cast<VstEvent*> (&sysexEvents[s++]);
            else if (e.bytes.size() <= 3)
                list->events[n++] = reinterpret_cast<VstEvent*> (&midiEvents[m++]);
        }
        // The events go in ahead of processReplacing, since their deltaFrames refer to the block
        // it renders next.
        const PluginCall call (workHooks);
        dispatch (effProcessEvents, 0, 0, list);
    }

    for (auto& c : inputs)
        std::fill (c.begin(), c.begin() + numSamples, 0.0f);
    // Cleared so that a channel the plug-in leaves unwritten is silent instead of repeating the
    // previous block.
    for (auto& c : outputs)
        std::fill (c.begin(), c.begin() + numSamples, 0.0f);

    {
        // Released before the plug-in runs: its time queries and MIDI output take stateLock on
        // this same thread, and a std::mutex cannot be locked twice.
        std::lock_guard<std::mutex> lock (stateLock);
        // MIDI sent during the render is dated from here: offset 10 in the third block of 512 is
        // sample 1034.
        blockStart = samplesProcessed;
    }

    {
        const PluginCall call (workHooks);
        effect->processReplacing (effect, inputPtrs.data(), outputPtrs.data(), numSamples);
    }

    // Moved on only after the render, so time queries during the block report its first sample.
    // samplesProcessed grows even when the transport is stopped; transportSamples does not.
    std::lock_guard<std::mutex> lock (stateLock);
    samplesProcessed += numSamples;
    if (transport.playing)
        transportSamples += numSamples;
    transportChanged = false;
}

void VstHost::idle()
{
    // Sent whether or not an editor is open, which settle relies on.
    if (effect != nullptr)
        dispatch (effEditIdle);
}

// Waits up to maxSeconds for the plug-in to answer 1 to its readiness question. An answer of 0
// means it does not know the question; any other answer means not yet.
bool VstHost::settle (double maxSeconds)
{
    if (effect == nullptr)
        return true;
    static char question[] = "krmInstrumentReady";
    const auto ready = [this] { return dispatch (effCanDo, 0, 0, question) == 1; };
    if (dispatch (effCanDo, 0, 0, question) == 0)
        return true; // a plug-in that does not know the question has nothing to wait for
    const auto until = juce::Time::getMillisecondCounterHiRes() + maxSeconds * 1000.0;
    while (! ready() && juce::Time::getMillisecondCounterHiRes() < until)
    {
        // The plug-in's message loop gets its turn through this call, so work it does there can go
        // on while we wait.
        idle();
        juce::Thread::sleep (1);
    }
    // Asked once more, so a plug-in that became ready just as the time ran out still counts.
    return ready();
}

intptr_t VstHost::vendorSpecific (int index, intptr_t value, void* ptr, float opt)
{
    // Without a plug-in this is 0, which takeSnapshot reads as a request not taken.
    return effect != nullptr ? (intptr_t) dispatch (effVendorSpecific, index, (VstIntPtr) value, ptr, opt) : 0;
}

std::vector<TimedMidi> VstHost::takeMidiOutput()
{
    std::lock_guard<std::mutex> lock (stateLock);
    std::vector<TimedMidi> result;
    // Swapping empties the store under the lock, so each message is handed out once.
    result.swap (midiOutput);
    return result;
}

// Copies what the plug-in sends through audioMasterProcessEvents, as its event list is only good
// for the length of that call.
void VstHost::collectMidiOutput (const VstEvents* events)
{
    if (events == nullptr)
        return;

    std::lock_guard<std::mutex> lock (stateLock);
    for (int i = 0; i < events->numEvents; ++i)
    {
        const auto* e = events->events[i];
        if (e == nullptr)
            continue;

        TimedMidi out;
        out.sample = blockStart + std::max (0, e->deltaFrames);
        if (e->type == kVstMidiType)
        {
            const auto* m = reinterpret_cast<const VstMidiEvent*> (e);
            // The first byte decides the length: 0xC0 gives 2 bytes, 0x90 gives 3. The limit below
            // keeps the copy within the message data whatever that byte is.
            const auto size = juce::MidiMessage::getMessageLengthFromFirstByte (m->midiData[0]);
            out.bytes.assign (m->midiData, m->midiData + juce::jlimit (1, 3, size));
        }
        else if (e->type == kVstSysExType)
        {
            const auto* s = reinterpret_cast<const VstMidiSysexEvent*> (e);
            if (s->sysexDump == nullptr || s->dumpBytes <= 0)
                continue;
            const auto* bytes = reinterpret_cast<const uint8_t*> (s->sysexDump);
            out.bytes.assign (bytes, bytes + s->dumpBytes);
        }
        else
        {
            continue;
        }
        midiOutput.push_back (std::move (out));
    }
}

//==============================================================================
VstIntPtr VstHost::hostCallback (AEffect* e, int opcode, int index, VstIntPtr value, void* ptr, float opt)
{
    // While the entry point runs there is no AEffect yet, or its user field is still null, so the
    // host being loaded answers.
    VstHost* host = (e != nullptr && e->user != nullptr) ? static_cast<VstHost*> (e->user) : hostBeingLoaded;

    if (host == nullptr)
    {
        // A call with no host to answer it: only the version is known.
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }
    // The reverse of PluginCall for the length of the answer. The flag must go up again
    // afterwards, because the rest of the block is the plug-in's code.
    if (inPluginAudioCall)
    {
        // The host answers a call the plug-in makes during a block: host work.
        inPluginAudioCall = false;
        VstIntPtr result = 0;
        {
            // The inner braces end this before the flag goes up, the order PluginCall uses too.
            const HostWork work (host->workHooks);
            result = host->handleCallback (opcode, index, value, ptr, opt);
        }
        inPluginAudioCall = true;
        return result;
    }
    return host->handleCallback (opcode, index, value, ptr, opt);
}

VstIntPtr VstHost::handleCallback (int opcode, int, VstIntPtr, void* ptr, float)
{
    switch (opcode)
    {
        case audioMasterVersion:              return kVstVersion;
        case audioMasterAutomate:             ++automationEvents; return 0;
        case audioMasterCurrentId:            return effect != nullptr ? effect->uniqueID : 0;
        case audioMasterWantMidi:             return 1;
        case audioMasterGetTime:              return reinterpret_cast<VstIntPtr> (fillTimeInfo());
        case audioMasterProcessEvents:        collectMidiOutput (static_cast<const VstEvents*> (ptr)); return 1;
        // In units of a ten-thousandth of a beat per minute: 120 is answered as 1200000.
        case audioMasterTempoAt:              return (VstIntPtr) (getTransport().tempo * 10000.0);
        case audioMasterSizeWindow:           return 0;   // no window to resize
        case audioMasterGetSampleRate:        return (VstIntPtr) sampleRate;
        case audioMasterGetBlockSize:         return maxBlockSize;
        case audioMasterGetCurrentProcessLevel: return offline ? kVstProcessLevelOffline : kVstProcessLevelRealtime;
        case audioMasterGetVendorString:      copyString (ptr, hostVendor, 64); return 1;
        case audioMasterGetProductString:     copyString (ptr, hostProduct, 64); return 1;
        case audioMasterGetVendorVersion:     return hostVendorVersion;
        case audioMasterBeginEdit:            return 1;
        case audioMasterEndEdit:              return 1;
        // 1 means yes, -1 means no, and 0 means the host does not know the question.
        case audioMasterCanDo:
            if (isOneOf (static_cast<const char*> (ptr), { "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                                                          "receiveVstEvents", "receiveVstMidiEvent", "supplyIdle" }))
                return 1;
            if (isOneOf (static_cast<const char*> (ptr), { "sizeWindow", "openFileSelector", "closeFileSelector" }))
                return -1;
            return 0;
        default:                              return 0;
    }
}

} // namespace host
} // namespace VELTRUM
