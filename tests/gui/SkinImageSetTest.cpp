// Skin image sets: which decoded picture a set answers with, for every skin
// index, and that sets built from the same embedded data share one image.
#include "GalleryRows.h"
#include "gui/widgets/KRMArtImage.h"
#include "gui/widgets/KRMSkinImageSet.h"
#include "tables/KRMArtData.h"

#include <gtest/gtest.h>

using namespace VELTRUM;

namespace
{
// Two different pictures of one family and one of another. The tests tell them apart by their
// decoded images, so no two of them may share the same data.
const ImageReference kPrimary = art::picture (art::kFaderThumb, 0, 0);
const ImageReference kAlternate = art::picture (art::kFaderThumb, 0, 1);
const ImageReference kOther = art::picture (art::kTickBox, 0, 2);

// Compares the shared pixel storage, not the colours, so it holds when both images come from one
// decoding. Two invalid images would also compare equal, which is why the first test checks for
// validity before using it.
bool same (const juce::Image& a, const juce::Image& b) { return a.getPixelData() == b.getPixelData(); }

class SkinnedBox : public juce::Component, public KRMSkinnable
{
};
} // namespace

TEST (SkinImageSet, AnswersWithItsDefaultPicturesForEverySkinItHasNoEntryFor)
{
    KRMSkinImageSet withAlternate (kPrimary.data, kPrimary.size, kAlternate.data, kAlternate.size);
    KRMSkinImageSet withoutAlternate (kPrimary.data, kPrimary.size);
    // JUCE's cache finds a picture by the address of its data, so this is the very image that a
    // set built from the same data hands out.
    const auto primary = juce::ImageCache::getFromMemory (kPrimary.data, kPrimary.size);
    const auto alternate = juce::ImageCache::getFromMemory (kAlternate.data, kAlternate.size);
    ASSERT_TRUE (primary.isValid());
    ASSERT_FALSE (same (primary, alternate));

    struct Case
    {
        int skin;
        KRMSkinImageSet* set;
        bool askAlternate;
        const juce::Image* expected;
    };
    // No set here has an entry of its own. Skins 3 and -1 therefore answer just as skin 0 does,
    // and a request for an alternate that was not given falls back to the primary picture.
    const Case cases[] = {
        { 0, &withAlternate, false, &primary },    { 0, &withAlternate, true, &alternate },
        { 0, &withoutAlternate, true, &primary },  { 3, &withAlternate, false, &primary },
        { 3, &withAlternate, true, &alternate },   { 3, &withoutAlternate, true, &primary },
        { -1, &withoutAlternate, false, &primary },
    };
    for (const auto& c : cases)
    {
        c.set->setCurrentSkin (c.skin);
        EXPECT_TRUE (same (c.set->getImage (c.askAlternate), *c.expected))
            << "skin " << c.skin << (c.askAlternate ? " alternate" : " primary");
    }
}

TEST (SkinImageSet, AnEntryServesItsSkinAndStandsInForUnknownOnesAndTheFirstRegistrationWins)
{
    KRMSkinImageSet set (kPrimary.data, kPrimary.size);
    // Registers an entry under skin 0, although skin 0 itself keeps answering with the default
    // picture. The entry is seen through other skins, as below.
    set.addImage (0, kOther.data, kOther.size);
    set.addImage (0, kAlternate.data, kAlternate.size); // ignored: skin 0 is taken
    const auto other = juce::ImageCache::getFromMemory (kOther.data, kOther.size);
    const auto primary = juce::ImageCache::getFromMemory (kPrimary.data, kPrimary.size);

    EXPECT_TRUE (same (set.getImage(), primary)) << "skin 0 always answers with the default picture";
    // No entry exists for skin 2. The answer is kOther; had the second registration replaced the
    // first, it would be kAlternate.
    set.setCurrentSkin (2);
    EXPECT_TRUE (same (set.getImage(), other)) << "an unknown skin falls back to skin 0's entry";
    EXPECT_TRUE (same (set.getImage (true), other)) << "an entry without alternate data answers its primary";
}

TEST (SkinImageSet, SetsOfOneEmbeddedPictureShareOneImageThatOutlivesEitherSet)
{
    auto a = std::make_unique<KRMSkinImageSet> (kPrimary.data, kPrimary.size);
    auto b = std::make_unique<KRMSkinImageSet> (kPrimary.data, kPrimary.size);
    // A bare pointer, kept for comparison alone. It does not keep the image alive.
    const auto* pixels = a->getImage().getPixelData();
    EXPECT_EQ (pixels, b->getImage().getPixelData());
    a.reset();
    const auto image = b->getImage();
    // Reads the image after the first set is gone, to show that the shared picture did not go with
    // it.
    EXPECT_EQ (image.getWidth(), art::kImageFamilies[art::kFaderThumb].width);
    EXPECT_EQ (image.getPixelData(), pixels);
}

// A page on a closed screen and a state nobody has shown (the main panel's
// help view) must hold no decoded picture: each is decoded when first asked for.
TEST (SkinImageSet, DecodesEachPictureOnlyWhenFirstAskedFor)
{
    const auto primary = art::picture (art::kMainPanelBackground, 0, 0);
    const auto help = art::picture (art::kMainPanelBackground, 0, 1);
    // Looks the picture up by its data address, the key that getFromMemory uses. A lookup by key
    // does not decode, so asking does not change the answer.
    const auto cached = [] (const ImageReference& r) {
        return juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) r.data).isValid();
    };
    // The cache is shared by the whole process. These checks need both pictures to be absent, so a
    // test that ran earlier and left one cached would stop this one here.
    ASSERT_FALSE (cached (primary));
    ASSERT_FALSE (cached (help));

    KRMSkinImageSet set (primary.data, primary.size, help.data, help.size);
    EXPECT_FALSE (cached (primary)) << "decoded when the set was built";
    EXPECT_FALSE (cached (help)) << "decoded when the set was built";
    // This first request decodes the primary picture alone; the alternate waits until getImage
    // (true) asks for it.
    EXPECT_EQ (set.getImage().getWidth(), art::kImageFamilies[art::kMainPanelBackground].width);
    EXPECT_TRUE (cached (primary));
    EXPECT_FALSE (cached (help)) << "the help view's picture came with the primary one";
    EXPECT_TRUE (set.getImage (true).isValid());
    EXPECT_TRUE (cached (help));
}

// The same for a single picture a view keeps (the studio's backgrounds, on a
// screen that opens shut).
TEST (ArtPicture, DecodesOnlyWhenFirstAskedFor)
{
    const auto ref = art::picture (art::kStudioHidden);
    const auto cached = [&ref] {
        return juce::ImageCache::getFromHashCode ((juce::int64) (juce::pointer_sized_int) ref.data).isValid();
    };
    ASSERT_FALSE (cached());
    // Making the object must leave the cache as it was; the first get() fills it.
    KRMArtPicture picture (art::kStudioHidden);
    EXPECT_FALSE (cached()) << "decoded when it was made";
    EXPECT_EQ (picture.get().getWidth(), art::kImageFamilies[art::kStudioHidden].width);
    EXPECT_TRUE (cached());
}

TEST (Skinnable, SwitchingTheSkinReachesEverySetAndChangesNoPicture)
{
    SkinnedBox box;
    box.setSize (10, 10);
    KRMSkinImageSet set (kPrimary.data, kPrimary.size, kAlternate.data, kAlternate.size);
    // The set is registered before the skins are loaded and switched, because setSkin() passes the
    // new index on to the sets the component knows.
    box.addImageSet (&set);
    box.loadSkins();
    const auto before = set.getImage();

    // Switches away and back. The set has no entry for skin 1, so its default picture must stay
    // the same image both times.
    for (int skin : { 1, 0 })
    {
        box.setSkin (skin);
        EXPECT_EQ (box.isSkinned(), skin != 0);
        EXPECT_EQ (set.getCurrentSkin(), skin);
        EXPECT_TRUE (same (set.getImage(), before));
    }
}

// The strips and thumbs as their sets decode them, first frame only.
static const krmtest::GalleryRow skinPictures ("05 skin pictures", [] (krmtest::GalleryCells& row) {
    for (int family : { art::kMixerKnobStrip, art::kPanKnobStrip, art::kEncoderStrip, art::kJogWheelStrip,
                        art::kFxDryWetThumb, art::kFaderThumb })
    {
        const auto& f = art::kImageFamilies[family];
        const auto ref = art::picture (family);
        KRMSkinImageSet set (ref.data, ref.size);
        // The frames of a strip lie one below the other at equal heights, so the height divided by
        // their number gives one frame.
        const auto frameHeight = f.height / f.frames;
        auto view = std::make_unique<juce::ImageComponent>();
        view->setImage (set.getImage().getClippedImage ({ 0, 0, f.width, frameHeight }));
        view->setSize (f.width, frameHeight);
        row.add (f.name, std::move (view));
    }
});
