/*
 * Installs one process-wide handler for five crash signals, which writes the crashing thread's
 * prepared crash line and JUnit document through the registered logger, then restores the signal's
 * previous action and raises it again. setPaths copies both paths into fixed buffers beforehand,
 * so the handler needs no allocation. makeCurrent installs the handler once per process and
 * registers the logger, and release unregisters it only while it is still the registered one.
 * Result lines go through writeOutput under outputMutex. prepareThread gives each thread an
 * alternate stack, so a stack overflow still reaches the handler.
 */
#include "selftest/PluginTestsCrashLogger.h"

#include "selftest/PluginTests.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace
{
// Read by the signal handler without a lock; being atomic, a crash racing makeCurrent or release
// sees either a whole pointer or null.
std::atomic<PluginTestsCrashLogger*> currentLogger { nullptr };

constexpr int CRASH_SIGNALS[] = { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT };
constexpr int CRASH_SIGNAL_COUNT = (int) (sizeof (CRASH_SIGNALS) / sizeof (CRASH_SIGNALS[0]));
// Indexed in parallel with CRASH_SIGNALS and filled once by installCrashHandler; the handler
// restores entry i for signal CRASH_SIGNALS[i].
struct sigaction previousActions[CRASH_SIGNAL_COUNT];

// Its length is taken as sizeof minus 1, so the terminating zero is never written.
const char UNATTRIBUTED_LINE[] = "TEST CRASH   [unattributed]\n";

// Every call below is async-signal-safe.
bool writeAll (int fd, const char* bytes, size_t length) noexcept
{
    // write may take fewer bytes than asked, so the loop advances by what was written; EINTR
    // retries, and any other error gives up with false.
    while (length > 0)
    {
        const auto written = ::write (fd, bytes, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        length -= (size_t) written;
    }
    return true;
}

bool isOpenDescriptor (int fd) noexcept
{
    // F_GETFD only reads the descriptor flags; it fails (EBADF) on a closed descriptor.
    return ::fcntl (fd, F_GETFD) != -1;
}

/** Standard output, or standard error when standard output is closed; -1 when both are. */
int consoleDescriptor() noexcept
{
    if (isOpenDescriptor (STDOUT_FILENO))
        return STDOUT_FILENO;
    if (isOpenDescriptor (STDERR_FILENO))
        return STDERR_FILENO;
    return -1;
}

// flags picks the mode: O_APPEND for the log, O_TRUNC for the JUnit file. When open fails, nothing
// is written and nothing is reported; fsync pushes the record to disk before the process dies.
void writeToFile (const char* path, int flags, const char* bytes, size_t length) noexcept
{
    // Not waiting for a reader: a FIFO that nobody reads must not hang a crashing process.
    const auto fd = ::open (path, flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    writeAll (fd, bytes, length);
    ::fsync (fd);
    ::close (fd);
}

void crashSignalHandler (int signal, siginfo_t*, void*)
{
    // The calls below may change errno, and the interrupted code must find it unchanged if the
    // handler returns.
    const auto savedErrno = errno;

    if (auto* logger = currentLogger.load())
    {
        int expected = 0;
        // Only the first crash in the process, from any thread, moves 0 to 1 and writes a record;
        // later ones skip it but still restore and raise.
        if (logger->crashHandled.compare_exchange_strong (expected, 1))
            logger->writeCrashRecord();
    }

    // The previous action again, and the signal once more: it is blocked while this handler
    // runs and arrives as soon as the handler returns (a fault would also recur), so the
    // process ends as it would have without the self-test.
    for (int i = 0; i < CRASH_SIGNAL_COUNT; ++i)
        if (CRASH_SIGNALS[i] == signal)
        {
            // A copy, so previousActions keeps the recorded action.
            auto previous = previousActions[i];
            // Only the plain-handler form can be SIG_IGN; an ignored fault signal would return to
            // the faulting instruction and fault again.
            if (! (previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN)
                previous.sa_handler = SIG_DFL;   // an ignored crash would recur forever
            ::sigaction (signal, &previous, nullptr);
        }

    ::raise (signal);
    errno = savedErrno;
}

void installCrashHandler()
{
    // Once only: a second install would record this handler as the previous action, and the raise
    // would then come back here forever.
    static std::once_flag once;
    std::call_once (once, []
    {
        struct sigaction action {};
        action.sa_sigaction = crashSignalHandler;
        // SA_SIGINFO selects the three-argument sa_sigaction form; SA_ONSTACK runs the handler on
        // the thread's alternate stack, when it has one.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        // No extra signals are blocked; the delivered signal itself is blocked while the handler
        // runs, since SA_NODEFER is not set.
        sigemptyset (&action.sa_mask);

        for (int i = 0; i < CRASH_SIGNAL_COUNT; ++i)
            ::sigaction (CRASH_SIGNALS[i], &action, &previousActions[i]);
    });
}

/** A thread's alternate signal stack, taken down before the thread ends. */
class AlternateSignalStack
{
public:
    AlternateSignalStack()
    {
        // A thread that has one already (a sanitizer gives threads their own) keeps it.
        stack_t current {};
        // A stack without SS_DISABLE is already set up; installed stays false, so the destructor
        // leaves it in place.
        if (::sigaltstack (nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
            return;

        memory = std::make_unique<char[]> (SIZE);
        stack_t stack {};
        stack.ss_sp = memory.get();
        stack.ss_size = SIZE;
        stack.ss_flags = 0;
        // On failure installed stays false and the memory stays unused.
        installed = ::sigaltstack (&stack, nullptr) == 0;
    }

    ~AlternateSignalStack()
    {
        if (! installed)
            return;
        stack_t stack {};
        stack.ss_flags = SS_DISABLE;
        ::sigaltstack (&stack, nullptr);
    }

    AlternateSignalStack (const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator= (const AlternateSignalStack&) = delete;

private:
    static constexpr size_t SIZE = 64 * 1024;
    std::unique_ptr<char[]> memory;
    bool installed = false;
};
} // namespace

PluginTestsCrashLogger::PluginTestsCrashLogger()
{
    // Zeroed, so every logPath[0] and junitPath[0] check sees no path before setPaths.
    std::memset (junitPath, 0, sizeof (junitPath));
    std::memset (logPath, 0, sizeof (logPath));
}

PluginTestsCrashLogger::~PluginTestsCrashLogger()
{
    release();
}

bool PluginTestsCrashLogger::setPaths (const std::string& newJunitPath, const std::string& newLogPath)
{
    auto fits = true;
    const auto copy = [&fits] (char* target, const std::string& path)
    {
        // Cleared first, so a refused path leaves the buffer empty and an accepted one always ends
        // in a zero. For example, 4095 bytes fit with their terminator, while 4096 are refused.
        std::memset (target, 0, PATH_CAPACITY);
        // A cut path would name another file.
        if (path.size() >= (size_t) PATH_CAPACITY)
        {
            fits = false;
            return;
        }
        std::memcpy (target, path.data(), path.size());
    };

    copy (junitPath, newJunitPath);
    copy (logPath, newLogPath);
    return fits;
}

void PluginTestsCrashLogger::makeCurrent()
{
    installCrashHandler();
    // A later makeCurrent replaces the registration of whichever logger was current.
    currentLogger.store (this);
}

void PluginTestsCrashLogger::release()
{
    auto* expected = this;
    // Leaves a logger made current later registered.
    currentLogger.compare_exchange_strong (expected, nullptr);
}

PluginTestsCrashLogger* PluginTestsCrashLogger::getCurrent() noexcept
{
    return currentLogger.load();
}

void PluginTestsCrashLogger::writeOutput (const std::string& text)
{
    // Holding the lock for the whole write keeps lines from concurrent tests from interleaving;
    // the log is reopened in append mode on each call.
    const std::lock_guard<std::mutex> lock (outputMutex);

    if (logPath[0] != 0)
    {
        std::ofstream log (logPath, std::ios::binary | std::ios::app);
        if (log.is_open())
        {
            log.write (text.data(), (std::streamsize) text.size());
            log.flush();
            return;
        }
    }

    // When there is no console descriptor, or the write fails, the text goes to stdio's stdout
    // instead.
    if (const auto fd = consoleDescriptor(); fd >= 0 && writeAll (fd, text.data(), text.size()))
        return;

    std::fwrite (text.data(), 1, text.size(), stdout);
    std::fflush (stdout);
}

void PluginTestsCrashLogger::appendToLog (const char* bytes, int length) const noexcept
{
    if (logPath[0] == 0 || bytes == nullptr || length <= 0)
        return;
    writeToFile (logPath, O_APPEND, bytes, (size_t) length);
}

void PluginTestsCrashLogger::writeCrashRecord() const noexcept
{
    const auto& context = PluginTests::getThreadContext();
    // A running test with no prepared line counts as unattributed.
    const auto attributed = context.testRunning && context.crashLineLength > 0;

    const auto* line = attributed ? context.crashLine : UNATTRIBUTED_LINE;
    const auto lineLength = attributed ? (size_t) context.crashLineLength : sizeof (UNATTRIBUTED_LINE) - 1;

    // With a log path the line goes only to the log, even when that file cannot be opened.
    if (logPath[0] != 0)
        appendToLog (line, (int) lineLength);
    else if (const auto fd = consoleDescriptor(); fd >= 0)
        writeAll (fd, line, lineLength);

    // O_TRUNC replaces the whole JUnit file with the crashing test's one-test document.
    if (attributed && context.junitCrashDocumentLength > 0 && junitPath[0] != 0)
        writeToFile (junitPath, O_TRUNC, context.junitCrashDocument, (size_t) context.junitCrashDocumentLength);
}

void PluginTestsCrashLogger::prepareThread()
{
    // thread_local: built on the first call on each thread and destroyed at thread exit, which
    // disables the stack before its memory is freed.
    thread_local AlternateSignalStack stack;
    (void) stack;
}
