/*
 * Keeps a background thread that only waits until told to exit; construction starts it,
 * destruction stops it.
 */
#include "kernel/KernelEngineSeams.h"

#include "kernel/KernelGlobals.h"

namespace VELTRUM
{
StandInSampleServer::StandInSampleServer (KernelGlobals& globals) : mGlobals (globals)
{
    mThread.startThread (juce::Thread::Priority::normal);
}

StandInSampleServer::~StandInSampleServer()
{
    stopLoader();
}

void StandInSampleServer::stopLoader()
{
    mThread.signalThreadShouldExit();
    // Signalled after the exit flag is set; the other way round, the loop could sleep another 200
    // ms.
    mThread.mWake.signal();
    mThread.stopThread (1000);
}

bool StandInSampleServer::isLoaderRunning() const
{
    return mThread.isThreadRunning();
}

void StandInSampleServer::LoaderThread::run()
{
    while (! threadShouldExit())
        mWake.wait (200);
}

} // namespace VELTRUM
