/*
 * Tests the loopback HTTP bridge through which a web page fetches the scripts queued by evaluate
 * and posts back their results, with an httplib client playing the page. Each bridge serves assets
 * from a lookup function and checks its own token and the Host header on every request. Scripts
 * are handed out one per fetch of /vantrel/bridge/next as "id\nscript", and answers posted to
 * /vantrel/bridge/answer reach the completions on the message thread. The tests cover access
 * rules, the body limit, ordering, lost answers, trimming of the unfetched queue and teardown.
 */
#include "TestSupport.h"
#include "platform/PageBridge.h"

#include <httplib.h>

using vantrel::platform::PageBridge;
using vantrel::platform::PageScriptResult;
using vantrel::test::pumpMessages;
using vantrel::test::pumpUntil;

namespace
{
const char pageText[] = "<html>page</html>";

// This is the asset lookup handed to the bridge. Only index.html exists, and the empty optional
// for any other name surfaces as a 404.
std::optional<PageBridge::Asset> testAssets (const juce::String& name)
{
    if (name == "index.html")
        return PageBridge::Asset { pageText, (int) sizeof (pageText) - 1, "text/html" };

    return std::nullopt;
}

// The page's side of the bridge, as the page's script plays it.
struct PageClient
{
    explicit PageClient (const PageBridge& b) : bridge (b), client ("127.0.0.1", b.getPort()) {}

    // The token is joined with "?" or "&", depending on whether the path already carries a query.
    std::string withToken (const std::string& path) const
    {
        return path + (path.find ('?') == std::string::npos ? "?" : "&") + "token=" + bridge.getToken().toStdString();
    }

    // id and script, or id 0 when nothing is waiting.
    std::pair<std::string, std::string> fetchNext()
    {
        // A null response means the request failed. Any status other than 200, such as the 204 of
        // an empty queue or a 403, is also reported as id "0".
        auto response = client.Get (withToken ("/vantrel/bridge/next").c_str());
        if (response == nullptr || response->status != 200)
            return { "0", {} };

        // The body is split at its first newline only, so the script itself may contain newlines.
        const auto split = response->body.find ('\n');
        return { response->body.substr (0, split), response->body.substr (split + 1) };
    }

    int answer (const std::string& id, const std::string& outcome, const std::string& body)
    {
        // The id and outcome travel in the query string, and the result travels as the plain-text
        // body.
        auto response = client.Post (withToken ("/vantrel/bridge/answer?id=" + id + "&outcome=" + outcome).c_str(),
                                     body, "text/plain");
        // −1 stands for no response at all.
        return response != nullptr ? response->status : -1;
    }

    const PageBridge& bridge;
    httplib::Client client;
};

struct Recorder
{
    // Each completion logs "name:failed", "name:none" or "name:value", so one string array records
    // both the order and the outcome of every delivery.
    PageBridge::Completion make (const juce::String& name)
    {
        return [this, name] (const PageScriptResult& r) {
            calls.add (name + (r.failed ? ":failed" : r.hasValue ? ":" + r.value : ":none"));
        };
    }

    juce::StringArray calls;
};
} // namespace

TEST (PageBridge, ServesThePageOnlyToRequestsWithTokenAndLoopbackHost)
{
    PageBridge bridge (testAssets);
    ASSERT_TRUE (bridge.isRunning());
    EXPECT_EQ (bridge.getToken().length(), 32);
    EXPECT_EQ (bridge.getAssetAddress ("index.html"),
               "http://127.0.0.1:" + juce::String (bridge.getPort()) + "/vantrel/ui/index.html?token=" + bridge.getToken());

    PageClient page (bridge);
    const auto host = "127.0.0.1:" + std::to_string (bridge.getPort());

    struct Case
    {
        std::string path;
        httplib::Headers headers;
        int status;
    };

    const Case cases[] = {
        { page.withToken ("/vantrel/ui/index.html"), {}, 200 },
        { "/vantrel/ui/index.html", {}, 403 },
        { "/vantrel/ui/index.html?token=0123", {}, 403 },
        { "/vantrel/ui/index.html?token=" + std::string (32, '0'), {}, 403 },
        { page.withToken ("/vantrel/ui/index.html"), { { "Host", "localhost:" + std::to_string (bridge.getPort()) } }, 403 },
        { page.withToken ("/vantrel/ui/index.html"), { { "Host", "evil.example" } }, 403 },
        { page.withToken ("/vantrel/ui/index.html"), { { "Host", host + "0" } }, 403 },
        { page.withToken ("/vantrel/ui/missing.js"), {}, 404 },
        { page.withToken ("/vantrel/ui/../../etc/passwd"), {}, 404 },
        { page.withToken ("/etc/passwd"), {}, 404 },
        { page.withToken ("/vantrel/bridge/next"), {}, 204 },
    };

    for (const auto& c : cases)
    {
        // Rows with no headers rely on httplib's default Host, which is the client's address and
        // port.
        auto response = page.client.Get (c.path.c_str(), c.headers);
        ASSERT_NE (response, nullptr) << c.path;
        EXPECT_EQ (response->status, c.status) << c.path;

        if (c.status == 200)
            EXPECT_EQ (response->body, pageText);
    }

    // Bridge endpoints want the token too.
    auto next = page.client.Get ("/vantrel/bridge/next");
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->status, 403);
}

// An answer one byte over maxRequestBodyBytes is refused with 413 and never reaches the
// completion. The script stays open for a later answer.
TEST (PageBridge, RefusesOversizedBodies)
{
    PageBridge bridge (testAssets);
    PageClient page (bridge);
    Recorder recorder;

    bridge.evaluate ("script", recorder.make ("a"));
    const auto [id, script] = page.fetchNext();
    ASSERT_EQ (script, "script");

    EXPECT_EQ (page.answer (id, "value", std::string (PageBridge::maxRequestBodyBytes + 1, 'x')), 413);
    // The messages are pumped so that a result wrongly let through would have had time to arrive.
    pumpMessages (100);
    EXPECT_TRUE (recorder.calls.isEmpty());

    // The same script may still be answered within the limit.
    EXPECT_EQ (page.answer (id, "value", std::string (1000, 'y')), 200);
    ASSERT_TRUE (pumpUntil ([&] { return recorder.calls.size() == 1; }));
    EXPECT_EQ (recorder.calls[0], "a:" + juce::String::repeatedString ("y", 1000));
}

// Answers posted from the test's thread reach the completions in the order the scripts were
// queued, on the message thread. An "error" outcome reads as failed, and the UTF-8 bytes of the
// body arrive as the matching characters.
TEST (PageBridge, DeliversResultsInOrderOnTheMessageThread)
{
    PageBridge bridge (testAssets);
    PageClient page (bridge);
    Recorder recorder;
    bool onMessageThread = true;

    bridge.evaluate ("one", recorder.make ("1"));
    bridge.evaluate ("two", recorder.make ("2"));
    bridge.evaluate ("three", [&] (const PageScriptResult& r) {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        recorder.calls.add (juce::String ("3:") + r.value);
    });

    for (const auto* expected : { "one", "two", "three" })
    {
        const auto [id, script] = page.fetchNext();
        ASSERT_EQ (script, expected);
        // Only the middle script is answered with an error outcome.
        const auto outcome = script == "one" ? "value" : script == "two" ? "error" : "value";
        EXPECT_EQ (page.answer (id, outcome, script == "three" ? "{\"cmds\":[]} \xc3\xa9" : "r"), 200);
    }

    // Once all three scripts are fetched, the queue reports id "0".
    EXPECT_EQ (page.fetchNext().first, "0");
    ASSERT_TRUE (pumpUntil ([&] { return recorder.calls.size() == 3; }));
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), juce::String::fromUTF8 ("1:r|2:failed|3:{\"cmds\":[]} \xc3\xa9"));
    EXPECT_TRUE (onMessageThread);

    // A script that returns nothing.
    bridge.evaluate ("four", recorder.make ("4"));
    const auto [id, script] = page.fetchNext();
    // The "none" outcome with an empty body gives a result with no value and no failure.
    page.answer (id, "none", "");
    ASSERT_TRUE (pumpUntil ([&] { return recorder.calls.size() == 4; }));
    EXPECT_EQ (recorder.calls[3], "4:none");
}

// Both scripts are fetched, but the answer to "one" comes only after "two" has been answered. That
// late answer, like the unknown id 12345, still gets 200 but reaches no completion.
TEST (PageBridge, LostAndStaleAnswersDoNotHoldUpLaterOnes)
{
    PageBridge bridge (testAssets);
    PageClient page (bridge);
    Recorder recorder;

    bridge.evaluate ("one", recorder.make ("1"));
    bridge.evaluate ("two", recorder.make ("2"));
    const auto first = page.fetchNext();
    const auto second = page.fetchNext();

    // The page that fetched "one" went away; "two" is answered by the next one.
    EXPECT_EQ (page.answer (second.first, "value", "b"), 200);
    EXPECT_EQ (page.answer (first.first, "value", "a"), 200);
    EXPECT_EQ (page.answer ("12345", "value", "x"), 200);
    pumpMessages (200);
    EXPECT_EQ (recorder.calls.joinIntoString ("|"), "2:b");
}

// Six scripts are queued, the limit plus two, and only s3 to s6 come out. So the limit here is
// four, and the oldest unfetched scripts are the ones dropped.
TEST (PageBridge, KeepsOnlyTheNewestUnfetchedScripts)
{
    PageBridge bridge (testAssets);
    PageClient page (bridge);
    Recorder recorder;

    for (int i = 1; i <= PageBridge::maxUnfetchedScripts + 2; ++i)
        bridge.evaluate ("s" + juce::String (i), recorder.make (juce::String (i)));

    juce::StringArray fetched;

    // Fetching repeats until the bridge reports id "0".
    for (auto next = page.fetchNext(); next.first != "0"; next = page.fetchNext())
        fetched.add (next.second);

    EXPECT_EQ (fetched.joinIntoString (","), "s3,s4,s5,s6");
}

// The answer to "one" is accepted before the bridge is destroyed, yet pumping afterwards must call
// neither completion.
TEST (PageBridge, NothingIsDeliveredOnceTheBridgeIsGone)
{
    Recorder recorder;

    {
        PageBridge bridge (testAssets);
        PageClient page (bridge);
        bridge.evaluate ("one", recorder.make ("1"));
        bridge.evaluate ("two", recorder.make ("2"));
        const auto [id, script] = page.fetchNext();
        // Answered, and the result is on its way to the message thread, when the window closes.
        EXPECT_EQ (page.answer (id, "value", "late"), 200);
    }

    pumpMessages (200);
    EXPECT_TRUE (recorder.calls.isEmpty());
}

// Bridge a's server refuses bridge b's token, so a token opens only its own bridge.
TEST (PageBridge, EachBridgeHasItsOwnPortAndToken)
{
    PageBridge a (testAssets), b (testAssets);
    EXPECT_NE (a.getPort(), b.getPort());
    EXPECT_NE (a.getToken(), b.getToken());

    PageClient page (a);
    auto response = page.client.Get (("/vantrel/ui/index.html?token=" + b.getToken().toStdString()).c_str());
    ASSERT_NE (response, nullptr);
    EXPECT_EQ (response->status, 403);
}
