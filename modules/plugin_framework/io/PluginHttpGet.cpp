/*
 * Fetches one small resource by HTTP GET through libcurl, which is loaded at run time and reached
 * only through a table of function pointers. An address must be printable ASCII, then pass
 * libcurl's own URL parser with no user name or password, a non-empty host, and the https scheme
 * (or http to a loopback host). get configures an easy handle with time and size limits, adds it
 * to a multi handle, and drives it in a loop of perform, a short poll and a look at the caller's
 * stop predicate. A write callback gathers the body and refuses bytes past the limit, and the
 * result is read from the multi handle's done message.
 */
#include "io/PluginHttpGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <type_traits>

namespace
{
/** The longest wait for the network between two looks at the stop predicate. */
constexpr int WAIT_SLICE_MS = 20;
/** Fewer bytes a second than this, for as long as the connection time-out, end the transfer. */
constexpr long LOW_SPEED_BYTES_PER_SECOND = 100;

/** libcurl, opened on first use: linked to the program, it and the libraries it needs (TLS,
    Kerberos, LDAP, SSH, ...) would be mapped and relocated at every start of every process,
    about a third of the start-up, although most runs never touch the network. Opened once and
    kept for the life of the process; its functions are called through the pointers below. */
struct Curl
{
    // Each member is typed from libcurl's own declaration, so the casts in open give every pointer
    // its exact signature; all stay null until open finds their symbols.
    decltype (&::curl_global_init) global_init = nullptr;
    decltype (&::curl_url) url = nullptr;
    decltype (&::curl_url_cleanup) url_cleanup = nullptr;
    decltype (&::curl_url_set) url_set = nullptr;
    decltype (&::curl_url_get) url_get = nullptr;
    decltype (&::curl_free) free = nullptr;
    decltype (&::curl_easy_init) easy_init = nullptr;
    decltype (&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype (&::curl_easy_setopt) easy_setopt = nullptr;
    decltype (&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype (&::curl_easy_strerror) easy_strerror = nullptr;
    decltype (&::curl_multi_init) multi_init = nullptr;
    decltype (&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype (&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype (&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype (&::curl_multi_perform) multi_perform = nullptr;
    decltype (&::curl_multi_poll) multi_poll = nullptr;
    decltype (&::curl_multi_info_read) multi_info_read = nullptr;
    decltype (&::curl_multi_strerror) multi_strerror = nullptr;

    /** The library, initialised; null when it cannot be opened or lacks a function we call. */
    static const Curl* get()
    {
        // A function-local static: open runs once, on the first call from any thread, and a
        // failure is kept as null, so later calls neither retry the load nor repeat global_init.
        static const Curl* const instance = open();
        return instance;
    }

private:
    static const Curl* open()
    {
       #if JUCE_WINDOWS
        // any_of tries these names in order and stops at the first that opens.
        const char* const names[] = { "libcurl.dll", "libcurl-x64.dll" };
       #elif JUCE_MAC
        const char* const names[] = { "libcurl.4.dylib", "libcurl.dylib" };
       #else
        const char* const names[] = { "libcurl.so.4", "libcurl.so" };
       #endif

        // Never closed: a transfer may still run on another thread while the process ends.
        auto* library = new juce::DynamicLibrary();
        if (! std::any_of (std::begin (names), std::end (names), [library] (const char* name) { return library->open (name); }))
        {
            delete library;
            return nullptr;
        }

        // On success this object, like the library, is kept until the process ends.
        auto* curl = new Curl();
        bool complete = true;
        // find casts the untyped symbol to the member's own pointer type and folds every miss into
        // complete, so all nineteen lookups run and one check follows.
        const auto find = [&] (auto& function, const char* name)
        {
            function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (library->getFunction (name));
            complete = complete && function != nullptr;
        };
        find (curl->global_init, "curl_global_init");
        find (curl->url, "curl_url");
        find (curl->url_cleanup, "curl_url_cleanup");
        find (curl->url_set, "curl_url_set");
        find (curl->url_get, "curl_url_get");
        find (curl->free, "curl_free");
        find (curl->easy_init, "curl_easy_init");
        find (curl->easy_cleanup, "curl_easy_cleanup");
        find (curl->easy_setopt, "curl_easy_setopt");
        find (curl->easy_getinfo, "curl_easy_getinfo");
        find (curl->easy_strerror, "curl_easy_strerror");
        find (curl->multi_init, "curl_multi_init");
        find (curl->multi_cleanup, "curl_multi_cleanup");
        find (curl->multi_add_handle, "curl_multi_add_handle");
        find (curl->multi_remove_handle, "curl_multi_remove_handle");
        find (curl->multi_perform, "curl_multi_perform");
        find (curl->multi_poll, "curl_multi_poll");
        find (curl->multi_info_read, "curl_multi_info_read");
        find (curl->multi_strerror, "curl_multi_strerror");

        // global_init is called only when every pointer was found; on a miss or a failing init
        // both allocations are freed and null is returned.
        if (! complete || curl->global_init (CURL_GLOBAL_DEFAULT) != CURLE_OK)
        {
            delete curl;
            delete library;
            return nullptr;
        }
        return curl;
    }
};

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

    // Without the library no address can be checked, so none is allowed.
    const auto* curl = Curl::get();
    if (curl == nullptr)
        return false;

    // unique_ptr hands the parsed URL to url_cleanup on every return below.
    const std::unique_ptr<CURLU, decltype (curl->url_cleanup)> url (curl->url(), curl->url_cleanup);
    if (url == nullptr || curl->url_set (url.get(), CURLUPART_URL, address.toRawUTF8(), 0) != CURLUE_OK)
        return false;

    // Copies one component into text and frees libcurl's copy; false when libcurl reports the
    // component absent, which lets the checks below tell presence from absence.
    const auto part = [&url, curl] (CURLUPart which, juce::String& text)
    {
        char* value = nullptr;
        if (curl->url_get (url.get(), which, &value, 0) != CURLUE_OK || value == nullptr)
            return false;
        text = juce::String::fromUTF8 (value);
        curl->free (value);
        return true;
    };

    juce::String ignored;
    // A present user or password component refuses the address, whatever the scheme.
    if (part (CURLUPART_USER, ignored) || part (CURLUPART_PASSWORD, ignored))
        return false;
    if (! part (CURLUPART_SCHEME, parts.scheme) || ! part (CURLUPART_HOST, parts.host) || parts.host.isEmpty())
        return false;

    parts.scheme = parts.scheme.toLowerCase();
    return parts.scheme == "https" || (parts.scheme == "http" && isLoopbackHost (parts.host));
}

// The state of one get; write is installed as the write callback, and user is this Transfer, given
// as the write data.
struct Transfer
{
    const PluginHttpGet::Request& request;
    juce::MemoryBlock body;
    bool tooLarge = false;

    static size_t write (char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*> (user);
        const auto bytes = size * count;
        // Example: with maxBytes 1048576, a body of 1048000 bytes and a chunk of 1000, 1049000
        // exceeds the limit, so the flag is set and nothing is appended; a body of exactly
        // maxBytes is kept.
        if (transfer.body.getSize() + bytes > transfer.request.maxBytes)
        {
            transfer.tooLarge = true;
            return 0;   // ends the transfer
        }
        transfer.body.append (data, bytes);
        return bytes;
    }
};

// easy_init runs when the struct is built and may give null, which get checks; cleanup runs only
// on a real handle.
struct EasyHandle
{
    const Curl& curl;
    CURL* handle = curl.easy_init();
    ~EasyHandle() { if (handle != nullptr) curl.easy_cleanup (handle); }
};

// added is set only after a successful add, so the destructor removes just a handle that was
// attached, before cleaning up the multi handle.
struct MultiHandle
{
    const Curl& curl;
    CURLM* handle = curl.multi_init();
    CURL* added = nullptr;
    ~MultiHandle()
    {
        if (added != nullptr)
            curl.multi_remove_handle (handle, added);
        if (handle != nullptr)
            curl.multi_cleanup (handle);
    }
};

// Only outcome and error are set; statusCode stays 0 and the body empty.
PluginHttpGet::Response failure (PluginHttpGet::Outcome outcome, const juce::String& error)
{
    PluginHttpGet::Response response;
    response.outcome = outcome;
    response.error = error;
    return response;
}
} // namespace

// Runs the same checks as get, so once the library loads, get answers NOT_ALLOWED exactly for the
// addresses this rejects.
bool PluginHttpGet::isAllowedAddress (const juce::String& address)
{
    AddressParts parts;
    return parseAllowedAddress (address, parts);
}

PluginHttpGet::Response PluginHttpGet::get (const Request& request)
{
    // Loaded before the address check, so a missing library reports FAILED rather than
    // NOT_ALLOWED.
    const auto* library = Curl::get();
    if (library == nullptr)
        return failure (Outcome::FAILED, "The network library (libcurl) could not be loaded");
    const auto& lib = *library;

    AddressParts parts;
    if (! parseAllowedAddress (request.address, parts))
        return failure (Outcome::NOT_ALLOWED, "Only https:// addresses are fetched");

    // errorText is zeroed so that an empty first byte later means libcurl wrote no message into
    // it.
    Transfer transfer { request, {}, false };
    char errorText[CURL_ERROR_SIZE] = {};

    // The multi handle is declared after the easy handle, so it lets go of it first.
    EasyHandle easy { lib };
    MultiHandle multi { lib };
    if (easy.handle == nullptr || multi.handle == nullptr)
        return failure (Outcome::FAILED, "The network library could not start");

    // Example: a connectTimeoutMs of 0 or less becomes 1 ms; the low-speed span is rounded up to
    // whole seconds, so 3000 ms gives 3 s and 1500 ms gives 2 s.
    const auto timeoutMs = std::max (1, request.connectTimeoutMs);
    auto* curl = easy.handle;
    // The && chain stops at the first option libcurl refuses; MAXFILESIZE lets libcurl refuse a
    // body whose announced size is already too large, before any of it arrives.
    bool configured = lib.easy_setopt (curl, CURLOPT_URL, request.address.toRawUTF8()) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_HTTPGET, 1L) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_CONNECTTIMEOUT_MS, (long) timeoutMs) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_SECOND) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_LOW_SPEED_TIME, (long) ((timeoutMs + 999) / 1000)) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxBytes) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK
                   && lib.easy_setopt (curl, CURLOPT_USERAGENT, request.userAgent.toRawUTF8()) == CURLE_OK;

    // A local server is reached directly, whatever proxy the environment names.
    if (configured && isLoopbackHost (parts.host))
        configured = lib.easy_setopt (curl, CURLOPT_PROXY, "") == CURLE_OK;

    if (! configured || lib.multi_add_handle (multi.handle, curl) != CURLM_OK)
        return failure (Outcome::FAILED, "The request could not be set up");
    // Recorded only after the add succeeded, so MultiHandle detaches it on every later return.
    multi.added = curl;

    // Each pass checks the stop predicate, advances the transfer, then waits at most
    // WAIT_SLICE_MS, so a stop is noticed within about one slice plus one perform.
    for (;;)
    {
        if (request.shouldStop != nullptr && request.shouldStop())
            return failure (Outcome::STOPPED, "Stopped");

        int running = 0;
        if (const auto code = lib.multi_perform (multi.handle, &running); code != CURLM_OK)
            return failure (Outcome::FAILED, lib.multi_strerror (code));

        // Zero means the transfer ended, with success or failure; which one is read from the
        // message queue below.
        if (running == 0)
            break;

        if (const auto code = lib.multi_poll (multi.handle, nullptr, 0, WAIT_SLICE_MS, nullptr); code != CURLM_OK)
            return failure (Outcome::FAILED, lib.multi_strerror (code));
    }

    // A finished transfer with no done message for this handle counts as failed.
    CURLcode result = CURLE_RECV_ERROR;
    int queued = 0;
    while (auto* message = lib.multi_info_read (multi.handle, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
            result = message->data.result;

    // Checked before the result code: the write callback's refusal ends the transfer with an error
    // of its own, and libcurl's check of the announced size gives FILESIZE_EXCEEDED; both report
    // TOO_LARGE.
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        return failure (Outcome::TOO_LARGE, "The answer is larger than " + juce::String ((juce::int64) request.maxBytes) + " bytes");

    // Prefers libcurl's detailed message and falls back to the generic text for the code.
    if (result != CURLE_OK)
        return failure (Outcome::FAILED, errorText[0] != 0 ? juce::String::fromUTF8 (errorText) : juce::String (lib.easy_strerror (result)));

    Response response;
    response.outcome = Outcome::RECEIVED;
    long status = 0;
    // Any status, such as 404, is still RECEIVED; statusCode stays 0 if it cannot be read.
    if (lib.easy_getinfo (curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
        response.statusCode = (int) status;
    // Moved out, since the Transfer ends with this call.
    response.body = std::move (transfer.body);
    return response;
}
