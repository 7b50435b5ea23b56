// The component base of every section of the main panel: a transparent
// component that owns the children it adds and re-reads its kernel
// parameters when the panel takes a new project.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
class VeltrumPreset;

class KRMSection : public juce::Component
{
public:
    /** The name and the flag are taken and not kept: a section stays
        unnamed. */
    explicit KRMSection (const juce::String& name = {}, int* flag = nullptr);
    /** Deletes every child still attached. */
    ~KRMSection() override;

    /** Re-reads every kernel parameter the section shows and updates its
        widgets without sending anything back. */
    virtual void refresh() = 0;

    /** The current project, not owned; written by the main panel just before
        it calls refresh. */
    VeltrumPreset* currentProject = nullptr;
};
} // namespace VELTRUM
