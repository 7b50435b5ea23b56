#pragma once
// The spring-mass model: five masses on a line held by six springs between two
// walls (at 0 and 6), excited by audio at one mass and heard as the
// displacement of one mass from its rest position. Double precision; every
// parameter is evaluated once per block.

#include "engine/model/ModuleConverters.h"

namespace VELTRUM
{

/** Value ids of the SpringMass record. */
enum SpringMassValueId : int
{
    kSpringMassInputIndex = 4,  ///< int 0 .. 4, the mass that takes the excitation
    kSpringMassOutputIndex = 5, ///< int 0 .. 4, the mass that is heard
    kSpringMassInGain = 6,
    kSpringMassOutGain = 7,
    kSpringMassDamping = 8,
    kSpringMassStiffness = 9,
    kSpringMassMass = 10,
    kSpringMassNonlinearity = 11, ///< not used by the model
    kSpringMassSpringType1 = 12,  ///< ints 0 .. 2, ids 12-17
    kSpringMassMass1 = 18,        ///< ids 18-22
    kSpringMassSpringStiffness1 = 23 ///< ids 23-28
};

constexpr int kSpringMassMasses = 5;
constexpr int kSpringMassSprings = kSpringMassMasses + 1;

struct SpringMassSettings
{
    int mInputIndex = 0;
    int mOutputIndex = 0;
    float mInGain = 0.0f;
    float mOutGain = 0.0f;
    float mDamping = 1.0f;
    float mStiffness = 0.0f;
    float mMass = 1.0f;
    int mSpringTypes[kSpringMassSprings] = {};
    float mMasses[kSpringMassMasses] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float mSpringStiffness[kSpringMassSprings] = {};

    static SpringMassSettings fromRecord (ValueRecordRef record) noexcept;
};

/** The modulation inputs of one block (0 when unconnected). */
struct SpringMassModulation
{
    float mOutputGain = 0.0f;
    float mMass = 0.0f;
    float mStiffness = 0.0f;
    float mDamping = 0.0f;
};

struct SpringMassState
{
    double mPositions[kSpringMassMasses] = { 1.0, 2.0, 3.0, 4.0, 5.0 };
    double mVelocities[kSpringMassMasses] = {};
    float mMasses[kSpringMassMasses] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }; ///< smoothed
    float mOutputGain = 0.0f; ///< of the last block
};

/** The masses at rest (mass i at i + 1), still, unit masses, output gain 0. */
void initSpringMassState (SpringMassState& state) noexcept;

/** One block: the excitation (32 samples, null for silence) into output (32 samples;
    null computes without storing). The masses stay between the walls and the output
    within +-4. False when the model ended the block non-finite (a NaN came in): it
    is then back at rest and the block's output is silent. */
bool processSpringMassBlock (SpringMassState& state, const SpringMassSettings& settings,
                             const SpringMassModulation& modulation, float sampleRate,
                             const float* excitation, float* output) noexcept;

} // namespace VELTRUM
