// A scroll bar that repaints only when what it shows changes.
//
// The received-data display sets its scroll bars' range at every repaint,
// and a plain QScrollBar repaints whole at each change of range, even when
// its slider stays on the same pixels. The groove of some styles is drawn as
// fills as tall as the bar, which the raster engine hands to its thread pool:
// at a stream of lines that is most of what a repaint of the display costs.
#pragma once

#include <QRect>
#include <QScrollBar>

namespace tolvanrix::ui {

class QuietScrollBar : public QScrollBar {
  public:
    explicit QuietScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr)
        : QScrollBar(orientation, parent) {}

    // Changes of range, steps and value from beginChanges() to endChanges()
    // repaint the bar once at the end, and only when its slider moved by a
    // pixel or came to or left an end: setRange() alone moves the slider for
    // a moment until the value follows.
    void beginChanges();
    void endChanges();

  protected:
    void sliderChange(SliderChange change) override;

  private:
    struct Look {
        QRect slider;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look &other) const = default;
    };
    Look look() const;

    int depth_ = 0;
    bool changed_ = false;
    Look before_;
};

} // namespace tolvanrix::ui
