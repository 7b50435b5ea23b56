// Skinnable pictures: a widget keeps each picture role (one knob strip, one
// button state) in a KRMSkinImageSet, registers the sets with its KRMSkinnable
// part and asks the set which decoded image to paint now.
//
// Every picture is embedded PNG data decoded through the framework's image
// cache, keyed by the data's address, so widgets built from the same data
// share one decoded image. The images are reference counted: a set holds its
// references and drops them when it is deleted.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

namespace VELTRUM
{
class KRMSkinImageSet
{
public:
    // Only skin 0 has pictures, so no widget ever adds a skin entry.
    static constexpr int kSkinCount = 1;

    /** The default pictures: the primary one and the alternate one (a second
        state of the same role) from its own data, or from the primary data
        when the alternate pointer or size is 0. Each is decoded when first
        asked for, so the pictures of pages and states nobody has shown yet
        take no memory. */
    KRMSkinImageSet (const void* primaryData, int primarySize, const void* alternateData = nullptr, int alternateSize = 0);

    /** Pictures of one more skin, decoded when first asked for. The first
        registration of a skin index wins. */
    void addImage (int skin, const void* primaryData, int primarySize, const void* alternateData = nullptr,
                   int alternateSize = 0);

    /** The picture to paint: that of the current skin, else skin 0's, else the
        default one. */
    juce::Image getImage (bool alternate = false);

    int getCurrentSkin() const noexcept { return mCurrentSkin; }
    void setCurrentSkin (int skin) noexcept { mCurrentSkin = skin; }

private:
    struct Entry
    {
        const void* primaryData = nullptr;
        int primarySize = 0;
        const void* alternateData = nullptr;
        int alternateSize = 0;
        juce::Image primary, alternate; // null until first asked for
    };

    static juce::Image decode (const void* data, int size);

    int mCurrentSkin = 0;
    std::map<int, Entry> mEntries;
    Entry mDefault;
};

class KRMSkinnable
{
public:
    virtual ~KRMSkinnable() = default;

    /** The set is the widget's: it creates and deletes it. */
    void addImageSet (KRMSkinImageSet* set) { mImageSets.push_back (set); }

    /** Passes the skin to every set, then repaints the widget. Callers pass
        the skin parameter's value. */
    void setSkin (int skin);

    /** Lets the widget add its pictures of every skin but skin 0. */
    void loadSkins();

    bool isSkinned() const noexcept { return mSkinned; }

protected:
    /** Adds the widget's pictures of that skin to its sets. */
    virtual void loadSkin (int /*skin*/) {}

private:
    bool mSkinned = false;
    std::vector<KRMSkinImageSet*> mImageSets;
};
} // namespace VELTRUM
