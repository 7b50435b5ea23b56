// How the mixer's effect buttons and the effect edit window read and change
// the effect slots: the mixer view answers all three for them. A slot is
// named by its strip (0-15 drum, 16-17 return, 18 master) and its effect
// index (0 or 1).
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace VELTRUM
{
class FXParameterListener
{
public:
    virtual ~FXParameterListener() = default;
    virtual void fxParameterChanged (uint8_t strip, uint8_t effect, int parameterIndex, float value) = 0;
};

class FXSelectorListener
{
public:
    virtual ~FXSelectorListener() = default;
    /** Opens the effect editor on the strip's slots. */
    virtual void fxSelected (uint8_t strip, uint8_t effect) = 0;
    virtual juce::String getFxName (uint8_t strip, uint8_t effect) = 0;
    virtual void setFxBypass (bool bypass, uint8_t strip, uint8_t effect) = 0;
    /** True while the slot's effect runs (its stored bypass word is 0). */
    virtual bool isFxActive (uint8_t strip, uint8_t effect) = 0;
    /** The slot's module type (22: no effect). */
    virtual uint8_t getFxType (uint8_t strip, uint8_t effect) = 0;
};

class FXEditorListener : public FXParameterListener, public FXSelectorListener
{
public:
    /** The edit window chose a new effect type for the slot. */
    virtual void fxTypeSelected (uint8_t strip, uint8_t effect, uint8_t type) = 0;
};
} // namespace VELTRUM
