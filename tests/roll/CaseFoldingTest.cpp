// The keys and names folded on their bytes give JUCE's own folding under whatever locale the
// calling thread follows: its own (uselocale) or the process's (setlocale), as the host may set
// either. Under a Turkish locale JUCE folds I to a dotless i, so the byte path must stand aside.

#include "LocaleSupport.h"
#include "TestSupport.h"
#include "roll/AsciiText.h"
#include "roll/RollHistory.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace vantrel::test;

juce::PluginDescription imager()
{
    juce::PluginDescription d;
    d.name = "Imager";
    d.fileOrIdentifier = "/opt/vst3/IMAGER.vst3";
    d.manufacturerName = "Iris Labs";
    return d;
}

// The keys as JUCE folds them on this thread, and whether they are plain ASCII.
void expectJucesKeys (bool plainAscii, const char* where)
{
    const auto d = imager();
    const auto historyKey = (d.fileOrIdentifier + "|" + d.name).toLowerCase();
    const auto makerKey = d.manufacturerName.toLowerCase();

    EXPECT_EQ (historyKey == "/opt/vst3/imager.vst3|imager", plainAscii) << where;
    EXPECT_EQ (asciitext::foldsPlainly(), plainAscii) << where;
    EXPECT_EQ (makeRollHistoryKey (d), historyKey) << where;
    EXPECT_EQ (makeMakerKey (d), makerKey) << where;
}
} // namespace

// The process's locale changes under one thread, from one that folds plainly through C to the
// Turkish one, without a key made in between: the C library may give the last name the first
// one's address.
TEST (CaseFolding, FollowsTheProcesssLocale)
{
    if (! hasLocale (turkishLocale))
        GTEST_SKIP() << turkishLocale << " is not installed (scripts/install-deps.sh builds it)";

    ScopedProcessLocale locale;

    for (const auto* plain : { "C.UTF-8", "C" })
    {
        ASSERT_TRUE (locale.set (plain)) << plain;
        expectJucesKeys (true, plain);

        ASSERT_TRUE (locale.set ("C"));
        ASSERT_TRUE (locale.set (turkishLocale));
        expectJucesKeys (false, turkishLocale);

        ASSERT_TRUE (locale.set ("C"));
        ASSERT_TRUE (locale.set (plain)) << plain;
        expectJucesKeys (true, plain);
    }
}

// One thread takes the Turkish locale for itself while the process's stays plain: that thread's
// keys follow it, and another thread's keys do not.
TEST (CaseFolding, FollowsTheThreadsOwnLocale)
{
    if (! hasLocale (turkishLocale))
        GTEST_SKIP() << turkishLocale << " is not installed (scripts/install-deps.sh builds it)";

    ScopedProcessLocale locale;
    ASSERT_TRUE (locale.set ("C.UTF-8"));
    expectJucesKeys (true, "the process's locale on this thread");

    std::thread worker ([]
    {
        expectJucesKeys (true, "the process's locale on another thread");

        const auto own = newlocale (LC_CTYPE_MASK, turkishLocale, (locale_t) 0);
        ASSERT_NE (own, (locale_t) 0);
        const auto before = uselocale (own);
        expectJucesKeys (false, "the thread's own locale");

        std::thread other ([] { expectJucesKeys (true, "a third thread meanwhile"); });
        other.join();

        uselocale (before);
        expectJucesKeys (true, "the process's locale again");
        freelocale (own);
    });
    worker.join();

    expectJucesKeys (true, "this thread after the other");
}
