/*
 * Lets a scroll bar take several changes and repaint at most once for them. Calls of beginChanges
 * and endChanges nest through a depth count. While it is above zero, sliderChange only records
 * that something changed. At the outermost end the bar repaints only if its slider rectangle or
 * end state differs from the snapshot.
 */
#include "received_view_scroll_bar.h"

#include <QStyle>
#include <QStyleOptionSlider>

namespace tolvanrix::ui {

void QuietScrollBar::beginChanges() {
    if (depth_++ == 0) {
        changed_ = false;
        before_ = look();
    }
}

void QuietScrollBar::endChanges() {
    if (--depth_ > 0 || !changed_)
        return;
    if (look() != before_)
        update();
}

void QuietScrollBar::sliderChange(SliderChange change) {
    if (depth_ > 0) {
        changed_ = true;
        return;
    }
    // Outside a batch, a change takes QScrollBar's usual path.
    QScrollBar::sliderChange(change);
}

QuietScrollBar::Look QuietScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                    this),
            value() <= minimum(), value() >= maximum()};
}

} // namespace tolvanrix::ui
