/*
 * Picks and lazily decodes the picture for the current skin, and passes skin changes from a widget
 * to its image sets. The sets store only pointers to the encoded data, which must stay valid for
 * as long as a picture may still be decoded. setSkin changes the index each set looks up, and the
 * repaint then lets the widget ask for its picture again.
 */
#include "gui/widgets/KRMSkinImageSet.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace VELTRUM
{
juce::Image KRMSkinImageSet::decode (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (data, size);
}

KRMSkinImageSet::KRMSkinImageSet (const void* primaryData, int primarySize, const void* alternateData,
                                  int alternateSize)
{
    // Both pointer and size must be given; otherwise the alternate role reuses the primary data,
    // so asking for it still yields a picture.
    const bool hasAlternate = alternateData != nullptr && alternateSize != 0;
    mDefault.primaryData = primaryData;
    mDefault.primarySize = primarySize;
    mDefault.alternateData = hasAlternate ? alternateData : primaryData;
    mDefault.alternateSize = hasAlternate ? alternateSize : primarySize;
}

void KRMSkinImageSet::addImage (int skin, const void* primaryData, int primarySize, const void* alternateData,
                                int alternateSize)
{
    if (mEntries.count (skin) != 0)
        return;
    const bool hasAlternate = alternateData != nullptr && alternateSize != 0;
    Entry e;
    e.primaryData = primaryData;
    e.primarySize = primarySize;
    e.alternateData = hasAlternate ? alternateData : primaryData;
    e.alternateSize = hasAlternate ? alternateSize : primarySize;
    mEntries.emplace (skin, e);
}

juce::Image KRMSkinImageSet::getImage (bool alternate)
{
    auto* entry = &mDefault;
    // Skin 0 uses the default pictures directly. Another skin, say 3, tries entry 3, then entry 0,
    // and keeps the default if neither exists.
    if (mCurrentSkin != 0)
    {
        auto it = mEntries.find (mCurrentSkin);
        if (it == mEntries.end())
            it = mEntries.find (0);
        if (it != mEntries.end())
            entry = &it->second;
    }
    auto& image = alternate ? entry->alternate : entry->primary;
    // The decoded image is kept in the entry. Data that cannot be decoded leaves it null, so the
    // next call tries again.
    if (image.isNull())
        image = alternate ? decode (entry->alternateData, entry->alternateSize)
                          : decode (entry->primaryData, entry->primarySize);
    return image;
}

void KRMSkinnable::setSkin (int skin)
{
    mSkinned = skin != 0;
    // The sets are not owned here, so each must still exist when the skin changes.
    for (auto* set : mImageSets)
        set->setCurrentSkin (skin);
    // This class is no component itself; the cast finds the component part of a widget that
    // derives from both.
    if (auto* component = dynamic_cast<juce::Component*> (this))
        component->repaint();
}

void KRMSkinnable::loadSkins()
{
    for (int skin = 1; skin < KRMSkinImageSet::kSkinCount; ++skin)
        loadSkin (skin);
}
} // namespace VELTRUM
