// The value texts of the kernel parameters: how a display entry (display
// value and display type code) is written, and the ids whose text follows a
// rule of its own (master filter type, loop divide and position, slicer size
// and effect, modes, resolutions, roller, controller, tempo nudge).
//
// Every number is written in the C locale whatever the host has set: a
// decimal point, never a comma, and no grouping. Values that come from
// stored data index their label lists only when they are in range; anything
// else gives an empty text.
#pragma once

#include "engine/model/ModuleConverters.h" // the display type codes (DisplayKind)

#include <juce_core/juce_core.h>

namespace VELTRUM
{
// What the texts of the rule-driven ids read besides their display value.
class KRMParameterTextSource
{
public:
    virtual ~KRMParameterTextSource() = default;
    // The current value of a kernel parameter id.
    virtual float getParameterValue (int id) const = 0;
    // The length in steps of a stored pattern (bank 0-3, pattern 0-15).
    virtual int getPatternLength (int bank, int pattern) const = 0;
};

namespace texts
{
// v with `decimals` digits after the point ("%.Nf" in the C locale); "nan"
// and "inf" texts never appear: a value that is not finite writes as 0.
juce::String formatFixed (double v, int decimals);
// v truncated toward zero to an int ("%d" of (int) v), 0 for a value that is
// not finite, limited to the int range.
int truncate (double v) noexcept;
} // namespace texts

// The text of a display value by its display type code.
juce::String formatParameterValue (int displayType, float displayValue);

// The text of id's display entry (v, code): the id's own rule, else
// formatParameterValue (code, v).
juce::String parameterTextOfDisplay (int id, float v, int code, const KRMParameterTextSource& source);

} // namespace VELTRUM
