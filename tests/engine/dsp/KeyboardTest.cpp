/*
 * Checks how a keyboard zone turns a note number into a value and how a keyboard state moves its
 * pitch to a target note. Zones are evaluated in two modes: a straight slope around the reference
 * note, and a curve that is flat mid-range with rounded corners at the range ends. Glides are
 * stepped by hand with a 0.02 s interval, so the expected pitches can be worked out directly.
 */
#include "engine/dsp/Keyboard.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace VELTRUM;

TEST (KeyboardZone, UnpacksNotesAndFlagsFromItsRecordWord)
{
    // Low, high and reference note sit in the three lowest bytes, the two flags in bits 24 and 25.
    // Both end notes belong to the zone.
    const uint32_t packed = 36u | (96u << 8) | (60u << 16) | (1u << 24) | (1u << 25);
    const KeyboardZone z = KeyboardZone::fromRecord (packed, 0.75f, 0.25f);
    EXPECT_EQ (z.low, 36);
    EXPECT_EQ (z.high, 96);
    EXPECT_EQ (z.reference, 60);
    EXPECT_TRUE (z.bend);
    EXPECT_TRUE (z.knee);
    EXPECT_TRUE (z.contains (36) && z.contains (96));
    EXPECT_FALSE (z.contains (35) || z.contains (97));
}

TEST (KeyboardZone, PlainSlopeTracksFromItsReferenceAndHoldsAtTheRangeEnds)
{
    KeyboardZone z;
    z.low = 48; z.high = 72; z.reference = 60; z.slopeA = 1.0f;
    // Note 72 is 12 above the reference, and 12 / 48 = 0.25. Notes 100 and 10 are held at 72 and
    // 48.
    EXPECT_FLOAT_EQ (keyboardZoneValue (z, 72.0f) / 48.0f, 0.25f);
    EXPECT_FLOAT_EQ (keyboardZoneValue (z, 100.0f), 12.0f);
    EXPECT_FLOAT_EQ (keyboardZoneValue (z, 10.0f), -12.0f);
    z.slopeA = 0.5f;
    EXPECT_FLOAT_EQ (keyboardZoneValue (z, 66.0f), 3.0f);
}

TEST (KeyboardZone, KneeModeIsContinuousInValueAndSlopeThroughItsFourJoins)
{
    KeyboardZone z;
    z.knee = true;
    z.low = 40; z.high = 80; z.slopeA = 0.9f; z.slopeB = 0.2f;
    // A knee reaches 9 semitones either side of its range end: 40 gives 31 and 49, 80 gives 71 and
    // 89.
    for (float join : { 31.0f, 49.0f, 71.0f, 89.0f })
    {
        const float h = 1e-3f;
        const float below = keyboardZoneValue (z, join - h), at = keyboardZoneValue (z, join),
                    above = keyboardZoneValue (z, join + h);
        EXPECT_NEAR (below, at, 1e-2f) << join;
        EXPECT_NEAR (above, at, 1e-2f) << join;
        // Both slopes are taken just off the join, so neither difference straddles it.
        const float slopeBelow = (keyboardZoneValue (z, join - 0.01f) - keyboardZoneValue (z, join - 0.02f)) / 0.01f;
        const float slopeAbove = (keyboardZoneValue (z, join + 0.02f) - keyboardZoneValue (z, join + 0.01f)) / 0.01f;
        EXPECT_NEAR (slopeBelow, slopeAbove, 0.02f) << join;
    }
    // Well outside the knees the outer slopes 2 sB - 1 and 2 sA - 1 hold; between them it is flat.
    EXPECT_NEAR (keyboardZoneValue (z, 20.0f), (20.0f - 40.0f) * (2.0f * 0.2f - 1.0f), 1e-4f);
    EXPECT_NEAR (keyboardZoneValue (z, 100.0f), (100.0f - 80.0f) * (2.0f * 0.9f - 1.0f), 1e-4f);
    EXPECT_EQ (keyboardZoneValue (z, 60.0f), 0.0f);
}

TEST (KeyboardState, GlidesByItsModeAndGivesItsVelocity)
{
    KeyboardState smooth;
    smooth.targetNote = 72.0f;
    smooth.pitch = 60.0f;
    smooth.glide (kGlideSmooth, 1.0f, 0.02f);
    EXPECT_FLOAT_EQ (smooth.pitch, 63.0f); // a quarter of the way with g = 1

    KeyboardState stepped;
    stepped.targetNote = 72.0f;
    stepped.pitch = stepped.glideValue = 60.0f;
    stepped.glide (kGlideStepped, 0.1f, 0.02f);
    // The step is 12 * 0.02 / 0.1 = 2.4, so 62.4 rounds up to 63.
    EXPECT_EQ (stepped.pitch, std::ceil (60.0f + 12.0f * 0.02f / 0.1f));
    for (int i = 0; i < 10; ++i)
        stepped.glide (kGlideStepped, 0.1f, 0.02f);
    EXPECT_EQ (stepped.pitch, 72.0f);

    KeyboardState off;
    off.targetNote = 50.0f;
    off.glide (kGlideOff, 5.0f, 0.02f);
    EXPECT_EQ (off.pitch, 50.0f);

    EXPECT_NEAR (keyboardVelocityValue (127), 0.5f, 1e-4f);
    EXPECT_EQ (keyboardVelocityValue (0), -0.5f);
}
