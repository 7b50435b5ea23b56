/*
 * Turns a Standard MIDI File or a typed note list into raw messages with musical times, then maps
 * those times to sample positions. Both readers append to the caller's list without clearing or
 * sorting it, so events stay in source order until placeOnSamples sorts its own copies. Times in
 * beats do not depend on a tempo until that step; only files with an SMPTE time base carry
 * seconds. A reader that fails returns false with an error text and may already have appended some
 * events.
 */
#include "tools/host/MidiInput.h"

#include "midi/KRMMidiFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <algorithm>
#include <cmath>

namespace VELTRUM
{
namespace host
{
namespace
{
// The mask drops the channel. A note-on with velocity 0, such as 90 3C 00, counts as a note-off
// too, which is why three bytes are needed.
bool isNoteOff (const std::vector<uint8_t>& b)
{
    if (b.size() < 3)
        return false;
    const auto status = b[0] & 0xf0;
    return status == 0x80 || (status == 0x90 && b[2] == 0);
}

bool parseNumber (const juce::String& text, double& value)
{
    auto t = text.trim();
    // Checked first because getDoubleValue reports no failure: it would read "1.5x" as 1.5.
    if (t.isEmpty() || ! t.containsOnly ("0123456789.-+eE"))
        return false;
    value = t.getDoubleValue();
    return std::isfinite (value);
}

bool parseInteger (const juce::String& text, int low, int high, int& value)
{
    auto t = text.trim();
    if (t.isEmpty() || ! t.containsOnly ("0123456789"))
        return false;
    value = t.getIntValue();
    // The length limit keeps out digit strings too long for an int, whose wrapped value could land
    // in range. It counts leading zeros too. value is written even when the result is false.
    return value >= low && value <= high && t.length() <= 6;
}
} // namespace

bool readMidiFile (const juce::File& file, std::vector<ScoreEvent>& events, double& fileTempo, juce::String& error)
{
    fileTempo = 0.0;
    juce::MidiFile midi;
    if (! midifiles::readMidiFile (file, midi, error))
        return false;

    const int timeFormat = midi.getTimeFormat();
    const bool smpte = timeFormat < 0;
    // Other files keep their ticks, which become beats below; tempo changes inside the file do not
    // alter them.
    if (smpte)
        midi.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    if (tempos.getNumEvents() > 0)
    {
        // Half a second per quarter gives 120 BPM. Later tempo events are ignored.
        const auto secondsPerQuarter = tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote();
        if (secondsPerQuarter > 0.0)
            fileTempo = 60.0 / secondsPerQuarter;
    }

    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
        for (const auto* holder : *track)
        {
            const auto& m = holder->message;
            if (m.isMetaEvent() || m.getRawDataSize() < 1)
                continue;

            ScoreEvent e;
            e.inSeconds = smpte;
            // With 480 ticks per quarter, tick 720 becomes beat 1.5.
            e.time = smpte ? m.getTimeStamp() : m.getTimeStamp() / timeFormat;
            // Also catches a time format of 0, where the division gives infinity or NaN.
            if (! std::isfinite (e.time) || e.time < 0.0)
            {
                error = "Not a valid MIDI file (an event time out of range): " + file.getFullPathName();
                return false;
            }
            e.bytes.assign (m.getRawData(), m.getRawData() + m.getRawDataSize());
            events.push_back (std::move (e));
        }
    }
    return true;
}

bool parseNoteList (const juce::String& text, std::vector<ScoreEvent>& events, juce::String& error)
{
    auto items = juce::StringArray::fromTokens (text, ",", "");
    // Trimming first turns blank items into empty ones, so a trailing comma is harmless, while a
    // text of only commas is an error.
    items.trim();
    items.removeEmptyStrings();
    if (items.isEmpty())
    {
        error = "Empty note list";
        return false;
    }

    for (const auto& item : items)
    {
        auto fields = juce::StringArray::fromTokens (item, ":", "");
        double beat = 0.0, length = 0.0;
        int note = 0, velocity = 0, channel = 1;
        // The field count is tested before any field is indexed. With four fields the channel
        // keeps its default of 1.
        const bool ok = (fields.size() == 4 || fields.size() == 5)
                        && parseNumber (fields[0], beat) && beat >= 0.0
                        && parseInteger (fields[1], 0, 127, note)
                        && parseInteger (fields[2], 1, 127, velocity)
                        && parseNumber (fields[3], length) && length > 0.0
                        && (fields.size() == 4 || parseInteger (fields[4], 1, 16, channel));
        if (! ok)
        {
            error = "Bad note \"" + item + "\": expected beat:note:velocity:length[:channel]"
                    " (note 0-127, velocity 1-127, length above 0, channel 1-16)";
            return false;
        }

        // The status byte holds channels as 0-15: "1.5:60:100:0.5:2" gives 91 3C 64 at beat 1.5
        // and 81 3C 00 at beat 2.
        const auto ch = (uint8_t) (channel - 1);
        events.push_back ({ beat, false, { (uint8_t) (0x90 | ch), (uint8_t) note, (uint8_t) velocity } });
        events.push_back ({ beat + length, false, { (uint8_t) (0x80 | ch), (uint8_t) note, 0 } });
    }
    return true;
}

std::vector<TimedMidi> placeOnSamples (const std::vector<ScoreEvent>& events, double tempo, double sampleRate)
{
    // The tempo must be above 0. At 48000 Hz and 120 BPM a beat is 24000 samples, so beat 1.5
    // falls on sample 36000.
    const double samplesPerBeat = sampleRate * 60.0 / tempo;
    std::vector<TimedMidi> placed;
    placed.reserve (events.size());
    for (const auto& e : events)
    {
        // Far beyond any render length the host accepts, yet inside int64_t.
        constexpr double kLatestSample = 1.0e15;
        const double samples = e.inSeconds ? e.time * sampleRate : e.time * samplesPerBeat;
        // Non-finite values are sorted out first, as std::clamp would let a NaN through to
        // llround.
        const double clamped = std::isfinite (samples) ? std::clamp (samples, 0.0, kLatestSample) : 0.0;
        placed.push_back ({ (int64_t) std::llround (clamped), e.bytes });
    }

    // Compares rounded samples, so a note ending just where the same pitch starts again is
    // released before the new note-on and does not cut it. Other ties keep their source order.
    std::stable_sort (placed.begin(), placed.end(), [] (const TimedMidi& a, const TimedMidi& b) {
        if (a.sample != b.sample)
            return a.sample < b.sample;
        return isNoteOff (a.bytes) && ! isNoteOff (b.bytes);
    });
    return placed;
}

// Scans the whole list, so the events need not be sorted. At 120 BPM, 3 seconds count as 6 beats.
double lastEventBeat (const std::vector<ScoreEvent>& events, double tempo)
{
    double last = 0.0;
    for (const auto& e : events)
        last = std::max (last, e.inSeconds ? e.time * tempo / 60.0 : e.time);
    return last;
}

} // namespace host
} // namespace VELTRUM
