/*
 * A local HTTP or HTTPS server for tests that listens on a port the system picks on 127.0.0.1. The
 * constructor opens the listener and a wake pipe, then starts one thread, serve(), that accepts
 * connections one at a time. For each connection, handle() reads the request head, records its
 * first line and replies with a copy of the current Answer, taking the mutex it shares with
 * setAnswer and the getters. The destructor sets stopping, wakes that thread through the condition
 * variable and the pipe, and joins it. Because connections are served one after another, a stalled
 * answer holds up every later client until the server is destroyed.
 */
#include "KorvoTestHttpServer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace
{
constexpr int READ_TIMEOUT_SECONDS = 5;
constexpr size_t MAX_REQUEST_HEAD_BYTES = 64 * 1024;

int openListener (int& port)
{
    const int socketFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        throw std::runtime_error ("no socket");

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 makes the kernel choose a free port, and getsockname below reads the chosen port
    // back.
    address.sin_port = 0;
    socklen_t size = sizeof (address);
    if (::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (socketFd, 16) != 0
        || ::getsockname (socketFd, reinterpret_cast<sockaddr*> (&address), &size) != 0)
    {
        ::close (socketFd);
        throw std::runtime_error ("cannot listen on 127.0.0.1");
    }
    port = ntohs (address.sin_port);
    return socketFd;
}
} // namespace

/** A TLS context with a fresh key and a certificate for "localhost" signed by that same key. */
struct KorvoTestHttpServer::Tls
{
    Tls()
    {
        key = EVP_EC_gen ("P-256");
        certificate = X509_new();
        context = SSL_CTX_new (TLS_server_method());
        if (key == nullptr || certificate == nullptr || context == nullptr)
            throw std::runtime_error ("OpenSSL could not start");

        // The version field counts from zero, so 2 means an X.509 v3 certificate.
        X509_set_version (certificate, 2);
        ASN1_INTEGER_set (X509_get_serialNumber (certificate), 1);
        // The certificate is valid from an hour ago until a day from now, which tolerates some
        // clock skew between client and server.
        X509_gmtime_adj (X509_getm_notBefore (certificate), -3600);
        X509_gmtime_adj (X509_getm_notAfter (certificate), 24 * 3600);
        X509_set_pubkey (certificate, key);
        auto* name = X509_get_subject_name (certificate);
        X509_NAME_add_entry_by_txt (name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*> ("localhost"), -1, -1, 0);
        // Issuer and subject are the same name and the certificate is signed by its own key, so a
        // client only accepts it if told to trust it explicitly.
        X509_set_issuer_name (certificate, name);
        if (X509_sign (certificate, key, EVP_sha256()) == 0
            || SSL_CTX_use_certificate (context, certificate) != 1
            || SSL_CTX_use_PrivateKey (context, key) != 1)
            throw std::runtime_error ("no self-signed certificate");
    }

    ~Tls()
    {
        SSL_CTX_free (context);
        X509_free (certificate);
        EVP_PKEY_free (key);
    }

    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    SSL_CTX* context = nullptr;
};

KorvoTestHttpServer::KorvoTestHttpServer (Security securityToUse) : security (securityToUse)
{
    if (security == Security::SELF_SIGNED_TLS)
        tls = std::make_unique<Tls>();

    // Until setAnswer is called, every request gets a 404.
    answer.status = 404;
    answer.reason = "Not Found";
    listener = openListener (port);
    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("no pipe");
    // The thread starts last, once the listener, pipe and TLS context it uses all exist.
    thread = std::thread ([this] { serve(); });
}

KorvoTestHttpServer::~KorvoTestHttpServer()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Set under the lock so that the predicates in waitForRequest and waitUntilStopped see it
        // consistently.
        stopping = true;
    }
    // This wakes a handle() stalled in waitUntilStopped; the pipe byte then wakes serve() from
    // poll.
    changed.notify_all();
    [[maybe_unused]] const auto written = ::write (wakePipe[1], "x", 1);
    thread.join();
    ::close (listener);
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
}

void KorvoTestHttpServer::setAnswer (Answer newAnswer)
{
    const std::lock_guard<std::mutex> guard (lock);
    answer = std::move (newAnswer);
}

std::string KorvoTestHttpServer::getOrigin() const
{
    // TLS origins use "localhost" so the host name matches the certificate's common name.
    return (security == Security::PLAIN ? "http://127.0.0.1:" : "https://localhost:") + std::to_string (port);
}

std::vector<std::string> KorvoTestHttpServer::getRequestLines() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return requestLines;
}

int KorvoTestHttpServer::getConnectionCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return connections;
}

bool KorvoTestHttpServer::waitForRequest (int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate is true once any request has ever been recorded, not only new ones, so a
    // second call returns at once.
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return ! requestLines.empty(); });
}

bool KorvoTestHttpServer::waitUntilStopped (int timeoutMs) const
{
    std::unique_lock<std::mutex> guard (lock);
    return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return stopping; });
}

// Binds a port and closes it again, giving a loopback port with nothing listening on it.
int KorvoTestHttpServer::findClosedPort()
{
    int closedPort = 0;
    ::close (openListener (closedPort));
    return closedPort;
}

void KorvoTestHttpServer::serve()
{
    // A client that hangs up early must not end the test process.
    sigset_t pipeSignal;
    sigemptyset (&pipeSignal);
    sigaddset (&pipeSignal, SIGPIPE);
    // Only this thread is affected. The plain send path already uses MSG_NOSIGNAL, but SSL_write
    // does not.
    pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

    for (;;)
    {
        pollfd fds[2] = { { listener, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (fds, 2, -1) < 0 && errno != EINTR)
            return;
        // The wake pipe is checked before the listener, so shutdown wins even when a connection is
        // waiting.
        if ((fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;

        const int connection = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;

        // The timeout bounds each receive call, so a silent client cannot hold the only serving
        // thread indefinitely.
        const timeval timeout { READ_TIMEOUT_SECONDS, 0 };
        ::setsockopt (connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
        {
            const std::lock_guard<std::mutex> guard (lock);
            ++connections;
        }
        handle (connection);
        ::close (connection);
    }
}

void KorvoTestHttpServer::handle (int connection)
{
    SSL* ssl = nullptr;
    if (tls != nullptr)
    {
        ssl = SSL_new (tls->context);
        SSL_set_fd (ssl, connection);
        if (SSL_accept (ssl) != 1)
        {
            // Clears the failed handshake from the error queue so that later OpenSSL calls on this
            // thread do not see a stale error.
            ERR_clear_error();
            SSL_free (ssl);
            return;
        }
    }

    const auto receive = [&] (char* data, int size)
    {
        return ssl != nullptr ? SSL_read (ssl, data, size) : (int) ::recv (connection, data, (size_t) size, 0);
    };
    const auto sendAll = [&] (const std::string& text)
    {
        // Loops over partial writes and gives up silently on the first error.
        for (size_t sent = 0; sent < text.size();)
        {
            const auto size = (int) (text.size() - sent);
            const int done = ssl != nullptr ? SSL_write (ssl, text.data() + sent, size)
                                            : (int) ::send (connection, text.data() + sent, (size_t) size, MSG_NOSIGNAL);
            if (done <= 0)
                return;
            sent += (size_t) done;
        }
    };

    std::string head;
    char buffer[4096];
    // Reading stops at the blank line, at end of stream, on error or timeout, or once at least 64
    // KiB has arrived. The last read can overshoot the cap by up to 4095 bytes.
    while (head.find ("\r\n\r\n") == std::string::npos && head.size() < MAX_REQUEST_HEAD_BYTES)
    {
        const int received = receive (buffer, (int) sizeof (buffer));
        if (received <= 0)
            break;
        head.append (buffer, (size_t) received);
    }

    Answer reply;
    // A request line is only recorded if a CRLF arrived. The Answer is copied under the lock so
    // that a concurrent setAnswer cannot tear it.
    if (const auto lineEnd = head.find ("\r\n"); lineEnd != std::string::npos)
    {
        const std::lock_guard<std::mutex> guard (lock);
        requestLines.push_back (head.substr (0, lineEnd));
        reply = answer;
    }
    changed.notify_all();

    // A stalled reply keeps the connection open without answering until the destructor sets
    // stopping, or for at most one day.
    if (reply.stall)
        waitUntilStopped (24 * 3600 * 1000);
    else if (head.find ("\r\n\r\n") != std::string::npos)
    {
        // With Connection: close and no Content-Length, the client has to read the body until the
        // connection closes. The extra headers are added as given, each followed by a CRLF.
        std::string text = "HTTP/1.1 " + std::to_string (reply.status) + " " + reply.reason + "\r\nConnection: close\r\n";
        if (reply.sendLength)
            text += "Content-Length: " + std::to_string (reply.body.size()) + "\r\n";
        for (const auto& header : reply.headers)
            text += header + "\r\n";
        sendAll (text + "\r\n" + reply.body);
    }

    if (ssl != nullptr)
    {
        // Sends the TLS close_notify before the caller closes the socket.
        SSL_shutdown (ssl);
        SSL_free (ssl);
    }
}
