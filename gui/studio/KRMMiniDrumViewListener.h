// What the studio page's drum strips tell the page.
#pragma once

namespace VELTRUM
{
class KRMMiniDrumViewListener
{
public:
    virtual ~KRMMiniDrumViewListener() = default;
    virtual void setCopySource (int /*drum*/) {}
    virtual void copyInstrumentTo (int /*drum*/) {}
    /** The strip's select switch, or a click on the strip itself (on). */
    virtual void editToggled (int /*drum*/, bool /*on*/) {}
    virtual void highlightDrum (int /*drum*/, bool /*on*/) {}
    /** The library put another instrument into the strip's slot. */
    virtual void drumChanged (int /*drum*/) {}
};
} // namespace VELTRUM
