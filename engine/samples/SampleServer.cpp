/*
 * Maps each drum, layer and grid cell to a playable sample and renders blocks of stereo frames for
 * registered clients. A load goes into the loader's ring while its cell is registered here at
 * once: mCells gives an index into mPlayback, whose reference points at the loader's slot. A
 * client is registered first, selectLayers then picks one or two layers for its note, and
 * renderSampleBlock moves its entry on block by block. Rendered frames lie in buffers shared by
 * all entries, so a client must use them before the next render overwrites them.
 */
#include "engine/samples/SampleServer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
using Layout = SampleSlotLayout;

// NaN fails the first comparison and becomes 0, so a damaged record cannot carry it into the frame
// arithmetic.
float clampUnit (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }

// A layer's window and gain. Without a settings record the whole sample plays
// forwards at unity.
struct Window
{
    bool reverse = false;
    float start = 0.0f, fadeInEnd = 0.0f, fadeOutStart = 1.0f, end = 1.0f;
    // renderLayer doubles this value, so 0.5 is unity.
    float gain = 0.5f;
};

// renderLayer calls this for each layer it renders, so a changed record takes effect with the next
// block. A gain that is negative or not finite mutes the layer; there is no upper limit on it
// here.
Window readWindow (ModuleValueRecord* settings) noexcept
{
    Window w;
    if (settings == nullptr)
        return w;
    ValueRecordRef r (*settings);
    w.reverse = r.getInt (kSettingsReverse) != 0;
    // The window is kept inside the sample whatever the record holds.
    w.start = clampUnit (r.getFloat (kSettingsStart));
    w.fadeInEnd = clampUnit (r.getFloat (kSettingsFadeInEnd));
    w.fadeOutStart = clampUnit (r.getFloat (kSettingsFadeOutStart));
    w.end = clampUnit (r.getFloat (kSettingsEnd));
    const float gain = r.getFloat (kSettingsGain);
    w.gain = std::isfinite (gain) && gain > 0.0f ? gain : 0.0f;
    return w;
}
} // namespace

// The loader keeps a reference to mEngineRate and starts its thread while it is being constructed,
// so the rate has to be set before it.
SampleServer::SampleServer (float engineRate) : mEngineRate (engineRate), mLoader (mEngineRate)
{
    // The cells must read -1 before the clear, because releaseCell takes any value from 0 up as an
    // index into mPlayback.
    std::fill (std::begin (mCells), std::end (mCells), -1);
    clearSampleSlots (0);
}

SampleServer::~SampleServer()
{
    // The loader's thread ends before any slot it may still be filling goes.
    mLoader.stop();
}

//==============================================================================
void SampleServer::clearSampleSlots (int n) noexcept
{
    // Every entry's next block starts at its target gains.
    for (auto& e : mEntries)
        std::fill (std::begin (e.layerGains), std::end (e.layerGains), -1.0f);
    // n is 0 for everything, or the drum's index plus one: n = 3 clears drum 2. The loader's slots
    // keep their samples either way; only the way to them is cut.
    if (n == 0)
    {
        for (int d = 0; d < Layout::kDrums; ++d)
            clearDrum (d);
        for (auto& e : mEntries)
            e = Entry();
        for (auto& p : mPlayback)
            p = PlaybackReference();
        return;
    }
    if (n < 1 || n > Layout::kDrums)
        return;
    const int drum = n - 1;
    clearDrum (drum);
    // The first entry found on this drum is reset whole, its client included; any further one
    // keeps its client and loses only its layer choice.
    bool unregistered = false;
    for (auto& e : mEntries)
        if (e.client != nullptr && e.client->drum == drum)
        {
            if (! unregistered)
            {
                e = Entry();
                unregistered = true;
            }
            else
                e.selection = Selection();
        }
}

// The cells of a drum are contiguous in the index, 216 of them: drum 1 covers 216 to 431.
void SampleServer::clearDrum (int drum) noexcept
{
    const int first = Layout::index (drum, 0, 0, 0);
    for (int c = first; c < first + Layout::kCellsPerDrum; ++c)
        releaseCell (c);
    for (int layer = 0; layer < Layout::kLayers; ++layer)
        mSettings[drum][layer] = nullptr;
}

// Resetting the reference sets its slot pointer to null, which is what marks it as free for
// registerCell. The sample itself stays with the loader.
void SampleServer::releaseCell (int cellIndex) noexcept
{
    const int32_t reference = mCells[cellIndex];
    if (reference >= 0)
        mPlayback[reference] = PlaybackReference();
    mCells[cellIndex] = -1;
}

bool SampleServer::loadSampleIntoSlot (int drum, int layer, int j, int k, juce::InputStream* stream,
                                       ModuleValueRecord* settings, SampleLoaderListener* listener) noexcept
{
    // Checked before enqueue narrows drum and layer to 8 bits: drum 256 would wrap to 0 and load
    // into a real slot, whereas kNoDrum (255) stays out of range and is refused.
    const bool valid = Layout::contains (drum, layer, j, k);
    // An out-of-range request still goes to the loader, which refuses it off
    // this thread (releasing the stream and telling the listener).
    const bool accepted = mLoader.enqueue (stream, listener, valid ? drum : KRMSampleLoader::kNoDrum,
                                           valid ? layer : 0, j, k);
    if (! valid)
        return false;

    // The cell is registered before the file has been read. Until the loader publishes the sample,
    // findLayer meets the slot's former data or none. A null stream releases the cell at once.
    registerCell (drum, layer, j, k, stream != nullptr ? settings : nullptr, stream != nullptr);
    return accepted;
}

void SampleServer::installSample (int drum, int layer, int j, int k, std::unique_ptr<SampleData>& data,
                                  ModuleValueRecord* settings) noexcept
{
    if (! Layout::contains (drum, layer, j, k))
        return;
    // A file that could not be read empties its slot, as a single load does.
    const bool plays = data != nullptr;
    // This call swaps the slot's old sample into data, so plays had to be worked out before it.
    // The caller frees what data holds afterwards, away from the audio thread.
    mLoader.install (drum, layer, j, k, data);
    registerCell (drum, layer, j, k, settings, plays);
}

// Releasing the cell's own reference first means that the other cells hold at most kSlots - 1 of
// them, so the search below finds a free one.
void SampleServer::registerCell (int drum, int layer, int j, int k, ModuleValueRecord* settings, bool plays) noexcept
{
    const int c = Layout::index (drum, layer, j, k);
    releaseCell (c);
    if (! plays)
        return;

    // Settings belong to the layer, not the cell: the latest registration decides for all 36 grid
    // cells of the layer. Only the pointer is kept, so the record must outlive its use here.
    mSettings[drum][layer] = settings;
    for (int r = 0; r < Layout::kSlots; ++r)
        if (mPlayback[r].slot == nullptr)
        {
            mPlayback[r].slot = &mLoader.slot (drum, layer, j, k);
            mPlayback[r].offset = 0;
            mCells[c] = r;
            break;
        }
}

int32_t SampleServer::cell (int drum, int layer, int j, int k) const noexcept
{
    return Layout::contains (drum, layer, j, k) ? mCells[Layout::index (drum, layer, j, k)] : -1;
}

//==============================================================================
int SampleServer::registerClient (SampleServerClient* client) noexcept
{
    if (client == nullptr)
        return -1;
    // The whole table is searched for the client before a free entry is taken; otherwise a gap
    // earlier in the table would give the same client a second entry.
    for (int e = 0; e < kEntries; ++e)
        if (mEntries[e].client == client)
            return e;
    for (int e = 0; e < kEntries; ++e)
        if (mEntries[e].client == nullptr)
        {
            mEntries[e] = Entry();
            mEntries[e].client = client;
            return e;
        }
    return -1;
}

// Lets a client find out whether its index is still its own, since clearSampleSlots can reset an
// entry without the client asking.
bool SampleServer::holdsClient (int entry, const SampleServerClient* client) const noexcept
{
    return entry >= 0 && entry < kEntries && client != nullptr && mEntries[entry].client == client;
}

void SampleServer::unregisterClient (const SampleServerClient* client) noexcept
{
    for (auto& e : mEntries)
        if (client != nullptr && e.client == client)
        {
            e = Entry();
            return;
        }
}

const SampleServerClient* SampleServer::client (int entry) const noexcept
{
    return entry >= 0 && entry < kEntries ? mEntries[entry].client : nullptr;
}

// The position of the first selected layer, in frames counted from its playback reference's
// offset.
double SampleServer::playPosition (int entry) const noexcept
{
    return entry >= 0 && entry < kEntries ? mEntries[entry].positions[0] : 0.0;
}

const SampleServer::Selection& SampleServer::selection (int entry) const noexcept
{
    static const Selection none;
    return entry >= 0 && entry < kEntries ? mEntries[entry].selection : none;
}

float SampleServer::layerGain (int entry, int layer) const noexcept
{
    return entry >= 0 && entry < kEntries && layer >= 0 && layer < Layout::kLayers ? mEntries[entry].layerGains[layer]
                                                                                   : -1.0f;
}

//==============================================================================
void SampleServer::selectLayers (int entry, int velocity, int j, int k) noexcept
{
    if (entry < 0 || entry >= kEntries || mEntries[entry].client == nullptr)
        return;
    const int drum = mEntries[entry].client->drum;
    if (drum < 0 || drum >= Layout::kDrums)
        return;

    // Each entry keeps its own choice: a second note of the drum leaves the
    // layers of a note still sounding alone.
    Selection& s = mEntries[entry].selection;
    // Reset first, so that each early return below leaves no layer from the previous note.
    s = Selection();
    const bool inGrid = j >= 0 && j < Layout::kGridCells && k >= 0 && k < Layout::kGridCells;
    if (! inGrid)
        return; // no cell outside the grid holds a sample
    s.j[0] = (uint8_t) j;
    s.k[0] = (uint8_t) k;

    // Collects the registered layers in ascending order, so gaps between them do not matter: with
    // layers 0, 2 and 5 registered, list[1] is layer 2.
    int list[Layout::kLayers];
    int count = 0;
    for (int layer = 0; layer < Layout::kLayers; ++layer)
        if (mCells[Layout::index (drum, layer, j, k)] >= 0)
            list[count++] = layer;
    if (count == 0)
        return;
    s.layers[0] = (uint8_t) list[0];
    if (count < 2)
        return;

    // Velocity spreads over the registered layers; a quarter step of bias
    // keeps velocity 0 on the first layer.
    const float v = (float) std::clamp (velocity, 0, 127);
    // With three layers, velocity 64 gives x = 1.25: list[1] alone. Velocity 100 gives 1.8125:
    // list[1] and list[2], mixed with factor 0.8125. Velocity 127 stays below count, so n is a
    // valid index into list.
    const float x = v / 128.0f * (float) (count - 1) + 0.25f;
    const int n = (int) x;
    const float f = x - (float) n;
    s.factor = f;
    s.layers[0] = (uint8_t) list[n];
    // Up to a factor of 0.5 the lower layer plays alone and at full level; the factor matters only
    // when both layers are rendered.
    if (f > 0.5f && n + 1 < count)
        s.layers[1] = (uint8_t) list[n + 1];
}

// Must be called inside a reader section: the data pointer it returns stays alive only until
// endRead. A cell whose file is still loading or failed to load gives an empty Layer, as an
// unregistered one does.
SampleServer::Layer SampleServer::findLayer (int drum, int layer, int selector, int j, int k) const noexcept
{
    Layer l;
    if (! Layout::contains (drum, layer, j, k))
        return l;
    const int32_t r = mCells[Layout::index (drum, layer, j, k)];
    if (r < 0 || mPlayback[r].slot == nullptr)
        return l;
    const SampleData* data = mPlayback[r].slot->data();
    if (data == nullptr || data->frames <= mPlayback[r].offset || data->channels < 1)
        return l;
    l.layer = layer;
    l.selector = selector;
    l.reference = &mPlayback[r];
    l.data = data;
    return l;
}

// Both sides share one buffer of zeros, filled to its full length, so it covers any block size.
void SampleServer::pointAtSilence (SampleServerClient& client) noexcept
{
    std::fill (mBuffers, mBuffers + kBufferFrames, 0.0f);
    client.left = mBuffers;
    client.right = mBuffers;
}

void SampleServer::renderSampleBlock (int entry, bool& finished) noexcept
{
    if (entry < 0 || entry >= kEntries || mEntries[entry].client == nullptr)
    {
        finished = true;
        return;
    }
    Entry& e = mEntries[entry];
    SampleServerClient& client = *e.client;
    const int drum = client.drum;
    if (drum < 0 || drum >= Layout::kDrums)
    {
        pointAtSilence (client);
        finished = true;
        return;
    }
    // Only a step of the trigger from 0 to 1 restarts the sample; a trigger held at 1 goes on from
    // the stored position.
    const bool restart = e.lastTrigger == 0 && client.trigger == 1;
    e.lastTrigger = client.trigger;
    const float wanted = std::clamp (client.framesPerBlock, 0.0f, (float) kMaxFramesPerBlock);
    const int frames = (int) wanted + 8;

    const Selection& s = e.selection;
    // Opened after the early returns above, so each beginRead is matched by the endRead at the
    // bottom.
    mLoader.beginRead();
    const Layer first = findLayer (drum, s.layers[0], 0, s.j[0], s.k[0]);
    const Layer second = findLayer (drum, s.layers[1], 1, s.j[0], s.k[0]);
    float* left = mBuffers;
    float* right = mBuffers + kBufferFrames;

    if (first.data != nullptr && second.data != nullptr)
    {
        // renderLayer leaves phase alone when the sample's rate does not fit, so it starts at the
        // value for a whole-frame position. The second layer's phase is discarded.
        float phase = (float) kLead, unused = 0.0f;
        const bool firstDone = renderLayer (drum, first, e, restart, frames, left, right, phase);
        float* left2 = mSecondLayer;
        float* right2 = mSecondLayer + kBufferFrames;
        const bool secondDone = renderLayer (drum, second, e, restart, frames, left2, right2, unused);
        client.windowPhase = phase;
        const float f = s.factor;
        for (int i = 0; i < frames; ++i)
        {
            left[i] = (1.0f - f) * left[i] + f * left2[i];
            right[i] = (1.0f - f) * right[i] + f * right2[i];
        }
        // The shorter layer gives silence while the longer one plays out.
        finished = firstDone && secondDone;
        client.left = left;
        client.right = right;
    }
    else if (first.data != nullptr || second.data != nullptr)
    {
        const Layer& only = first.data != nullptr ? first : second;
        if (only.data->rate / engineRate() != 1.0f)
        {
            // Converted at another rate: silent until it is loaded again.
            pointAtSilence (client);
            finished = true;
        }
        else
        {
            finished = renderLayer (drum, only, e, restart, frames, left, right, client.windowPhase);
            client.left = left;
            client.right = right;
        }
    }
    else
    {
        pointAtSilence (client);
        finished = true;
    }
    mLoader.endRead();
}

bool SampleServer::renderLayer (int drum, const Layer& layer, Entry& entry, bool restart, int frames, float* left,
                                float* right, float& phase) noexcept
{
    const SampleData& sample = *layer.data;
    // Returns before position and gain are touched, so the entry's state for this layer stays as
    // it was.
    if (sample.rate / engineRate() != 1.0f)
    {
        std::fill (left, left + frames, 0.0f);
        std::fill (right, right + frames, 0.0f);
        return true;
    }

    const Window w = readWindow (mSettings[drum][layer.layer]);
    const int offset = layer.reference->offset;
    // The window fractions apply to the frames after the offset: with 1000 such frames, a start of
    // 0.25 is frame 250.
    const int n = sample.frames - offset;
    const int start = (int) ((double) n * w.start);
    const int fadeInEnd = (int) ((double) n * w.fadeInEnd);
    const int fadeOutStart = (int) ((double) n * w.fadeOutStart);
    const int end = (int) ((double) n * w.end);

    const float target = w.gain * 2.0f;
    float& gain = entry.layerGains[layer.layer];
    // A negative stored gain means none has been used yet, so the layer starts at its target
    // instead of gliding there. Otherwise each block covers a kGainStep share of the remaining
    // distance.
    const float current = gain < 0.0f ? target : gain;
    const float next = current + (target - current) * kGainStep;
    const float gainStep = (next - current) / 32.0f;

    double& position = entry.positions[layer.selector];
    const int step = w.reverse ? -1 : 1;
    const int lead = w.reverse ? kLead : -kLead;
    if (restart)
        position = w.reverse ? (double) end : (double) start;

    const float* channel0 = sample.channel (0);
    // A file with any channel count other than two plays its first channel on both sides.
    const float* channel1 = sample.channels == 2 ? sample.channel (1) : channel0;
    const int lastFrame = sample.frames - 1;
    const int base = (int) position;
    // Buffer index b holds frame base + lead + b x step, so the play position
    // base + fraction lies at index kLead + fraction forwards and at
    // kLead - fraction backwards.
    const float fraction = (float) (position - (double) base);
    phase = (float) kLead + (w.reverse ? -fraction : fraction);
    bool finished = false;
    for (int i = 0; i < frames; ++i)
    {
        // The buffer begins kLead frames behind the play position and runs past it, so finished is
        // set as soon as any frame in it passes the window's far edge. Frames outside the window
        // stay zero.
        const int p = base + lead + i * step;
        float l = 0.0f, r = 0.0f;
        if (w.reverse ? p < start : p >= end)
            finished = true;
        else if (p >= start && p < end)
        {
            // Each fade is entered only when its length is above zero, so neither division is by
            // zero. With start 0 and fadeInEnd 100, frame 25 is scaled by 0.25. Where the fades
            // overlap, the fade-in decides.
            float scale = 1.0f;
            if (p < fadeInEnd)
                scale = (float) (p - start) / (float) (fadeInEnd - start);
            else if (p > fadeOutStart)
                scale = (float) (end - p) / (float) (end - fadeOutStart);
            // Every read stays inside the sample, whatever the window says.
            const int index = std::clamp (p + offset, 0, lastFrame);
            l = channel0[index] * scale;
            r = channel1[index] * scale;
        }
        const float g = current + (float) i * gainStep;
        left[i] = l * g;
        right[i] = r * g;
    }
    gain = next;

    // The position moves by the fractional framesPerBlock, not by the frames rendered: 10.5
    // renders 18 frames but advances 10.5, so successive buffers overlap and the next phase
    // carries the fraction.
    const float wanted = std::clamp (entry.client->framesPerBlock, 0.0f, (float) kMaxFramesPerBlock);
    if (finished)
        position = w.reverse ? (double) start : (double) end;
    else
        position += w.reverse ? -(double) wanted : (double) wanted;
    return finished;
}

} // namespace VELTRUM
