#include "engine/dsp/SpringMassCore.h"

#include "engine/dsp/DspCommon.h"
#include "engine/dsp/StateGuard.h"

#include <cmath>
#include <cstring>

namespace VELTRUM
{
namespace
{
/** Extension limits and rest offset of a spring type. */
struct SpringType
{
    double mLow;
    double mHigh;
    double mRest;
};

// 0 a plain spring (rest length 1), 1 one that only pushes apart, 2 one that only pulls together.
constexpr SpringType kSpringTypes[3] = {
    { -1e10, 1e10, -1.0 },
    { 0.0, 1e10, 0.0 },
    { -1e10, 0.0, 0.0 },
};

constexpr double kWallPosition = 6.0;       // right wall; the left wall is at 0
constexpr double kWallMass = 1e6;           // a wall counts as this heavy for the stiffness bound
constexpr double kStabilityFactor = 0.98696053; // pi^2 / 10
constexpr float kMinMass = 1e-5f;
constexpr double kMinDamping = 1e-9;
constexpr double kMaxDamping = 100.0;
constexpr float kMassSmoothing = 0.05f;
// The soft knee of a one-sided spring's limit rises with slope 1.5: such a
// spring acts up to 1.5 times as stiff as its stiffness, so its bound is that
// much lower to keep the update stable.
constexpr double kKneeSlope = 1.5;
// The heard displacement is held to this: the masses stay between the walls, and
// only a gain modulated far up could take the output further.
constexpr float kOutputLimit = 4.0f;
// A velocity this small moves a mass by nothing audible; it is flushed before it
// decays into the subnormal range.
constexpr double kVelocityFloor = 1e-30;

/** Soft knee of a limit: (1.5 - 0.5 d^2) d up to d = 1, then 1. */
inline double softKnee (double d) noexcept { return d > 1.0 ? 1.0 : (1.5 - 0.5 * d * d) * d; }

inline double limitExtension (double e, const SpringType& t) noexcept
{
    if (e < t.mLow)
        e = t.mLow + softKnee (t.mLow - e);
    if (e > t.mHigh)
        e = t.mHigh + softKnee (e - t.mHigh);
    return e;
}

template <typename T>
T clampTo (T v, T lo, T hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

SpringMassSettings SpringMassSettings::fromRecord (ValueRecordRef r) noexcept
{
    SpringMassSettings s;
    s.mInputIndex = clampTo ((int) r.getInt (kSpringMassInputIndex), 0, kSpringMassMasses - 1);
    s.mOutputIndex = clampTo ((int) r.getInt (kSpringMassOutputIndex), 0, kSpringMassMasses - 1);
    s.mInGain = r.getFloat (kSpringMassInGain);
    s.mOutGain = r.getFloat (kSpringMassOutGain);
    s.mDamping = r.getFloat (kSpringMassDamping);
    s.mStiffness = r.getFloat (kSpringMassStiffness);
    s.mMass = r.getFloat (kSpringMassMass);
    for (int j = 0; j < kSpringMassSprings; ++j)
    {
        s.mSpringTypes[j] = clampTo ((int) r.getInt (kSpringMassSpringType1 + j), 0, 2);
        s.mSpringStiffness[j] = r.getFloat (kSpringMassSpringStiffness1 + j);
    }
    for (int i = 0; i < kSpringMassMasses; ++i)
        s.mMasses[i] = r.getFloat (kSpringMassMass1 + i);
    return s;
}

void initSpringMassState (SpringMassState& state) noexcept
{
    state = SpringMassState();
}

bool processSpringMassBlock (SpringMassState& s, const SpringMassSettings& settings,
                             const SpringMassModulation& mod, float sampleRate,
                             const float* excitation, float* output) noexcept
{
    const double rate = (double) sampleRate;
    const double T = 1.0 / rate;

    for (int i = 0; i < kSpringMassMasses; ++i)
    {
        float target = settings.mMasses[i] * settings.mMass * (mod.mMass + 1.0f);
        if (! (target >= kMinMass))
            target = kMinMass;
        s.mMasses[i] = (1.0f - kMassSmoothing) * s.mMasses[i] + kMassSmoothing * target;
    }

    double d = (double) settings.mDamping * (double) (mod.mDamping + 1.0f);
    d = clampTo (d, kMinDamping, kMaxDamping);
    if (! (d >= kMinDamping))
        d = kMaxDamping;
    // A true exponential: the cubic series of e^y turns negative for y below about -1.6
    // (a damping modulation near -1), and the model would then diverge.
    const double decay = std::exp (-T / d);

    double K[kSpringMassSprings];
    const SpringType* types[kSpringMassSprings];
    for (int j = 0; j < kSpringMassSprings; ++j)
    {
        double k = (double) settings.mStiffness * (double) settings.mSpringStiffness[j] * (double) (mod.mStiffness + 1.0f);
        if (! (k >= 0.0))
            k = 0.0;
        const double left = j == 0 ? kWallMass : (double) s.mMasses[j - 1];
        const double right = j == kSpringMassSprings - 1 ? kWallMass : (double) s.mMasses[j];
        const int type = settings.mSpringTypes[j];
        const double bound = rate * rate * std::fmin (left, right) * kStabilityFactor / (type == 0 ? 1.0 : kKneeSlope);
        const double u = std::fmin (k, bound) / bound;
        K[j] = (1.5 - 0.5 * u * u) * u * bound;
        types[j] = &kSpringTypes[type];
    }

    double inverseMass[kSpringMassMasses];
    for (int i = 0; i < kSpringMassMasses; ++i)
        inverseMass[i] = 1.0 / (double) s.mMasses[i];

    const float gain = (mod.mOutputGain + 1.0f) * settings.mOutGain;
    const float gainStep = (gain - s.mOutputGain) / (float) dsp::kBlockSamples;
    const int in = settings.mInputIndex;
    const int out = settings.mOutputIndex;
    const double inGain = (double) settings.mInGain;
    double* x = s.mPositions;
    double* v = s.mVelocities;

    for (int n = 0; n < dsp::kBlockSamples; ++n)
    {
        double e[kSpringMassSprings];
        e[0] = x[0] + types[0]->mRest;
        for (int j = 1; j < kSpringMassMasses; ++j)
            e[j] = (x[j] - x[j - 1]) + types[j]->mRest;
        e[kSpringMassMasses] = (kWallPosition - x[kSpringMassMasses - 1]) + types[kSpringMassMasses]->mRest;
        for (int j = 0; j < kSpringMassSprings; ++j)
            e[j] = limitExtension (e[j], *types[j]);

        double F[kSpringMassMasses];
        for (int i = 0; i < kSpringMassMasses; ++i)
            F[i] = K[i + 1] * e[i + 1] - K[i] * e[i];
        if (excitation != nullptr)
            F[in] += inGain * (double) excitation[n];

        for (int i = 0; i < kSpringMassMasses; ++i)
        {
            double velocity = (F[i] * inverseMass[i] * T + v[i]) * decay;
            if (std::fabs (velocity) < kVelocityFloor)
                velocity = 0.0;
            double position = x[i] + velocity * T;
            // A mass that reaches a wall stops there.
            if (position < 0.0 || position > kWallPosition)
            {
                position = position < 0.0 ? 0.0 : kWallPosition;
                velocity = 0.0;
            }
            v[i] = velocity;
            x[i] = position;
        }
        if (output != nullptr)
        {
            const float y = (float) ((x[out] - 1.0 - (double) out) * (double) (s.mOutputGain + (float) n * gainStep));
            output[n] = y > kOutputLimit ? kOutputLimit : (y < -kOutputLimit ? -kOutputLimit : y);
        }
    }
    s.mOutputGain = gain;

    // A NaN that came in (an excitation or a modulation) leaves the masses nowhere.
    if (guard::allSound (s.mPositions, kSpringMassMasses) && guard::allSound (s.mVelocities, kSpringMassMasses)
        && guard::allSound (s.mMasses, kSpringMassMasses) && guard::isSound (s.mOutputGain))
        return true;
    initSpringMassState (s);
    if (output != nullptr)
        std::memset (output, 0, sizeof (float) * dsp::kBlockSamples);
    return false;
}

} // namespace VELTRUM
