// When the received-data display repaints. After a quiet spell it repaints at
// once. Under a stream of lines it spaces its repaints by what they cost (on
// average): painting and getting the pixels to the screen, in time, waiting for
// the X server included, take at most 1/COST_SHARE_DIVISOR of the time, with
// repaints no closer than 2 ms, or a refresh of the screen when there is one,
// and no further apart than 40 ms (twenty-five a second, plenty for lines no
// one reads as they fly by; each repaint of a large window costs the program a
// round trip to the X server and a few hundred microseconds whatever it shows).
// A page or more of new lines since the last repaint is a flood, painted
// twenty-five times a second.
//
// Offscreen a repaint costs a few tens of microseconds, so a stream is shown
// within a few milliseconds; in a large window on X11 it costs a
// millisecond or more, and twenty-five repaints a second are what the eye
// gets anyway.
//
// A repaint that scrolls costs the X server a copy of every pixel it moves,
// twice (within its pixmap, then to the window), work this process never
// waits for: it is counted at MOVE_NS_PER_PIXEL, so a large window scrolls
// less often than a small one instead of handing the server more work.
// Without a window system (offscreen) nothing copies them.
#pragma once

#include <QtGlobal>
#include <algorithm>

namespace tolvanrix::ui {

class FramePacer {
  public:
    static constexpr qint64 MINIMUM_SPACING_NS = 2'000'000;
    static constexpr qint64 MAXIMUM_SPACING_NS = 40'000'000;
    static constexpr int COST_SHARE_DIVISOR = 15;
    static constexpr int COST_AVERAGE_WEIGHT = 4;
    static constexpr qint64 SLACK_NS = 4'000'000;
    static constexpr qint64 MOVE_NS_PER_PIXEL = 1;

    // Nanoseconds from `nowNs` to the next repaint; 0 or less: at once.
    // Lines that come within SLACK_NS of it (and of the last quarter of the
    // spacing) are shown at once: a stream read about as often as the
    // display repaints then shows what each read brought in the same
    // wake-up, not a timer's wake-up later, and its bytes wait for the read
    // alone, not for the read and then the repaint.
    qint64 wait(qint64 nowNs) const {
        if (lastNs_ < 0)
            return 0;
        const qint64 left = lastNs_ + spacingNs_ - nowNs;
        return left <= std::min(SLACK_NS, spacingNs_ / 4) ? 0 : left;
    }

    // A repaint is asked for at `nowNs`; it moves `movedPixels` already drawn.
    void repaint(qint64 nowNs, bool flood, qint64 movedPixels = 0) {
        lastNs_ = nowNs;
        const qint64 cost = averageCostNs_ + movedPixels * MOVE_NS_PER_PIXEL;
        spacingNs_ = flood ? MAXIMUM_SPACING_NS
                           : std::clamp(cost * COST_SHARE_DIVISOR, shortestNs_, MAXIMUM_SPACING_NS);
    }

    // The spacing of repaints now.
    qint64 spacingNs() const { return spacingNs_; }

    // On a screen, repaints closer than its refresh show nothing more.
    void setScreenRefreshNs(qint64 refreshNs) {
        shortestNs_ = std::clamp(refreshNs, MINIMUM_SPACING_NS, MAXIMUM_SPACING_NS);
    }

    // The window's last repaint took `costNs`, from the start of painting
    // until the pixels were handed to the window system. What spaces the
    // repaints is their running average, each new cost weighing
    // 1/COST_AVERAGE_WEIGHT, from nothing: one costly repaint among cheap ones
    // (the first, or the scroll bars taking in new lines once a second)
    // barely moves it, and repaints that cost more from now on move it
    // within a few.
    void costed(qint64 costNs) {
        // Rounded away from zero, so that steady costs are reached exactly.
        const qint64 change = costNs - averageCostNs_;
        const qint64 rounding = change > 0 ? COST_AVERAGE_WEIGHT - 1 : -(COST_AVERAGE_WEIGHT - 1);
        averageCostNs_ += (change + rounding) / COST_AVERAGE_WEIGHT;
    }

  private:
    qint64 shortestNs_ = MINIMUM_SPACING_NS;
    qint64 spacingNs_ = MINIMUM_SPACING_NS;
    qint64 averageCostNs_ = 0;
    qint64 lastNs_ = -1;
};

} // namespace tolvanrix::ui
