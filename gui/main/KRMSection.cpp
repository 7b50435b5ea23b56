#include "gui/main/KRMSection.h"

namespace VELTRUM
{
KRMSection::KRMSection (const juce::String&, int*) {}

KRMSection::~KRMSection()
{
    // Oldest first: a widget may own a caption it put on this section later
    // (the shortcut labels), and takes it away when it goes, so by the time
    // the loop reaches that caption it is gone already.
    while (getNumChildComponents() > 0)
        delete getChildComponent (0);
}
} // namespace VELTRUM
