#include "io/PluginHttpGet.h"

#include "KorvoTestGL.h"
#include "KorvoMappedLibraries.h"
#include "KorvoTestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// Taken before main: every library the program is linked to is mapped by then, and no test has
// used the network yet.
const bool curlMappedAtStart = korvoLibraryIsMapped ("/libcurl");

PluginHttpGet::Request requestTo (const KorvoTestHttpServer& server, const char* path = "/feed")
{
    PluginHttpGet::Request request;
    request.address = server.getOrigin() + path;
    request.userAgent = "Korvo Testbench/1.2.3";
    return request;
}
} // namespace

TEST (PluginHttpGet, TheNetworkLibraryIsOpenedOnFirstUseNotAtStart)
{
    // Linked to the program, it and its own libraries cost every process start a third of it.
    EXPECT_FALSE (curlMappedAtStart);
    EXPECT_TRUE (PluginHttpGet::isAllowedAddress ("https://korvo-audio.example/"));
    EXPECT_TRUE (korvoLibraryIsMapped ("/libcurl"));
}

TEST (PluginHttpGet, OnlyHttpsOrLoopbackHttpAddressesAreAllowed)
{
    const struct { const char* address; bool allowed; } cases[] = {
        { "https://korvo-audio.example/downloads/tessaly-6.0.4.zip", true },
        { "https://korvo-audio.example:8443", true },
        { "HTTPS://korvo-audio.example/", true },
        { "http://127.0.0.1:8080/update/latest.json", true },
        { "http://localhost/x", true },
        { "http://LocalHost:1/x", true },
        { "http://korvo-audio.example/x", false },
        { "http://127.0.0.2/x", false },
        { "http://127.0.0.1.korvo-audio.example/x", false },
        { "http://[::1]/x", false },
        { "javascript:alert(1)", false },
        { "JavaScript://korvo-audio.example/%0aalert(1)", false },
        { "file:///etc/passwd", false },
        { "data:text/html,<script>alert(1)</script>", false },
        { "ftp://korvo-audio.example/x", false },
        { "//korvo-audio.example/x", false },
        { "/update/latest.json", false },
        { "korvo-audio.example", false },
        { "https://", false },
        { "", false },
        { "https://user:secret@korvo-audio.example/", false },
        { "https://korvo-audio.example@evil.example/", false },
        { "https://korvo-audio.example/a b", false },
        { " https://korvo-audio.example/", false },
        { "https://korvo-audio.example/\n", false },
        { "https://korvo-audio.example/\xc3\xa9", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        EXPECT_EQ (PluginHttpGet::isAllowedAddress (juce::String::fromUTF8 (c.address)), c.allowed);
    }
}

TEST (PluginHttpGet, GetsTheBodyWhateverTheStatusAndFollowsNoRedirect)
{
    KorvoTestHttpServer server;
    server.setAnswer ({ 302, "Found", { "Location: /elsewhere" }, "moved", false });

    const auto response = PluginHttpGet::get (requestTo (server));
    EXPECT_EQ (response.outcome, PluginHttpGet::Outcome::RECEIVED);
    EXPECT_EQ (response.statusCode, 302);
    EXPECT_EQ (response.body.toString(), "moved");
    EXPECT_EQ (server.getRequestLines(), std::vector<std::string> { "GET /feed HTTP/1.1" });
}

TEST (PluginHttpGet, BodyLargerThanTheLimitIsRefused)
{
    KorvoTestHttpServer server;
    auto request = requestTo (server);
    request.maxBytes = 1000;

    server.setAnswer ({ 200, "OK", {}, std::string (1000, 'x'), false });
    const auto atTheLimit = PluginHttpGet::get (request);
    EXPECT_EQ (atTheLimit.outcome, PluginHttpGet::Outcome::RECEIVED);
    EXPECT_EQ (atTheLimit.body.getSize(), 1000u);

    // Declared by its length, and sent without one (the server closes when done).
    server.setAnswer ({ 200, "OK", {}, std::string (1001, 'x'), false });
    EXPECT_EQ (PluginHttpGet::get (request).outcome, PluginHttpGet::Outcome::TOO_LARGE);
    KorvoTestHttpServer::Answer unannounced { 200, "OK", {}, std::string (100000, 'x'), false };
    unannounced.sendLength = false;
    server.setAnswer (unannounced);
    const auto streamed = PluginHttpGet::get (request);
    EXPECT_EQ (streamed.outcome, PluginHttpGet::Outcome::TOO_LARGE);
    EXPECT_EQ (streamed.body.getSize(), 0u);
}

TEST (PluginHttpGet, SilentServerEndsTheTransferAfterTheTimeOut)
{
    KorvoTestHttpServer server;
    server.setAnswer ({ 200, "OK", {}, {}, true });
    auto request = requestTo (server);
    request.connectTimeoutMs = 1000;

    const auto start = Clock::now();
    const auto response = PluginHttpGet::get (request);
    EXPECT_EQ (response.outcome, PluginHttpGet::Outcome::FAILED);
    EXPECT_GE (secondsSince (start), 0.9);
    EXPECT_LT (secondsSince (start), 3.0 * korvoTestTimeScale());
}

TEST (PluginHttpGet, StopRequestEndsAWaitingTransferAtOnce)
{
    KorvoTestHttpServer server;
    server.setAnswer ({ 200, "OK", {}, {}, true });

    std::atomic<bool> stop { false };
    auto request = requestTo (server);
    request.shouldStop = [&stop] { return stop.load(); };

    Clock::time_point stoppedAt;
    std::thread stopper ([&]
    {
        server.waitForRequest (5000 * korvoTestTimeScale());
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        stoppedAt = Clock::now();
        stop = true;
    });

    const auto response = PluginHttpGet::get (request);
    const auto afterStop = secondsSince (stoppedAt);
    stopper.join();
    EXPECT_EQ (response.outcome, PluginHttpGet::Outcome::STOPPED);
    EXPECT_LT (afterStop, 0.1 * korvoTestTimeScale());
}

TEST (PluginHttpGet, SelfSignedCertificateIsRefused)
{
    KorvoTestHttpServer server (KorvoTestHttpServer::Security::SELF_SIGNED_TLS);
    server.setAnswer ({ 200, "OK", {}, "secret", false });

    const auto response = PluginHttpGet::get (requestTo (server));
    EXPECT_EQ (response.outcome, PluginHttpGet::Outcome::FAILED);
    EXPECT_TRUE (response.error.containsIgnoreCase ("certificate")) << response.error;
    EXPECT_EQ (server.getConnectionCount(), 1);
    EXPECT_TRUE (server.getRequestLines().empty());
}
