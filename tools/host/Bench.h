// The plug-in-level benchmark: how long an instance takes to create, how much
// resident memory each instance adds, and the CPU time one core spends per
// second of audio while the instrument plays a dense pattern (all 16 drums on
// every sixteenth note, MIDI note 60 + drum on channel 1) offline.
#pragma once

#include "tools/host/VstHost.h"

namespace VELTRUM
{
namespace host
{
struct BenchSettings
{
    juce::File plugin;
    double seconds = 60.0;
    double sampleRate = 44100.0;
    int blockSize = 512;
    double tempo = 120.0;
    int instances = 2;   // created one after another; the later ones give the memory per instance
};

struct BenchResult
{
    double firstCreationMs = 0.0;     // library load, plug-in creation and effOpen of the first instance
    double laterCreationMs = 0.0;     // the same for a later instance (the library already loaded), mean
    double memoryPerInstanceMb = 0.0; // resident memory a later instance adds, mean
    double firstInstanceMb = 0.0;     // resident memory the library and the first instance add
    double cpuSecondsPerAudioSecond = 0.0;
    double realTimeFactor = 0.0;
    float peak = 0.0f;                // loudest sample of the main pair
    bool finite = true;
};

bool runPluginBench (const BenchSettings& settings, BenchResult& result, juce::String& error);

} // namespace host
} // namespace VELTRUM
