// The processor's host transport, external MIDI clock and host MIDI routing:
// once per host block the sequencer follows the host's play state, position
// and tempo (each by its own preference) or the external clock; every host
// MIDI event goes where it belongs: notes and controllers through the
// MIDI-learn mapping, transport and pressure messages straight to the kernel.
#include "plugin/KRMAudioProcessor.h"

namespace VELTRUM
{
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
constexpr int kFollowHostTransport = 2408;
constexpr int kFollowHostTempo = 2409;
constexpr int kTakeClockEvents = 3210;
constexpr float kClockHostKind = 1.0f;
constexpr int kTransportNothing = 0, kTransportStarted = 2, kTransportStopped = 4;
// Kernel event 83 with sub-code 46: the external clock restarted a bar.
constexpr int kBarRestartEvent = 0x2E53;
// Kernel event 83/24: a controller (0) or note (1) arrived for a pending learn.
constexpr int kLearnEvent = 24;
// A MIDI Start plays from just before position 0, so that step 0 plays.
constexpr double kJustBeforeStart = -0.000001;

bool isPressure (int status) noexcept { return (status >= 0xA0 && status <= 0xAF) || (status >= 0xD0 && status <= 0xDF); }
} // namespace

// Samples of the host's timeline in beats, at its tempo.
double KRMAudioProcessor::beatsOfSamples (const juce::AudioPlayHead::PositionInfo& position, int samples) const
{
    const double rate = getSampleRate();
    const double bpm = position.getBpm().orFallback ((double) mKernel->getTempo());
    if (! (rate > 0.0) || ! (bpm > 0.0) || ! std::isfinite (bpm))
        return 0.0;
    return (double) samples * bpm / (60.0 * rate);
}

int KRMAudioProcessor::updateTransport()
{
    if (mKernel == nullptr)
        return kTransportNothing;

    int result = kTransportNothing;
    const bool offline = mOfflineRender.load();

    if (getControlParameter (kHostKindParameter) != kClockHostKind)
    {
        juce::Optional<juce::AudioPlayHead::PositionInfo> position;
        if (auto* playHead = getPlayHead())
            position = playHead->getPosition();

        const bool followTempo = getControlParameter (kFollowHostTempo) != 0.0f;
        if (position.hasValue() && *position != mPositionInfo)
        {
            const double oldQ = mPositionInfo.getPpqPosition().orFallback (0.0);
            const double q = position->getPpqPosition().orFallback (0.0);

            if (getControlParameter (kFollowHostTransport) != 0.0f)
            {
                // A host that plays before the song's start (pre-roll) counts
                // as stopped while the sequencer follows its tempo too, until
                // the block that reaches the start: the sequencer starts in
                // it, so that the first step plays at the start's sample. The
                // flag kept is this effective one.
                const bool preRoll = q < 0.0 && followTempo && q + beatsOfSamples (*position, mHostBlockSamples) <= 0.0;
                const bool playing = position->getIsPlaying() && ! preRoll;
                const bool wasPlaying = mHostPlaying;
                if (playing && ! wasPlaying)
                {
                    mKernel->play (q);
                    result = kTransportStarted;
                }
                else if (! playing && (wasPlaying || (q != oldQ && q == 0.0)))
                {
                    // Stopped, or rewound to the start while stopped: pause.
                    mKernel->stop (false);
                    result = kTransportStopped;
                }
                if (! offline && (playing != wasPlaying || followTempo) && (q != oldQ || playing))
                    mKernel->setHostPosition (q, beatsOfSamples (*position, (int) getCarry()));
                mHostPlaying = playing;
            }
            mPositionInfo = *position;
        }

        if (! offline && followTempo)
            mKernel->setTempo ((float) mPositionInfo.getBpm().orFallback ((double) mKernel->getTempo()));
        return result;
    }

    // The external MIDI clock.
    if (offline)
    {
        if (mMidiClockManager != nullptr)
            mMidiClockManager->flushEvents();
    }
    else if (getControlParameter (kTakeClockEvents) != 0.0f)
    {
        KRMMidiClockEvent e;
        while (mMidiClockManager != nullptr && mMidiClockManager->popTransportEvent (e))
        {
            switch (e.kind)
            {
                case KRMMidiClockEvent::kTick:
                    mClockFlagA = e.beat;
                    mClockFlagB = e.restart;
                    mKernel->setExternalClock (mClockFlagA, mClockFlagB, e.tempo);
                    // A beat moves the sequencer on to its whole quarter (or
                    // holds it at the start) by itself; placed there first,
                    // the beat would take it a whole quarter further.
                    if (! e.beat)
                        mKernel->setHostPosition (e.position);
                    if (mClockFlagA)
                        mKernel->sendEventToGui (kBarRestartEvent, 0, nullptr);
                    break;
                case KRMMidiClockEvent::kStart:
                    mKernel->stop (true);
                    mKernel->play (kJustBeforeStart);
                    result = kTransportStarted;
                    break;
                case KRMMidiClockEvent::kStop:
                    mKernel->stop (false);
                    result = kTransportStopped;
                    break;
                case KRMMidiClockEvent::kContinue:
                    mKernel->play (e.position);
                    result = kTransportStarted;
                    break;
                default: break;
            }
        }
    }
    if (getControlParameter (kTakeClockEvents) == 0.0f)
        result = mKernel->isSequencerPlaying() ? kTransportStarted : kTransportStopped;

    // The stored record starts again every block (stopped, 4/4, the kernel's
    // tempo), so that a return to the host's transport takes its first record.
    resetPositionInfo ((double) mKernel->getTempo());
    mHostPlaying = false;
    return result;
}

void KRMAudioProcessor::sendMidiToKernel (const juce::MidiMessageMetadata& message, int sampleOffset)
{
    if (mKernel != nullptr && message.numBytes >= 1 && isPressure (message.data[0]))
    {
        mKernel->sendHostMidiToKernel (message.data[0], message.numBytes > 1 ? message.data[1] : 0,
                                       message.numBytes > 2 ? message.data[2] : 0);
        return;
    }
    VeltrumAudioFilter::sendMidiToKernel (message, sampleOffset);
}

void KRMAudioProcessor::handleMidiEvent (const juce::MidiMessageMetadata& message, int samplePosition, int windowStart)
{
    if (message.numBytes < 1 || mKernel == nullptr)
        return;
    const int status = message.data[0];
    const int kind = status & 0xF0;
    const int data1 = message.numBytes > 1 ? message.data[1] & 0x7F : 0;
    const int data2 = message.numBytes > 2 ? message.data[2] & 0x7F : 0;

    // While a learn is pending the GUI hears of the first controller or note
    // once (a full queue tries again with the next one), and nothing is played.
    auto reportLearn = [this] (bool& seen, int what, int number) {
        if (mKernel->isEditorOpen() && ! seen)
            seen = mKernel->sendShortEventToGui (kLearnEvent, what, number);
    };

    // The channel filter: notes and controllers of other channels play nothing.
    if ((kind == 0xB0 || kind == 0x80 || kind == 0x90) && ! mMidiManager.acceptsChannel (status))
        return;
    if (kind == 0xB0)
    {
        if (mMidiManager.getControllerLearnTarget() >= 0)
            reportLearn (mCcLearnSeen, 0, data1);
        else
        {
            mCcLearnSeen = false;
            mMidiManager.dispatchMappedController (*this, data1, data2);
            // All sound off and all notes off release every drum on the
            // message's channel, learned or not.
            if (data1 == 120 || data1 == 123)
                sendMidiToKernel (message, samplePosition - windowStart);
        }
        return;
    }
    if (kind == 0x80 || kind == 0x90)
    {
        if (mMidiManager.getNoteLearnTarget() >= 0)
            reportLearn (mNoteLearnSeen, 1, data1);
        else
        {
            mNoteLearnSeen = false;
            // A host note plays the pads learned for its number (the default
            // mapping: the drum notes), through the control dispatcher.
            mMidiManager.dispatchMappedNote (*this, status, data1, data2, samplePosition, windowStart);
        }
        return;
    }
    if (status == 0xFA || status == 0xFB || status == 0xFC || isPressure (status))
    {
        sendMidiToKernel (message, samplePosition - windowStart);
        if (! isPressure (status))
            sendMidiToLearn (message);
    }
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE

} // namespace VELTRUM
