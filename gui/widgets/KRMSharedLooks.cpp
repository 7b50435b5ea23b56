/*
 * Creates the looks when the holder count leaves zero and deletes them when it returns there;
 * holders in between only move the count.
 */
#include "gui/widgets/KRMSharedLooks.h"

#include "gui/widgets/KRMDialogLookAndFeel.h"
#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMMixerLookAndFeel.h"
#include "platform/KRMDialogs.h"

namespace VELTRUM
{
namespace
{
// One count for the whole process, without a lock: both ends assert the message thread.
int gHolders = 0;
}

KRMSharedLooks::KRMSharedLooks()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (gHolders++ > 0)
        return;
    KRMLookAndFeel::createInstance();
    KRMMixerLookAndFeel::createInstance();
    KRMDialogLookAndFeel::createInstance();
    // Needs the dialog look created just above.
    platform::dialogs::setDefaultLookAndFeel (KRMDialogLookAndFeel::getInstance());
}

KRMSharedLooks::~KRMSharedLooks()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (--gHolders > 0)
        return;
    // Comes before the deletions so that the seam is not left pointing at a deleted look.
    platform::dialogs::setDefaultLookAndFeel (nullptr);
    KRMLookAndFeel::deleteInstance();
    KRMMixerLookAndFeel::deleteInstance();
    KRMDialogLookAndFeel::deleteInstance();
}

int KRMSharedLooks::holders() noexcept { return gHolders; }
} // namespace VELTRUM
