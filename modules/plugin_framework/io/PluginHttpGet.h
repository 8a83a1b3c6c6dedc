#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

/** One HTTP GET of a small resource, on libcurl (opened when first needed).

    Only HTTPS is fetched, with the server's certificate and host name checked against the
    system's certificate authorities; plain HTTP is allowed to the loopback host alone
    (127.0.0.1 or localhost: local test servers). Redirects are not followed, the body is
    refused once it grows past the given limit, and no proxy is used for the loopback host.

    The transfer waits for the network in slices of a few milliseconds and asks the caller's
    stop predicate between them, so a stop request ends it promptly, never by killing a thread.
    Blocking; any thread but the message thread. Nothing throws. */
struct PluginHttpGet
{
    struct Request
    {
        juce::String address;
        /** The time allowed for the connection; the same span without data ends the transfer. */
        int connectTimeoutMs = 3000;
        /** The largest body taken; a larger one ends the transfer as TOO_LARGE. */
        size_t maxBytes = 1024 * 1024;
        juce::String userAgent;
        /** Asked every few milliseconds; true ends the transfer as STOPPED. May be empty. */
        std::function<bool()> shouldStop;
    };

    enum class Outcome
    {
        RECEIVED,      // a complete answer arrived (whatever its status code)
        NOT_ALLOWED,   // the address is not one that may be fetched; nothing was sent
        FAILED,        // no connection, a refused certificate, a time-out, a broken transfer
        TOO_LARGE,     // the body grew past maxBytes
        STOPPED        // the stop predicate asked for the end
    };

    struct Response
    {
        Outcome outcome = Outcome::FAILED;
        int statusCode = 0;
        juce::MemoryBlock body;     // only with RECEIVED
        juce::String error;         // why, for a log; empty with RECEIVED
    };

    static Response get (const Request& request);

    /** True for an absolute https:// address with a host, or an http:// address whose host is
        127.0.0.1 or localhost; never with a user name or password, spaces or control
        characters. Any other address (javascript:, file:, data:, a relative one) is false. */
    static bool isAllowedAddress (const juce::String& address);
};
