// Switches the process to a locale with a decimal comma for the scope, so
// that a test can show that numbers are written and read in the C locale
// whatever the host has set. "scripts/deps --test" makes de_DE.UTF-8; when no
// such locale is installed, active() is false and the test should skip,
// loudly, since it cannot fail then.
#pragma once

#include <clocale>
#include <cstring>
#include <locale>
#include <stdexcept>
#include <string>

namespace krmtest
{
class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        const char* previous = std::setlocale (LC_ALL, nullptr);
        mSaved = previous != nullptr ? previous : "C";
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR" })
            if (std::setlocale (LC_NUMERIC, name) != nullptr)
            {
                mActive = std::strcmp (std::localeconv()->decimal_point, ",") == 0;
                if (mActive)
                {
                    // C++ streams of the host's locale too, where the library has it.
                    try { std::locale::global (std::locale (std::locale::classic(), name, std::locale::numeric)); }
                    catch (const std::runtime_error&) {}
                    return;
                }
            }
        restore();
    }
    ~ScopedCommaLocale() { restore(); }
    ScopedCommaLocale (const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator= (const ScopedCommaLocale&) = delete;

    bool active() const noexcept { return mActive; }

    static constexpr const char* kSkipReason = "No locale with a decimal comma is installed (run scripts/deps --test as root, "
                                               "or: localedef -i de_DE -f UTF-8 de_DE.UTF-8); the C-locale text cannot be checked";

private:
    void restore()
    {
        std::setlocale (LC_ALL, mSaved.c_str());
        std::locale::global (mOld);
    }

    std::string mSaved;
    std::locale mOld { std::locale::global (std::locale::classic()) };
    bool mActive = false;
};
} // namespace krmtest
