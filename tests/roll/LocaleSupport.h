#pragma once

// Locales for the tests of case folding: whether one is installed, and the process's LC_CTYPE set
// for the length of a test.

#include <clocale>
#include <locale.h>
#include <string>

namespace vantrel::test
{
// Its I folds to a dotless i. scripts/install-deps.sh builds it.
constexpr const char* turkishLocale = "tr_TR.UTF-8";

inline bool hasLocale (const char* name)
{
    const auto locale = newlocale (LC_CTYPE_MASK, name, (locale_t) 0);

    if (locale == (locale_t) 0)
        return false;

    freelocale (locale);
    return true;
}

// Sets the process's LC_CTYPE and puts the one before it back at the end.
struct ScopedProcessLocale
{
    ScopedProcessLocale() : saved (std::setlocale (LC_CTYPE, nullptr)) {}
    ~ScopedProcessLocale() { std::setlocale (LC_CTYPE, saved.c_str()); }

    bool set (const char* name) { return std::setlocale (LC_CTYPE, name) != nullptr; }

    const std::string saved;
};
} // namespace vantrel::test
