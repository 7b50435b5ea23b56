/*
 * Keeps a toggle button's lit state and a hub parameter in step in both directions. A click flips
 * the toggle state and buttonClicked sends it as 1 or 0, while a value arriving through
 * parameterChanged sets the state without notification, so neither path triggers the other. The
 * caption's visibility parameter arrives through the same listener callback and is told apart by
 * its id. The pictures supply the initial size and, through hitTest, the area that takes the
 * mouse.
 */
#include "gui/widgets/VJSwitchButton.h"

#include "gui/widgets/KRMParameterBinding.h"
#include "tables/KRMImageCatalog.h"

#include <iterator>

namespace VELTRUM
{
namespace
{
std::unique_ptr<juce::DrawableImage> drawableOf (ImageReference r)
{
    // An empty reference gives a null drawable, which setImages accepts as a state without its own
    // picture.
    if (r.data == nullptr || r.size == 0)
        return nullptr;
    auto d = std::make_unique<juce::DrawableImage>();
    d->setImage (juce::ImageCache::getFromMemory (r.data, r.size));
    return d;
}
} // namespace

KRMSwitchImages KRMSwitchImages::ofFamily (int family, int position)
{
    KRMSwitchImages images;
    for (int v = 0; v < kSlotCount; ++v)
        images.slots[(size_t) v] = art::picture (family, position, v);
    return images;
}

KRMSwitchImages KRMSwitchImages::ofFiveStates (int family, int position)
{
    KRMSwitchImages images;
    // The variant number indexes this table: variant 3 goes to slot 4 and variant 4 to slot 6, so
    // slots 3, 5 and 7 stay empty.
    constexpr Slot kOrder[] = { kNormal, kOver, kDown, kNormalOn, kDownOn };
    for (int v = 0; v < (int) std::size (kOrder); ++v)
        images.slots[(size_t) kOrder[v]] = art::picture (family, position, v);
    return images;
}

VJSwitchButton::VJSwitchButton (VJGuiInterface* hub, int parameterId, const KRMSwitchImages& images)
    : juce::DrawableButton ({}, juce::DrawableButton::ImageRaw), mHub (hub), mParameterId (parameterId)
{
    setColour (juce::DrawableButton::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::DrawableButton::backgroundOnColourId, juce::Colours::transparentBlack);
    setClickingTogglesState (true);
    setStateImages (images);
    if (parameterId >= 0 && mHub != nullptr)
    {
        applyValue (mHub->getParameter (parameterId));
        mHub->addParameterListener (parameterId, this);
        addListener (this);
    }
    // Must follow setStateImages, which takes mImageSize from the normal picture.
    setSize (mImageSize.x, mImageSize.y);
}

VJSwitchButton::~VJSwitchButton()
{
    if (mParameterId >= 0)
    {
        removeListener (this);
        if (mHub != nullptr)
            mHub->removeParameterListener (mParameterId, this);
    }
    mCaption.detach (mHub, this);
}

void VJSwitchButton::setParameterId (int id)
{
    // Without a returned value the toggle state stays as it was.
    if (const auto value = rebindParameter (mHub, *this, mParameterId, id))
        applyValue (*value);
}

void VJSwitchButton::setStateImages (const KRMSwitchImages& images)
{
    std::array<std::unique_ptr<juce::DrawableImage>, KRMSwitchImages::kSlotCount> d;
    for (size_t i = 0; i < d.size(); ++i)
        d[i] = drawableOf (images.slots[i]);
    if (d[KRMSwitchImages::kNormal] != nullptr)
    {
        const auto& normal = d[KRMSwitchImages::kNormal]->getImage();
        mImageSize = { normal.getWidth(), normal.getHeight() };
    }
    // The array order is the Slot order, which is also the argument order here. DrawableButton
    // makes its own copies, so the local drawables may go on return.
    setImages (d[0].get(), d[1].get(), d[2].get(), d[3].get(), d[4].get(), d[5].get(), d[6].get(), d[7].get());
}

void VJSwitchButton::setShortcutLabel (const juce::String& text, juce::Component* parent, int visibilityId, int x,
                                       int y)
{
    mCaption.attach (mHub, this, text, parent, visibilityId, x, y);
}

void VJSwitchButton::mouseDown (const juce::MouseEvent& e)
{
    // Returning before Button::mouseDown keeps the press from arming the button, so the release
    // neither toggles it nor sends a value.
    if (e.mods.isCtrlDown() && mHub != nullptr && mParameterId > 0)
        return mHub->showMidiCCBubble (mParameterId, this);
    juce::Button::mouseDown (e);
}

const juce::DrawableImage* VJSwitchButton::shownImage() const
{
    return dynamic_cast<const juce::DrawableImage*> (getCurrentImage());
}

bool VJSwitchButton::hitTest (int x, int y)
{
    const auto* shown = getCurrentImage();
    if (shown == nullptr)
        return true;
    const auto* image = dynamic_cast<const juce::DrawableImage*> (shown);
    if (image == nullptr)
        return false;
    const auto& pixels = image->getImage();
    // Button coordinates become picture coordinates: with the picture at (2, 3), the point (10,
    // 10) tests pixel (8, 7).
    const auto at = juce::Point<int> (x, y) - shown->getPosition();
    return pixels.getBounds().contains (at) && pixels.getPixelAt (at.x, at.y).getAlpha() >= 127;
}

bool KRMSwitchButton::hitTest (int x, int y)
{
    const auto* image = shownImage();
    if (image == nullptr)
        return true;
    // A 40 by 20 picture takes x from 0 to 39 and y from 0 to 19, transparent pixels included.
    return x >= 0 && y >= 0 && x < image->getImage().getWidth() && y < image->getImage().getHeight();
}

void VJSwitchButton::resized()
{
    juce::DrawableButton::resized();
    mCaption.place (*this);
}

void VJSwitchButton::buttonClicked (juce::Button*)
{
    // The button has already toggled when this runs, so the state read is the new one.
    if (mParameterId >= 0 && mHub != nullptr)
        mHub->changeParameter (VJGuiInterface::kChangeValue, mParameterId, getToggleState() ? 1.0f : 0.0f, true,
                               false, false);
}

void VJSwitchButton::parameterChanged (int id, float value)
{
    if (mCaption.isVisibilityId (id))
        mCaption.visibilityChanged (value, *this);
    else
        applyValue (value);
}
} // namespace VELTRUM
