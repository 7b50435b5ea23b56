// The payload objects that views, the UI event manager and the kernel event
// dispatcher hand to one another on the GUI side, and the listener interfaces
// that receive them.
//
// A message is made by its sender with new, handed to the parameter messenger
// and deleted by the messenger after delivery; a receiver never keeps or frees
// it. The two arrays have the lengths given at construction and start
// uninitialised.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace VELTRUM
{
class KRMPresetFilterManager;

class VJGuiMessage
{
public:
    VJGuiMessage (int numInts, int numFloats);
    virtual ~VJGuiMessage();

    VJGuiMessage (const VJGuiMessage&) = delete;
    VJGuiMessage& operator= (const VJGuiMessage&) = delete;

    float* floats = nullptr;   // null when floatCount is 0
    int32_t* ints = nullptr;   // null when intCount is 0
    const int32_t floatCount;
    const int32_t intCount;
};

class VJGuiMessageWithMultipleString : public VJGuiMessage
{
public:
    VJGuiMessageWithMultipleString (int numInts, int numFloats, juce::StringArray texts = {})
        : VJGuiMessage (numInts, numFloats), strings (std::move (texts)) {}
    juce::StringArray strings;
};

class VJGuiMessageWithMultipleFilename : public VJGuiMessage
{
public:
    VJGuiMessageWithMultipleFilename (int numInts, int numFloats, juce::Array<juce::File> names = {})
        : VJGuiMessage (numInts, numFloats), files (std::move (names)) {}
    juce::Array<juce::File> files;
};

class VJGuiMessageWithFile : public VJGuiMessage
{
public:
    VJGuiMessageWithFile (int numInts, int numFloats, juce::File f = {})
        : VJGuiMessage (numInts, numFloats), file (std::move (f)) {}
    juce::File file;
};

// Carries a preset filter manager it does not own.
class VJGuiMessageWithFilterManager : public VJGuiMessage
{
public:
    VJGuiMessageWithFilterManager (int numInts, int numFloats, KRMPresetFilterManager* manager)
        : VJGuiMessage (numInts, numFloats), filterManager (manager) {}
    KRMPresetFilterManager* filterManager;
};

// A kernel event on the message thread: the event's words from the header on
// (word 0 of the slot counts bytes; at most 32 words are kept), no floats.
class VJKernelMessage : public VJGuiMessage
{
public:
    static constexpr int kMaxWords = 32;

    // slotWords: the 33 words of an event slot (length, header, payload).
    explicit VJKernelMessage (const int32_t* slotWords);

    int eventId() const noexcept { return intCount > 0 ? ints[0] & 0xFF : -1; }
    int headerByte (int n) const noexcept { return intCount > 0 ? (ints[0] >> (8 * n)) & 0xFF : 0; }
    // Payload word n (slot word n + 2), 0 past the event's end.
    int32_t payloadWord (int n) const noexcept { return n + 1 < intCount ? ints[n + 1] : 0; }
    float payloadFloat (int n) const noexcept;

    static int wordCountOf (int32_t lengthWord) noexcept;
};

//==============================================================================
class VJParameterListener
{
public:
    virtual ~VJParameterListener() = default;
    virtual void parameterChanged (int id, float value) = 0;
    virtual void parameterStateChanged (int /*id*/, float /*value*/) {}
};

class VJGuiMessageListener
{
public:
    virtual ~VJGuiMessageListener() = default;
    virtual void handleGuiMessage (int id, VJGuiMessage* message) = 0;
};

class VJKernelListener
{
public:
    virtual ~VJKernelListener() = default;
    virtual void handleKernelMessage (int id, const int* words) = 0;
};

} // namespace VELTRUM
