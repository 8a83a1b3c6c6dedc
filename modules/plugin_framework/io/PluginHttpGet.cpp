#include "io/PluginHttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace
{
/** The longest wait for the network between two looks at the stop predicate. */
constexpr int WAIT_SLICE_MS = 20;
/** Fewer bytes a second than this, for as long as the connection time-out, end the transfer. */
constexpr long LOW_SPEED_BYTES_PER_SECOND = 100;

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

struct AddressParts
{
    juce::String scheme, host;
};

bool isLoopbackHost (const juce::String& host)
{
    return host == "127.0.0.1" || host.equalsIgnoreCase ("localhost");
}

/** The scheme and host of an address that may be fetched; false for any other. */
bool parseAllowedAddress (const juce::String& address, AddressParts& parts)
{
    if (address.isEmpty())
        return false;

    // Printable ASCII only: no spaces or control characters that a later reader could take
    // for the end of the address, and no look-alike letters in host names.
    for (auto character : address)
        if (character <= 0x20 || character >= 0x7F)
            return false;

    const std::unique_ptr<CURLU, decltype (&curl_url_cleanup)> url (curl_url(), curl_url_cleanup);
    if (url == nullptr || curl_url_set (url.get(), CURLUPART_URL, address.toRawUTF8(), 0) != CURLUE_OK)
        return false;

    const auto part = [&url] (CURLUPart which, juce::String& text)
    {
        char* value = nullptr;
        if (curl_url_get (url.get(), which, &value, 0) != CURLUE_OK || value == nullptr)
            return false;
        text = juce::String::fromUTF8 (value);
        curl_free (value);
        return true;
    };

    juce::String ignored;
    if (part (CURLUPART_USER, ignored) || part (CURLUPART_PASSWORD, ignored))
        return false;
    if (! part (CURLUPART_SCHEME, parts.scheme) || ! part (CURLUPART_HOST, parts.host) || parts.host.isEmpty())
        return false;

    parts.scheme = parts.scheme.toLowerCase();
    return parts.scheme == "https" || (parts.scheme == "http" && isLoopbackHost (parts.host));
}

struct Transfer
{
    const PluginHttpGet::Request& request;
    juce::MemoryBlock body;
    bool tooLarge = false;

    static size_t write (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        if (transfer.body.getSize() + bytes > transfer.request.maxBytes)
        {
            transfer.tooLarge = true;
            return 0;   // ends the transfer
        }
        transfer.body.append (data, bytes);
        return bytes;
    }
};

struct EasyHandle
{
    CURL* handle = curl_easy_init();
    ~EasyHandle() { if (handle != nullptr) curl_easy_cleanup (handle); }
};

struct MultiHandle
{
    CURLM* handle = curl_multi_init();
    CURL* added = nullptr;
    ~MultiHandle()
    {
        if (added != nullptr)
            curl_multi_remove_handle (handle, added);
        if (handle != nullptr)
            curl_multi_cleanup (handle);
    }
};

PluginHttpGet::Response failure (PluginHttpGet::Outcome outcome, const juce::String& error)
{
    PluginHttpGet::Response response;
    response.outcome = outcome;
    response.error = error;
    return response;
}
} // namespace

bool PluginHttpGet::isAllowedAddress (const juce::String& address)
{
    AddressParts parts;
    return parseAllowedAddress (address, parts);
}

PluginHttpGet::Response PluginHttpGet::get (const Request& request)
{
    AddressParts parts;
    if (! parseAllowedAddress (request.address, parts))
        return failure (Outcome::NOT_ALLOWED, "Only https:// addresses are fetched");

    initialiseCurl();
    Transfer transfer { request, {}, false };
    char errorText[CURL_ERROR_SIZE] = {};

    // The multi handle is declared after the easy handle, so it lets go of it first.
    EasyHandle easy;
    MultiHandle multi;
    if (easy.handle == nullptr || multi.handle == nullptr)
        return failure (Outcome::FAILED, "The network library could not start");

    const auto timeoutMs = std::max (1, request.connectTimeoutMs);
    auto* curl = easy.handle;
    bool configured = curl_easy_setopt (curl, CURLOPT_URL, request.address.toRawUTF8()) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_HTTPGET, 1L) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_SECOND) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, (long) ((timeoutMs + 999) / 1000)) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxBytes) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK
                   && curl_easy_setopt (curl, CURLOPT_USERAGENT, request.userAgent.toRawUTF8()) == CURLE_OK;

    // A local server is reached directly, whatever proxy the environment names.
    if (configured && isLoopbackHost (parts.host))
        configured = curl_easy_setopt (curl, CURLOPT_PROXY, "") == CURLE_OK;

    if (! configured || curl_multi_add_handle (multi.handle, curl) != CURLM_OK)
        return failure (Outcome::FAILED, "The request could not be set up");
    multi.added = curl;

    for (;;)
    {
        if (request.shouldStop != nullptr && request.shouldStop())
            return failure (Outcome::STOPPED, "Stopped");

        int running = 0;
        if (const auto code = curl_multi_perform (multi.handle, &running); code != CURLM_OK)
            return failure (Outcome::FAILED, curl_multi_strerror (code));

        if (running == 0)
            break;

        if (const auto code = curl_multi_poll (multi.handle, nullptr, 0, WAIT_SLICE_MS, nullptr); code != CURLM_OK)
            return failure (Outcome::FAILED, curl_multi_strerror (code));
    }

    CURLcode result = CURLE_RECV_ERROR;
    int queued = 0;
    while (auto* message = curl_multi_info_read (multi.handle, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;

    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return failure (Outcome::TOO_LARGE, "The answer is larger than " + juce::String ((juce::int64) request.maxBytes) + " bytes");

    if (result != CURLE_OK)
        return failure (Outcome::FAILED, errorText[0] != 0 ? juce::String::fromUTF8 (errorText) : juce::String (curl_easy_strerror (result)));

    Response response;
    response.outcome = Outcome::RECEIVED;
    long status = 0;
    if (curl_easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        response.statusCode = (int) status;
    response.body = std::move (transfer.body);
    return response;
}
