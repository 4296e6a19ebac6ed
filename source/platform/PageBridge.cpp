/*
 * Runs a loopback HTTP server on its own thread that serves named assets to a page and relays
 * scripts to it. evaluate queues a script in unfetched. A GET to /vantrel/bridge/next moves the
 * oldest script into fetched under its id. A POST to /vantrel/bridge/answer takes that id back out
 * and posts its completion to the message thread. Every request gets 403 unless its Host header
 * names the bound address and its token parameter matches the random token. The mutex guards
 * nextId and both queues between the caller's thread and the server's threads, and alive tells
 * posted completions whether the bridge still exists.
 */
#include "PageBridge.h"

#include <juce_events/juce_events.h>

#include <httplib.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace vantrel::platform
{
namespace
{
// Four 32-bit draws from std::random_device, each written as eight zero-padded hex digits, give a
// 32-character token.
juce::String makeToken()
{
    std::random_device device;
    juce::String token;

    for (int i = 0; i < 4; ++i)
        token << juce::String::toHexString ((int) device()).paddedLeft ('0', 8);

    return token;
}

// Every byte is compared whatever the first mismatch, ORing the XORs together, so the time depends
// only on the length; differing lengths return false at once.
bool equalInConstantTime (const std::string& a, const juce::String& b)
{
    const auto expected = b.toStdString();

    if (a.size() != expected.size())
        return false;

    unsigned char difference = 0;

    for (size_t i = 0; i < a.size(); ++i)
        difference |= (unsigned char) (a[i] ^ expected[i]);

    return difference == 0;
}
} // namespace

struct PageBridge::Impl
{
    struct Script
    {
        juce::int64 id;
        juce::String text;
        Completion completion;
    };

    explicit Impl (AssetLookup lookup) : assets (std::move (lookup)), token (makeToken())
    {
        server.set_keep_alive_timeout (1);
        server.set_read_timeout (1, 0);
        server.set_write_timeout (1, 0);
        // Bodies above maxRequestBodyBytes (256 KiB) are refused by the server before takeAnswer
        // sees them.
        server.set_payload_max_length (maxRequestBodyBytes);

        // The listening thread waits in a poll that stop() wakes, not in accept(): a socket closed
        // under a blocked accept() is not woken, and its number may already serve another bridge.
        server.set_idle_interval (0, 50000);

        // This check runs before any route, so assets and bridge endpoints alike answer 403 to a
        // wrong Host or token.
        server.set_pre_routing_handler ([this] (const httplib::Request& request, httplib::Response& response) {
            if (request.get_header_value ("Host") != expectedHost
                || ! equalInConstantTime (request.get_param_value ("token"), token))
            {
                response.status = 403;
                return httplib::Server::HandlerResponse::Handled;
            }

            return httplib::Server::HandlerResponse::Unhandled;
        });

        // The pattern admits one path segment of letters, digits, underscore, dot and hyphen, so
        // no slash reaches the asset lookup.
        server.Get (R"(/vantrel/ui/([A-Za-z0-9_.-]+))", [this] (const httplib::Request& request, httplib::Response& response) {
            serveAsset (request.matches[1].str(), response);
        });

        server.Get ("/vantrel/bridge/next", [this] (const httplib::Request&, httplib::Response& response) {
            handOutNextScript (response);
        });

        server.Post ("/vantrel/bridge/answer", [this] (const httplib::Request& request, httplib::Response& response) {
            takeAnswer (request, response);
        });

        // A result of zero or less means binding failed; then no thread starts, expectedHost stays
        // empty and isRunning reports false.
        port = server.bind_to_any_port ("127.0.0.1");

        if (port > 0)
        {
            expectedHost = "127.0.0.1:" + std::to_string (port);
            // listening turns false only once listen_after_bind returns, which the wait below and
            // the destructor's loop both read.
            thread = std::thread ([this] {
                server.listen_after_bind();
                listening.store (false);
            });

            // A stop() that comes before the server runs is lost, and the thread would never end.
            for (int i = 0; i < 2000 && ! server.is_running() && listening.load(); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    ~Impl()
    {
        // Cleared first, so completions already posted to the message thread skip their call once
        // Impl is gone.
        alive->store (false);

        // stop() is repeated until the thread has left listen_after_bind, so a stop that lands
        // before the server loop starts is retried.
        while (thread.joinable() && listening.load())
        {
            server.stop();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        if (thread.joinable())
            thread.join();
    }

    void serveAsset (const std::string& name, httplib::Response& response)
    {
        // A missing lookup, an empty optional or null data all give 404.
        const auto asset = assets != nullptr ? assets (juce::String (name)) : std::nullopt;

        if (! asset.has_value() || asset->data == nullptr)
        {
            response.status = 404;
            return;
        }

        response.set_header ("Cache-Control", "no-store");
        response.set_content (asset->data, (size_t) asset->size, asset->mimeType);
    }

    void handOutNextScript (httplib::Response& response)
    {
        // A page of someone else's origin reads our answers too, once it holds the token.
        response.set_header ("Access-Control-Allow-Origin", "*");
        response.set_header ("Cache-Control", "no-store");

        const std::lock_guard<std::mutex> lock (mutex);

        if (unfetched.empty())
        {
            // 204 tells the page there is nothing to run yet.
            response.status = 204;
            return;
        }

        // The completion waits in fetched under its id for takeAnswer; the body is the id, a
        // newline, then the script, e.g. "7\nreturn 1".
        auto next = std::move (unfetched.front());
        unfetched.pop_front();
        fetched.emplace (next.id, std::move (next.completion));

        response.set_content (std::to_string (next.id) + "\n" + next.text.toStdString(), "text/plain; charset=utf-8");
    }

    void takeAnswer (const httplib::Request& request, httplib::Response& response)
    {
        response.set_header ("Access-Control-Allow-Origin", "*");

        // A missing or non-numeric id parses as 0, which no script gets because nextId starts at
        // 1, so that answer is ignored.
        const auto id = juce::String (request.get_param_value ("id")).getLargeIntValue();
        const auto outcome = request.get_param_value ("outcome");

        PageScriptResult result;
        // Any outcome besides "value" or "none", a missing one included, counts as failed; "none"
        // gives failed and hasValue both false, and only "value" carries the body.
        result.failed = outcome != "value" && outcome != "none";
        result.hasValue = outcome == "value";

        if (result.hasValue)
            result.value = juce::String::fromUTF8 (request.body.data(), (int) request.body.size());

        const std::lock_guard<std::mutex> lock (mutex);
        const auto found = fetched.find (id);

        // Unknown or already answered ids call nothing and leave the response at its default
        // status.
        if (found == fetched.end())
            return;

        // The page answers in the order it fetched; earlier scripts still unanswered were lost
        // with a page that went away, and waiting for them would hold up every later answer.
        auto completion = std::move (found->second);
        // The erase runs up to and including found: with ids 3, 4 and 5 fetched, an answer for 4
        // removes 3 and 4, and 3's completion is released uncalled.
        fetched.erase (fetched.begin(), std::next (found));

        // Posted under the lock, so results reach the message thread in the order of their scripts.
        if (completion != nullptr)
            juce::MessageManager::callAsync ([isAlive = alive, completion = std::move (completion), result] {
                if (isAlive->load())
                    completion (result);
            });
    }

    AssetLookup assets;
    const juce::String token;
    httplib::Server server;
    int port = -1;
    std::string expectedHost;
    std::thread thread;
    std::atomic<bool> listening { true };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    std::mutex mutex;
    // Ids only grow, so one id never names two scripts.
    juce::int64 nextId = 1;
    std::deque<Script> unfetched;
    std::map<juce::int64, Completion> fetched;
};

PageBridge::PageBridge (AssetLookup assets) : impl (std::make_unique<Impl> (std::move (assets))) {}

PageBridge::~PageBridge() = default;

bool PageBridge::isRunning() const noexcept { return impl->port > 0; }

int PageBridge::getPort() const noexcept { return impl->port; }

const juce::String& PageBridge::getToken() const noexcept { return impl->token; }

juce::String PageBridge::getOrigin() const { return "http://127.0.0.1:" + juce::String (impl->port); }

juce::String PageBridge::getAssetAddress (const juce::String& assetName) const
{
    return getOrigin() + "/vantrel/ui/" + assetName + "?token=" + impl->token;
}

void PageBridge::evaluate (const juce::String& script, Completion completion)
{
    // Its destructor runs at the end of the function, after the lock_guard's scope has closed.
    Completion dropped; // released outside the lock

    {
        const std::lock_guard<std::mutex> lock (impl->mutex);
        impl->unfetched.push_back ({ impl->nextId++, script, std::move (completion) });

        // With maxUnfetchedScripts at 4, a fifth waiting script pushes out the oldest, whose
        // completion is never called.
        if ((int) impl->unfetched.size() > maxUnfetchedScripts)
        {
            dropped = std::move (impl->unfetched.front().completion);
            impl->unfetched.pop_front();
        }
    }
}
} // namespace vantrel::platform
