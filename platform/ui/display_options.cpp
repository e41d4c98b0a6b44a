// Controls that change how the received-data display shows its lines, named
// by the panel file rather than handled by the program.
#include <QAbstractButton>

#include "panel_features.h"
#include "received_view.h"

namespace tolvanrix::ui {

// Ties each button that has a displayOption property to the ReceivedView named by its display
// property. It returns the first problem as a message, or an empty string when every button fits;
// buttons handled before a bad one stay connected.
QString prepareDisplayOptions(QWidget *window) {
    for (auto button : window->findChildren<QAbstractButton *>()) {
        const QString option = button->property("displayOption").toString();
        if (option.isEmpty())
            continue;
        const QString name = button->property("display").toString();
        auto view = window->findChild<ReceivedView *>(name);
        if (view == nullptr)
            return QString("control %1 acts on display \"%2\", which the panel lacks")
                .arg(button->objectName(), name);
        clickMnemonicAtOnce(button);
        if (option == QLatin1String("clear")) {
            QObject::connect(button, &QAbstractButton::clicked, view, &ReceivedView::clear);
        } else if (option == QLatin1String("text") || option == QLatin1String("time")) {
            // The text and time options take one path. The button becomes checkable and its
            // toggled signal drives the matching setter, and the call below makes the view match
            // the button's starting check state.
            const auto set = option == QLatin1String("text") ? &ReceivedView::setShowText
                                                             : &ReceivedView::setShowTime;
            button->setCheckable(true);
            QObject::connect(button, &QAbstractButton::toggled, view, set);
            (view->*set)(button->isChecked());
        } else {
            return QString("control %1 has displayOption \"%2\"; expected text, time or clear")
                .arg(button->objectName(), option);
        }
    }
    return {};
}

} // namespace tolvanrix::ui
