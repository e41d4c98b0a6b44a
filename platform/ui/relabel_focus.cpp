/*
 * Moves the keyboard focus when a button's label turns into the one named by its focusAfterLabel
 * property, and checks a panel for focusTarget names that match no widget. Labels compare with '&'
 * removed. The target is looked up by object name under the button's window when the label
 * changes.
 */
#include "relabel_focus.h"

namespace tolvanrix::ui {

namespace {

QString plain(QString label) {
    return label.remove(QLatin1Char('&'));
}

QWidget *focusTarget(const QAbstractButton *button) {
    const QString name = button->property("focusTarget").toString();
    return name.isEmpty() ? nullptr : button->window()->findChild<QWidget *>(name);
}

} // namespace

void focusAfterRelabel(QAbstractButton *button, const QString &previousLabel) {
    const QString trigger = button->property("focusAfterLabel").toString();
    // Focus moves only on the change into the trigger label: "&DisConnect" replacing "Connect"
    // moves it, while relabelling to the same label again does not.
    if (trigger.isEmpty() || plain(button->text()) != trigger || plain(previousLabel) == trigger)
        return;
    if (QWidget *target = focusTarget(button))
        target->setFocus(Qt::OtherFocusReason);
}

std::optional<QString> checkFocusTargets(QWidget *window) {
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        const QString name = button->property("focusTarget").toString();
        // Returns the first unmatched name found and stops there.
        if (!name.isEmpty() && window->findChild<QWidget *>(name) == nullptr)
            return QStringLiteral("button %1 gives the focus to %2, which the panel does not have")
                .arg(button->objectName(), name);
    }
    return std::nullopt;
}

} // namespace tolvanrix::ui
