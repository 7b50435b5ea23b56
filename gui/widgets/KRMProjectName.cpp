/*
 * Builds the project menu, shows it and turns the returned id into a load request. A click runs
 * buildMenu, which reads the user half and then the factory half through the one shared filter,
 * and passes the result to takeChoice, which undoes the id coding. Both methods must therefore
 * agree on that coding.
 */
#include "gui/widgets/KRMProjectName.h"

#include "gui/widgets/KRMLookAndFeel.h"
#include "gui/widgets/KRMProjectLists.h"
#include "platform/KRMDialogs.h"
#include "presets/KRMPresetFilterManager.h"

namespace VELTRUM
{
KRMProjectName::KRMProjectName (VJGuiInterface* gui, KRMPresetFilterManager* filter)
    : juce::Label ("ProjectName", {}), mGui (gui), mFilter (filter)
{
    setJustificationType (juce::Justification::centred);
    if (auto* look = KRMLookAndFeel::getInstance())
    {
        setFont (look->getFont().withHeight (14.0f));
        setColour (juce::Label::textColourId, look->getAccentColour());
    }
}

juce::PopupMenu KRMProjectName::buildMenu()
{
    juce::PopupMenu menu;
    if (mFilter == nullptr)
        return menu;
    const auto current = mFilter->getCurrentPreset() != nullptr ? mFilter->getCurrentPreset()->getName() : juce::String();
    const auto users = projectlists::readHalf (*mFilter, false).names;
    // The high bit makes a user id negative and keeps index 0 apart from the dismissed result 0;
    // index 2 becomes 0x80000002.
    for (int i = 0; i < users.size(); ++i)
        menu.addItem (i | kUserBit, users[i], true, users[i] == current);
    // Drops what the user read left in the filter before the factory half is read.
    mFilter->clearFilter();
    const auto factory = projectlists::readHalf (*mFilter, true);
    menu.addSeparator();
    // Ids keep the position in the full list even past the skipped entry: with newProjectIndex 0
    // the first item shown has id 2, which takeChoice turns back into index 1.
    for (int j = 0; j < factory.names.size(); ++j)
        if (j != factory.newProjectIndex)
            menu.addItem (j + 1, factory.names[j], true, factory.names[j] == current);
    return menu;
}

void KRMProjectName::mouseUp (const juce::MouseEvent&)
{
    if (mFilter == nullptr)
        return;
    const auto menu = buildMenu();
    takeChoice (platform::dialogs::showMenu (menu));
}

void KRMProjectName::takeChoice (int id)
{
    if (mFilter == nullptr)
        return;
    mFilter->clearFilter();
    if (id == 0)
        return;
    const bool factory = id > 0;
    // The posted index counts within one half, so the filter has to be on that half first.
    projectlists::selectHalf (*mFilter, factory);
    projectlists::postLoadRequest (mGui, 1, factory ? id - 1 : (id & ~kUserBit), 0);
}
} // namespace VELTRUM
