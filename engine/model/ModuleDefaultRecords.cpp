#include "engine/model/ModuleDefaultRecords.h"

#include "engine/model/DefaultRecords.h"
#include "engine/model/ModuleTypes.h"

#include <initializer_list>

namespace VELTRUM
{
namespace
{
void writeWords (int16_t* b, int from, std::initializer_list<int> words) noexcept
{
    int k = from;
    for (int w : words)
        b[k++] = (int16_t) w;
}
} // namespace

int16_t* initLfoModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleLfo, instance, level, 19, -1);
    // head; feedback info, rate, shape, width, then sync midi on .. wave out 3
    writeWords (b, 4, { 0, 0, 0, 0, 8128, 2, 8128, 0, 0, 0, 0, 0, 0, 0, 0 });
    return b;
}

int16_t* initRingModModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleRingMod, instance, level, 18, -1);
    // head; dry wet, out gain, hfo freq, hfo amount, dc offset, depth, rate,
    // freq env decay time, env amount, oversample on, output gain
    writeWords (b, 4, { 0, 0, 0, 8128, 16256, 0, 0, 0, 8128, 8128, 0, 0, 0, 12288 });
    return b;
}

int16_t* initProgInputsModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleProgInputs, instance, level, 8, -1);
    writeWords (b, 4, { 0, 0, 0, 2 }); // process order, after touch, bend, bend range
    return b;
}

int16_t* initFakeSourceModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleFakeSource, instance, level, 7, -1);
    writeWords (b, 4, { 0, 0, 0 });
    return b;
}

int16_t* initFakeDestinationModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleFakeDestination, instance, level, 7, -1);
    writeWords (b, 4, { 0, 0, 0 });
    return b;
}

int16_t* initCvModulatorModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleCVModulator, instance, level, 10, -1);
    writeWords (b, 4, { 0, 0, 0, 8128, 8128, 8128 }); // gain, dc_offset, am_offset
    return b;
}

int16_t* initKarplusStrongModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleKarplusStrong, instance, level, 11, -1);
    writeWords (b, 4, { 0, 0, 0, 8128, 0, 8128, 1 }); // damping, noiseAmount, frequency, poles
    return b;
}

void initSpringMassModuleRecord (int16_t* b, int instance, int level) noexcept
{
    writeModuleBlockHeader (b, kModuleSpringMass, instance, level, 32, -1);
    // head; inputindex 0, outputindex 4, then gmass .. nonlinearity and the five masses
    writeWords (b, 4, { 0, 0, 0, 0, 4 });
    for (int k = 9; k < 20; ++k)
        b[k] = 8128;
    for (int s = 0; s < 6; ++s)
    {
        b[20 + 2 * s] = 8128; // SpringStruct stiffness
        b[21 + 2 * s] = 0;    // SpringStruct springType
    }
}

} // namespace VELTRUM
