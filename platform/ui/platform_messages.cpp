// Messages the platform layers give of their own accord (a lost device that
// came back), shown where the program shows its own: the main panel's status
// line. The start-up code names that control; the layers never meet.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "ui_library.h"

namespace {

int messagePanelResource = 0;
int messageControl = 0;

bool hasId(const QWidget *widget, const char *property, int id) {
    const QVariant value = widget->property(property);
    return value.isValid() && value.toInt() == id;
}

// The live control `controlId` on a panel loaded as `resourceId`, or null.
QWidget *findLiveControl(int resourceId, int controlId) {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        QList<QWidget *> panels{top};
        panels += top->findChildren<QWidget *>();
        for (QWidget *panel : panels) {
            if (!hasId(panel, "resourceId", resourceId))
                continue;
            for (QWidget *control : panel->findChildren<QWidget *>())
                if (hasId(control, "controlId", controlId))
                    return control;
        }
    }
    return nullptr;
}

} // namespace

void SetPlatformMessageControl(int resourceId, int controlId) {
    messagePanelResource = resourceId;
    messageControl = controlId;
}

int ShowPlatformMessage(const char *message) {
    if (QApplication::instance() == nullptr)
        return UIE_NOT_INITIALISED;
    QWidget *control = findLiveControl(messagePanelResource, messageControl);
    if (control == nullptr)
        return UIE_INVALID_CONTROL;
    const QString text = QString::fromUtf8(message);
    if (auto edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(text);
        edit->setCursorPosition(0);
    } else if (auto label = qobject_cast<QLabel *>(control)) {
        label->setText(text);
    } else {
        return UIE_WRONG_VALUE_TYPE;
    }
    return 0;
}
