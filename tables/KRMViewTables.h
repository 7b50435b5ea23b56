// Small constant tables of single views: the About text's version strings, the
// live pad's trace and cell colours, the pattern-recall section's button
// pictures, the cover flow's backdrop and the sample preview's label colour.
#pragma once

#include "tables/KRMImageReferences.h"

#include <juce_graphics/juce_graphics.h>

namespace VELTRUM
{
extern const juce::String kVersionString;  // "1.0"
extern const juce::String kRevisionString; // "33385MP"
juce::String getVersionString();
juce::String getRevisionString();

// The live pad's trace colour by master-filter type (0 LPF, 1 BPF, 2 HPF).
constexpr int kLivePadFilterColourCount = 3;
extern const juce::Colour kLivePadFilterColours[kLivePadFilterColourCount];
// The live pad's cell colour by slicer effect (0 repeat ... 6 bit crusher).
extern const juce::Colour kLivePadSlicerColours[kSlicerEffectCount];

/** The trace colour of a master-filter type; entry 0 for any other value. */
const juce::Colour& livePadFilterColour (int filterType) noexcept;
/** The cell colour of the "Slicer Effect" flags (its value x 32): exactly 0, 1,
    2, 4, 8, 16 or 32 pick entries 0-6, anything else entry 0. */
const juce::Colour& livePadSlicerColour (int flags) noexcept;

// The pattern-recall section's bank (A-D) and pattern (1-16) buttons: one
// table per picture role, one picture per button. Every role of one button
// has the same size, that of its place on the ring.
enum PatternRecallRole : int
{
    kRecallOff, kRecallOver, kRecallDown, kRecallOn, kRecallOnDown, kPatternRecallRoleCount
};
extern const ImageReferenceRow<kBankCount> kBankButtonImagesOff;
extern const ImageReferenceRow<kBankCount> kBankButtonImagesOver;
extern const ImageReferenceRow<kBankCount> kBankButtonImagesDown;
extern const ImageReferenceRow<kBankCount> kBankButtonImagesOn;
extern const ImageReferenceRow<kBankCount> kBankButtonImagesOnDown;
extern const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOff;
extern const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOver;
extern const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesDown;
extern const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOn;
extern const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOnDown;

// The 878 x 492 screen background, drawn behind the cover flow too.
extern const ImageReference kCoverFlowBackdrop;

// The sample preview's label colour: the accent blue at alpha 0.7 (0xB27AACDE).
extern const juce::Colour kPreviewLabelColour;
} // namespace VELTRUM
