/*
 * Defines constant colours, strings and picture tables once for the whole program, with two
 * lookups that turn a parameter value into a pad colour. Both lookups return references into the
 * tables here and fall back to entry 0, so a caller gets a valid colour for any int.
 */
#include "tables/KRMViewTables.h"

#include "tables/KRMPalette.h"

namespace VELTRUM
{
// kVersionText holds the same "1.0" separately, so changing one leaves the other as it was.
const juce::String kVersionString ("1.0");
const juce::String kRevisionString ("33385MP");
juce::String getVersionString() { return kVersionString; }
juce::String getRevisionString() { return kRevisionString; }

const juce::Colour kLivePadFilterColours[kLivePadFilterColourCount] = {
    juce::Colour (0xFFFF9900u), juce::Colour (0xFF228B22u), juce::Colour (0xFF4169E1u),
};
// Entries 5 and 6 are equal, so flags 16 and 32 give the same cell colour.
const juce::Colour kLivePadSlicerColours[kSlicerEffectCount] = {
    juce::Colour (0xFFFF9900u), juce::Colour (0xFFFFD700u), juce::Colour (0xFF228B22u), juce::Colour (0xFF4169E1u),
    juce::Colour (0xFFEE82EEu), juce::Colour (0xFFFF6347u), juce::Colour (0xFFFF6347u),
};

const juce::Colour& livePadFilterColour (int filterType) noexcept
{
    // The range check also rejects negative values: -1 and 3 both give entry 0.
    return kLivePadFilterColours[juce::isPositiveAndBelow (filterType, kLivePadFilterColourCount) ? filterType : 0];
}

// Zero and negatives leave first, so flags - 1 cannot overflow; then 6 & 5 = 4 exposes a
// combination.
const juce::Colour& livePadSlicerColour (int flags) noexcept
{
    // Unlike the size labels, which take the lowest set bit, the pad knows
    // only the seven exact values.
    if (flags <= 0 || (flags & (flags - 1)) != 0)
        return kLivePadSlicerColours[0];
    // Row r stands for bit r - 1: flags 8 match at row 4.
    for (int row = 1; row < kSlicerEffectCount; ++row)
        if (flags == 1 << (row - 1))
            return kLivePadSlicerColours[row];
    // A single bit above the table, such as 64, ends here.
    return kLivePadSlicerColours[0];
}

namespace
{
// N must be the family's button count, since it sets the row's length.
template <size_t N>
ImageReferenceRow<N> recallRow (int family, PatternRecallRole role)
{
    return art::pictureRow<N> (family, role);
}
} // namespace

const ImageReferenceRow<kBankCount> kBankButtonImagesOff = recallRow<kBankCount> (art::kPatternRecallBank, kRecallOff);
const ImageReferenceRow<kBankCount> kBankButtonImagesOver = recallRow<kBankCount> (art::kPatternRecallBank, kRecallOver);
const ImageReferenceRow<kBankCount> kBankButtonImagesDown = recallRow<kBankCount> (art::kPatternRecallBank, kRecallDown);
const ImageReferenceRow<kBankCount> kBankButtonImagesOn = recallRow<kBankCount> (art::kPatternRecallBank, kRecallOn);
const ImageReferenceRow<kBankCount> kBankButtonImagesOnDown = recallRow<kBankCount> (art::kPatternRecallBank, kRecallOnDown);
const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOff = recallRow<kPatternsPerBank> (art::kPatternRecallPattern, kRecallOff);
const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOver = recallRow<kPatternsPerBank> (art::kPatternRecallPattern, kRecallOver);
const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesDown = recallRow<kPatternsPerBank> (art::kPatternRecallPattern, kRecallDown);
const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOn = recallRow<kPatternsPerBank> (art::kPatternRecallPattern, kRecallOn);
const ImageReferenceRow<kPatternsPerBank> kPatternButtonImagesOnDown = recallRow<kPatternsPerBank> (art::kPatternRecallPattern, kRecallOnDown);

const ImageReference kCoverFlowBackdrop = art::picture (art::kScreenLower, 0, 0);

const juce::Colour kPreviewLabelColour = kAccentBlueColour.withAlpha (0.7f);
} // namespace VELTRUM
