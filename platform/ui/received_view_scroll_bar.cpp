#include "received_view_scroll_bar.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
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
    QScrollBar::sliderChange(change);
}

QuietScrollBar::Look QuietScrollBar::look() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                    this),
            value() <= minimum(), value() >= maximum()};
}

// QScrollBar's own painting, band by band. The style is told what the
// pointer is over or holds down, as QScrollBar would tell it.
void QuietScrollBar::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    if (isSliderDown()) {
        option.activeSubControls = QStyle::SC_ScrollBarSlider;
        option.state |= QStyle::State_Sunken;
    } else if (underMouse()) {
        option.activeSubControls = style()->hitTestComplexControl(
            QStyle::CC_ScrollBar, &option, mapFromGlobal(QCursor::pos()), this);
        // An arrow or the groove held down under the pointer.
        if (QApplication::mouseButtons() & Qt::LeftButton)
            option.state |= QStyle::State_Sunken;
    }
    // Each band is drawn on an image of its own: the style sets clips of its
    // own, so a clip of ours would not keep it within the band.
    const QRect area = event->rect();
    const qreal ratio = devicePixelRatioF();
    for (int top = area.top(); top <= area.bottom(); top += BAND_ROWS) {
        const QRect band = area & QRect(area.left(), top, area.width(), BAND_ROWS);
        if (band_.size() != band.size() * ratio) {
            band_ = QImage(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            band_.setDevicePixelRatio(ratio);
        }
        band_.fill(Qt::transparent);
        QPainter bandPainter(&band_);
        bandPainter.translate(-band.topLeft());
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &bandPainter, this);
        bandPainter.end();
        painter.drawImage(band.topLeft(), band_);
    }
}

} // namespace tolvanrix::ui
