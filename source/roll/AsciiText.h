#pragma once

// Text tests and case folding that the catalogue choice runs over thousands of paths and names,
// done on the UTF-8 bytes without building strings. They give JUCE's results only for plain ASCII
// under a locale whose ASCII letters fold as usual; callers check both and otherwise use JUCE.

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <string>
#include <string_view>

#if defined(__GLIBC__)
 #include <langinfo.h>
#endif

namespace asciitext
{
// The string's UTF-8 bytes (a juce::String holds no NUL, so strlen finds its end, and faster than
// getNumBytesAsUTF8, which steps through the characters).
inline std::string_view bytesOf (const juce::String& text) noexcept { return { text.toRawUTF8() }; }

inline bool isPlain (std::string_view bytes) noexcept
{
    for (const auto c : bytes)
        if ((unsigned char) c >= 0x80)
            return false;

    return true;
}

// The name of the LC_CTYPE locale that this thread's case functions follow: the thread's own
// (uselocale), else the process's (setlocale). Null when it cannot be told.
inline const char* currentCtypeLocaleName() noexcept
{
   #if defined(__GLIBC__)
    return nl_langinfo (_NL_LOCALE_NAME (LC_CTYPE));
   #else
    return std::setlocale (LC_CTYPE, nullptr);
   #endif
}

// Whether the C library folds the ASCII letters as ASCII does: not under a Turkish or Azerbaijani
// locale, where I and i fold to the dotless and dotted forms (JUCE's case functions use towlower
// and towupper, which follow the thread's locale, which the host may have set). Asked again only
// when that locale's name changes: the question costs more than most of the tests that depend on
// it. The name is compared, not the pointer to it: the C library may hand out one address for the
// names of different locales one after the other.
inline bool foldsPlainly() noexcept
{
    constexpr size_t nameCapacity = 64;
    thread_local char checkedLocale[nameCapacity] = {}; // empty: ask
    thread_local bool plain = true;

    const char* current = currentCtypeLocaleName();

    if (checkedLocale[0] == 0 || current == nullptr || std::strcmp (current, checkedLocale) != 0)
    {
        plain = towlower ((wint_t) 'I') == (wint_t) 'i' && towupper ((wint_t) 'i') == (wint_t) 'I';

        // A name too long to keep is asked about every time.
        if (current != nullptr && std::strlen (current) < nameCapacity)
            std::strcpy (checkedLocale, current);
        else
            checkedLocale[0] = 0;
    }

    return plain;
}

// The position of the last '/' or '\\', or npos.
inline size_t lastSeparator (std::string_view path) noexcept
{
    for (size_t i = path.size(); i > 0; --i)
        if (path[i - 1] == '/' || path[i - 1] == '\\')
            return i - 1;

    return std::string_view::npos;
}

inline char lower (char c) noexcept { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; }

inline void appendLower (std::string& destination, std::string_view bytes)
{
    const auto start = destination.size();
    destination.resize (start + bytes.size());
    auto* out = destination.data() + start;

    for (size_t i = 0; i < bytes.size(); ++i)
        out[i] = lower (bytes[i]);
}

inline bool startsWithIgnoringCase (std::string_view text, std::string_view start) noexcept
{
    if (start.size() > text.size())
        return false;

    for (size_t i = 0; i < start.size(); ++i)
        if (lower (text[i]) != lower (start[i]))
            return false;

    return true;
}

inline bool endsWithIgnoringCase (std::string_view text, std::string_view end) noexcept
{
    return end.size() <= text.size() && startsWithIgnoringCase (text.substr (text.size() - end.size()), end);
}

// Whether the lower-case needle (no upper-case letters in it) occurs in the text, ignoring case.
inline bool containsLowerIgnoringCase (std::string_view text, std::string_view lowerNeedle) noexcept
{
    if (lowerNeedle.empty())
        return true;

    for (size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i)
    {
        size_t k = 0;

        while (k < lowerNeedle.size() && lower (text[i + k]) == lowerNeedle[k])
            ++k;

        if (k == lowerNeedle.size())
            return true;
    }

    return false;
}
} // namespace asciitext
