// What a test hears of the log: every line logged while a capture lives.
#pragma once

#include <juce_core/juce_core.h>

namespace krmtest
{
// Collects what is logged while it lives (from any thread); the logger it
// replaced is set again at the end.
class LogCapture final : public juce::Logger
{
public:
    LogCapture() : mPrevious (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override { juce::Logger::setCurrentLogger (mPrevious); }
    juce::String text() const
    {
        const juce::ScopedLock sl (mLock);
        return mText;
    }

private:
    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock sl (mLock);
        mText << message << "\n";
    }
    juce::Logger* mPrevious;
    juce::CriticalSection mLock;
    juce::String mText;
};

} // namespace krmtest
