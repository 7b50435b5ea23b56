// A GUI message of integers, as the mixer and studio pages send them.
#pragma once

#include "kernel/VJGuiInterface.h"

#include <initializer_list>

namespace VELTRUM
{
/** Fills a message's integers in order; the message is returned. */
inline VJGuiMessage* fillInts (VJGuiMessage* message, std::initializer_list<int> ints)
{
    int i = 0;
    for (int v : ints)
        message->ints[i++] = v;
    return message;
}

/** Sends GUI message id with the integers, at once or posted. */
inline void sendIntMessage (VJGuiInterface* gui, int id, std::initializer_list<int> ints, bool synchronous)
{
    if (gui != nullptr)
        gui->sendGuiMessage (id, fillInts (new VJGuiMessage ((int) ints.size(), 0), ints), synchronous);
}
} // namespace VELTRUM
