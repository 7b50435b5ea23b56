// Where the voice allocator leaves the voice commands it decides during a
// block (start 26, legato 51, release 27, legato edge 66, stop 80): the
// kernel's parsed-command ring, which its executor empties after the output
// stage. The kernel's command parser implements it.
#pragma once

#include <cstdint>

namespace VELTRUM
{
class VoiceCommandRing
{
public:
    virtual ~VoiceCommandRing() = default;

    // Writes the n words of one command and commits them; false, writing
    // nothing, when the ring has no room for them. Audio thread only.
    virtual bool writeVoiceCommand (const int32_t* words, int n) noexcept = 0;
};

} // namespace VELTRUM
