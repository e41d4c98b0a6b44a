/*
 * Gives a screen reader the received-data display as a read-only, multi-line text made of its
 * newest rows as shown. A factory registered with Qt matches the view by class name and wraps it
 * in an accessible object. Each text query rebuilds that text from the lines held at the moment of
 * the call, so offsets from one call refer to the rows as they stood then and may point elsewhere
 * once more lines arrive.
 */
#include "received_view_accessible.h"

#include <QAccessibleWidget>

#include "received_view.h"

namespace tolvanrix::ui {

namespace {

// A screen reader reads a page, not the whole scrollback.
constexpr int LINES_READ = 50;

class ReceivedViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit ReceivedViewAccessible(ReceivedView *view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this)
                                                  : QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        return state;
    }

    // The newest lines as shown (with the time and text columns when on),
    // oldest first.
    QString contents() const {
        auto view = static_cast<ReceivedView *>(widget());
        QStringList lines;
        // With 120 lines held, the loop reads indexes 70 to 119; with fewer than LINES_READ lines
        // held, it starts at 0 and reads them all.
        for (int i = std::max(0, view->lineCount() - LINES_READ); i < view->lineCount(); ++i)
            lines << QString::fromUtf8(view->shownLine(i));
        return lines.join('\n');
    }

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? contents() : QAccessibleWidget::text(t);
    }
    // The range is cut from a freshly built text, so a start and end from an earlier
    // characterCount() can fall on different characters once lines have come or gone.
    QString text(int start, int end) const override { return contents().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(contents().size()); }

    // Read-only, with no caret or selection of its own to report.
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *start, int *end) const override {
        *start = *end = 0;
        return {};
    }
};

QAccessibleInterface *makeInterface(const QString &className, QObject *object) {
    // Qt asks every installed factory for each object; returning nullptr for anything but a
    // ReceivedView leaves those objects to Qt's other interfaces.
    if (className == QLatin1String(ReceivedView::staticMetaObject.className()))
        if (auto view = qobject_cast<ReceivedView *>(object))
            return new ReceivedViewAccessible(view);
    return nullptr;
}

} // namespace

void installReceivedViewAccessibility() {
    // The static flag keeps a second call from installing the same factory again.
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(makeInterface);
    installed = true;
}

} // namespace tolvanrix::ui
