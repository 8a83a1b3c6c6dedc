#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

/** Per-channel sliding-window sums over a ring of the newest samples.

    Each channel keeps the newest windowSize samples and the running sum of those inside the
    current window. After resum (n) the window covers only the newest min (fill, n) samples and
    grows by one per push, without dropping any, until it spans windowSize samples; from then
    on every push drops the oldest.

    Samples that are not finite (infinities and NaN) are stored but never summed, so one bad
    sample cannot poison a sum; pushUnchecked leaves out that test for values known to be
    finite. Not synchronised: one thread at a time. push and pushUnchecked are O(1) amortised and
    never allocate; only configure and setWindowSize allocate.

    A sum kept by adding the newest sample and subtracting the oldest carries rounding residue
    of the size of the largest sum it held: after loud samples, a window of zeros would read a
    tiny sum for ever, and a window of far quieter samples would read the residue instead of
    their sum. So each channel counts the non-zero samples in its window, and a window without
    any sums to exactly 0 from the push that drops its last one; and the window sum is summed
    anew from its samples, exactly as resum does, every EXACT_SUM_WINDOWS window lengths of
    pushes and whenever it has fallen 100,000 times below the largest sum since it was last
    summed anew, so that the residue stays far below a ten-thousandth of the sum (amortised O(1)
    unless the level falls by 50 dB again and again within a window). */
class PluginRunningStatistics
{
public:
    /** The newest samples of one channel, oldest first; a full ring overwrites its oldest. */
    class Ring
    {
    public:
        void reset (int capacity);
        /** Keeps the newest min (size, capacity) samples in their order. Allocates. */
        void setCapacity (int capacity);

        int capacity() const noexcept { return (int) data.size(); }
        int size() const noexcept { return count; }
        /** Sample i counted from the oldest (0) to the newest (size - 1). */
        double fromOldest (int i) const noexcept { return data[(size_t) wrap (head + i)]; }
        double oldest() const noexcept { return data[(size_t) head]; }
        void append (double value) noexcept;
        bool isFull() const noexcept { return count == capacity(); }
        /** On a full ring: stores value in place of the oldest sample and returns that one. */
        double exchangeOldest (double value) noexcept
        {
            const auto oldest = data[(size_t) head];
            data[(size_t) head] = value;
            head = wrap (head + 1);
            return oldest;
        }

    private:
        int wrap (int i) const noexcept { const auto n = capacity(); return i >= n ? i - n : i; }

        std::vector<double> data;
        int head = 0;   // position of the oldest sample
        int count = 0;
    };

    struct Channel
    {
        Ring samples;
        /** Sum of the finite samples inside the current window. */
        double windowSum = 0;
        /** Sum of the finite samples pushed since configure, or since resum starting from
            the window sum then. */
        double totalSum = 0;
        /** Pushes since configure, or the argument of the last resum plus pushes since. */
        double count = 0;
        /** Pushes that may still widen the window before each push also drops the oldest. */
        int32_t freeSlots = 0;
        /** Pushes since windowSum was last summed from the samples. */
        int64_t pushesSinceExact = 0;
        /** The largest |windowSum| since then. */
        double largestSinceExact = 0;
        /** Finite samples other than 0 inside the window. */
        int32_t nonZeroCount = 0;

        /** Samples inside the current window: the newest windowLength() of the ring. */
        int windowLength() const noexcept;
    };

    /** Creates channelCount empty channels with windows of windowSize (1 or more) samples. */
    void configure (int windowSize, int channelCount);

    /** Changes every channel's window length to n (1 or more), keeping the newest samples;
        windowSum stays the sum over the samples still inside the window. */
    void setWindowSize (int n);

    /** Restarts every window over the newest min (fill, n) samples (n >= 0), recomputing
        windowSum exactly; totalSum starts again from it and count becomes n. */
    void resum (int n);

    /** Audio thread. The channel index must exist. */
    void push (double value, int channel) noexcept;
    /** Audio thread, for values known to be finite: no test of the values at all. */
    void pushUnchecked (double value, int channel) noexcept;

    /** Audio thread: pushUnchecked of the squares of count values taken every stride doubles,
        with the same sums as one push at a time. */
    void pushSquaresUnchecked (const double* values, size_t stride, size_t count, int channel) noexcept;

    int32_t windowSize = 0;
    std::vector<Channel> channels;

private:
    /** Sums the channel's window anew from its samples (not-finite ones skipped). */
    static void sumWindowExactly (Channel& channel) noexcept;
    /** After a push: a window without non-zero samples sums to 0; the window sum is summed anew
        when exactSumInterval pushes have passed or it fell too far below its largest value. */
    static void countPush (Channel& channel) noexcept;
    /** The window sum has fallen so far below the largest since it was exact that the rounding
        residue could show. */
    static bool residueCouldShow (double windowSum, double largest) noexcept
    {
        return std::abs (windowSum) < largest * 1.0e-5;
    }
    /** Pushes between two exact sums of a window. */
    static int64_t exactSumInterval (const Channel& channel) noexcept
    {
        return (int64_t) EXACT_SUM_WINDOWS * std::max (1, channel.samples.capacity());
    }
    static constexpr int EXACT_SUM_WINDOWS = 16;
};
