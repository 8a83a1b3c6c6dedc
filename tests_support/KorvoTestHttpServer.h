#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A small HTTP server on 127.0.0.1 for tests that fetch over the network: it answers every
    request with the answer it was given (or keeps the connection open without a word), records
    each request line, and counts connections. With SELF_SIGNED_TLS it speaks TLS with a
    certificate for "localhost" made when it starts and signed by itself, which no client that
    checks certificates accepts.

    One connection at a time, on its own thread; destroying the server closes everything. */
class KorvoTestHttpServer
{
public:
    enum class Security
    {
        PLAIN,
        SELF_SIGNED_TLS
    };

    struct Answer
    {
        int status = 200;
        std::string reason = "OK";
        /** Extra header lines, such as "Location: /elsewhere". */
        std::vector<std::string> headers;
        std::string body;
        /** Read the request, then send nothing until the server goes. */
        bool stall = false;
        /** Without a Content-Length: the body ends when the connection closes. */
        bool sendLength = true;
    };

    explicit KorvoTestHttpServer (Security security = Security::PLAIN);
    ~KorvoTestHttpServer();

    KorvoTestHttpServer (const KorvoTestHttpServer&) = delete;
    KorvoTestHttpServer& operator= (const KorvoTestHttpServer&) = delete;

    /** The answer to every request from now on (by default 404 with an empty body). */
    void setAnswer (Answer answer);

    int getPort() const noexcept { return port; }
    /** "http://127.0.0.1:<port>", or "https://localhost:<port>" with TLS. */
    std::string getOrigin() const;

    /** The first line of each request, in order ("GET /update/latest.json HTTP/1.1"). */
    std::vector<std::string> getRequestLines() const;
    /** Connections accepted (with TLS: handshakes begun, whether they completed or not). */
    int getConnectionCount() const;
    /** Waits until a request line has arrived; false after the time-out. */
    bool waitForRequest (int timeoutMs) const;

    /** A port on 127.0.0.1 that nothing listens on (it was bound and closed just now). */
    static int findClosedPort();

private:
    struct Tls;

    void serve();
    void handle (int connection);
    bool waitUntilStopped (int timeoutMs) const;

    const Security security;
    std::unique_ptr<Tls> tls;
    int listener = -1;
    int port = 0;
    int wakePipe[2] = { -1, -1 };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    Answer answer;
    std::vector<std::string> requestLines;
    int connections = 0;
    bool stopping = false;

    std::thread thread;
};
