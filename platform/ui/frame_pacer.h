// When the received-data display repaints. After a quiet spell it repaints
// at once. Under a stream of lines it spaces its repaints by what the last
// one cost: painting and getting the pixels to the screen (on X11 most of
// it, and growing with the window) take at most about a tenth of the time,
// with repaints no closer than 2 ms and no further apart than a frame (16 ms).
// A page or more of new lines since the last repaint is a flood, and a flood
// is painted once a frame.
//
// A repaint that scrolls costs the X server a copy of every pixel it moves,
// twice (within its pixmap, then to the window), work this thread never
// sees: it is counted at MOVE_NS_PER_PIXEL, so a large window scrolls less
// often than a small one instead of handing the server more work.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <ctime>

namespace tolvanrix::ui {

class FramePacer {
  public:
    static constexpr qint64 MINIMUM_SPACING_NS = 2'000'000;
    static constexpr qint64 MAXIMUM_SPACING_NS = 16'000'000;
    static constexpr int COST_SHARE_DIVISOR = 10;

    // Nanoseconds from `nowNs` to the next repaint; 0 or less: at once.
    qint64 wait(qint64 nowNs) const { return lastNs_ < 0 ? 0 : lastNs_ + spacingNs_ - nowNs; }

    static constexpr qint64 MOVE_NS_PER_PIXEL = 1;

    // A repaint is asked for at `nowNs`; it moves `movedPixels` already drawn.
    void repaint(qint64 nowNs, bool flood, qint64 movedPixels = 0) {
        lastNs_ = nowNs;
        const qint64 cost = costNs_ + movedPixels * MOVE_NS_PER_PIXEL;
        spacingNs_ = flood ? MAXIMUM_SPACING_NS
                           : std::clamp(cost * COST_SHARE_DIVISOR, MINIMUM_SPACING_NS,
                                        MAXIMUM_SPACING_NS);
    }

    // The window's last repaint took `costNs` of the thread's time.
    void costed(qint64 costNs) { costNs_ = costNs; }

    // CPU time of the calling thread, for costed().
    static qint64 threadCpuNs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

  private:
    qint64 spacingNs_ = MINIMUM_SPACING_NS;
    qint64 costNs_ = 0;
    qint64 lastNs_ = -1;
};

} // namespace tolvanrix::ui
