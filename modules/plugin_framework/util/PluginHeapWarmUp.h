#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

/** Touches a block of the heap on a thread of its own at start-up, so that the buffers the window's
    first frame makes find their pages in place.

    Software OpenGL zeroes every texture and framebuffer it makes, and the first frame makes some
    dozens of megabytes of them: memory the process never touched, each page of which the kernel
    maps on its first write, one fault at a time. Under virtualisation a fault costs microseconds,
    so zeroing a window's size of fresh memory took 6-8 ms, and the faults added up to more than a
    hundred milliseconds on the way to the first frame. Touched meanwhile on a core that would
    otherwise wait, and handed back to the heap, the pages serve those buffers at the speed of
    memory. A block's pages are mapped in one call where the kernel offers it
    (MADV_POPULATE_WRITE), by a write to each otherwise. It waits to be started (start): touching
    pages while other threads load libraries holds up their mapping of them.

    For the pages to be reused, the heap is set up first (prepareHeap): one arena for every thread
    (the OpenGL thread and the program's own draw from the pages the warm-up touched), blocks up to
    the largest mapping threshold taken from the heap rather than mapped afresh, and freed memory
    kept rather than returned to the system. For a program of its own only, before it makes its
    threads: never in a plug-in, whose host owns the process's heap. Elsewhere than on Linux with
    the GNU C library it does nothing. */
class PluginHeapWarmUp
{
public:
    /** Sets up the heap as above (once); the bytes are touched once started. */
    explicit PluginHeapWarmUp (size_t bytes);
    /** Stops the touching (between blocks) and joins the thread. */
    ~PluginHeapWarmUp();

    /** Lets the thread touch its bytes. Any thread. */
    void start();

    /** True once the thread has touched its bytes and handed them back (or stopped). */
    bool isFinished() const noexcept { return finished.load(); }
    /** The bytes touched. */
    size_t getTouchedBytes() const noexcept { return touched.load(); }

    /** The heap set up for reuse; true where it could be (Linux with the GNU C library). */
    static bool prepareHeap();

    /** Maps the whole pages of a block that is about to be written, in one call where the kernel
        offers it (MADV_POPULATE_WRITE): a block of megabytes fresh from the system otherwise takes
        a fault per page as it is filled (a start reading a large settings file). Only the pages
        wholly inside the block: those it shares at either end may belong to memory whose mapping
        is not the caller's to ask about. False where nothing was mapped (the kernel does not
        offer it, no whole page, elsewhere than on Linux). Any thread. */
    static bool mapPages (void* block, size_t bytes) noexcept;

    /** What the program's start touches: about what the first frame's buffers and the program's
        own images take at the default size (64 MB left the last of them fresh). */
    static constexpr size_t START_BYTES = (size_t) 96 << 20;

private:
    void run (size_t bytes);

    std::mutex lock;
    std::condition_variable started;
    bool startDue = false;
    std::atomic<bool> stopping { false }, finished { false };
    std::atomic<size_t> touched { 0 };
    std::thread thread;
};
