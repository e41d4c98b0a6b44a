// Panels and their controls: the handle registry and the value operations.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSpinBox>
#include <cstring>

#include "callback_guard.h"
#include "panel_registry.h"
#include "received_view.h"
#include "relabel_focus.h"
#include "ui_library.h"

namespace tolvanrix::ui {

namespace {

// Every panel made by NewPanel, keyed by its handle; an entry leaves only through discardPanel, so
// a panel whose window died some other way stays here and findPanel screens it out.
std::map<int, std::unique_ptr<Panel>> panels;
// Handles count up from 1, and one that was issued is never issued again, even after its panel is
// discarded.
int nextHandle = 1;

// Copies UTF-8 text into a caller's buffer without cutting a character in two.
void copyText(const QByteArray &utf8, char *buffer, std::size_t size) {
    // One byte is kept for the NUL, so size must be at least 1, which GetCtrlVal checks. With a
    // two-byte character and size 2, length starts at 1; the byte at index 1 is a continuation
    // byte, so length falls to 0 and only the NUL is written.
    std::size_t length = std::min<std::size_t>(utf8.size(), size - 1);
    // Back up over continuation bytes (10xxxxxx) of a character cut short.
    if (length < static_cast<std::size_t>(utf8.size()))
        while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(buffer, utf8.constData(), length);
    buffer[length] = '\0';
}

// A label as the operator reads it: without the '&' that marks its mnemonic.
QString withoutMnemonic(const QString &label) {
    QString plain;
    // An '&' is dropped and the character after it is kept, so "&&" reads as "&" and "Con&nect" as
    // "Connect"; a trailing '&' has nothing after it and stays.
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label[i] == '&' && i + 1 < label.size())
            ++i;
        plain += label[i];
    }
    return plain;
}

// The program relabels buttons with plain text; the keyboard mnemonic that the
// panel file gave the button moves to the same letter in the new label.
QString withMnemonic(const QString &label, const QString &previous) {
    if (label.contains('&'))
        return label;
    // This finds the first '&' that is followed by a character other than '&'. For previous
    // "&Connect" and label "Disconnect", the letter is 'C'; no capital C appears, so the
    // case-insensitive search finds 'c' at 3, giving "Dis&connect".
    qsizetype marker = previous.indexOf(QRegularExpression("&[^&]"));
    if (marker < 0)
        return label;
    QChar letter = previous[marker + 1];
    qsizetype at = label.indexOf(letter);
    if (at < 0)
        at = label.indexOf(letter, 0, Qt::CaseInsensitive);
    if (at < 0)
        return label;
    return label.left(at) + '&' + label.mid(at);
}

// Spin boxes give cleanText, without prefix or suffix, and buttons give their text without the
// mnemonic; widgets of other kinds give an empty string.
QString controlText(const QWidget *widget) {
    if (auto edit = qobject_cast<const QLineEdit *>(widget))
        return edit->text();
    if (auto combo = qobject_cast<const QComboBox *>(widget))
        return combo->currentText();
    if (auto spin = qobject_cast<const QSpinBox *>(widget))
        return spin->cleanText();
    if (auto button = qobject_cast<const QAbstractButton *>(widget))
        return withoutMnemonic(button->text());
    if (auto label = qobject_cast<const QLabel *>(widget))
        return label->text();
    return {};
}

} // namespace

int registerPanel(std::unique_ptr<Panel> panel) {
    int handle = nextHandle++;
    panels[handle] = std::move(panel);
    return handle;
}

Panel *findPanel(int handle) {
    auto it = panels.find(handle);
    // A registered panel whose window is gone reads as not found, just as an unknown handle does.
    return it == panels.end() || it->second->window.isNull() ? nullptr : it->second.get();
}

// Sets *error only on failure, telling a bad panel apart from a bad control; callers start it at
// 0.
Control *findControl(int handle, int controlId, int *error) {
    Panel *panel = findPanel(handle);
    if (panel == nullptr) {
        *error = UIE_INVALID_PANEL;
        return nullptr;
    }
    auto it = panel->controls.find(controlId);
    if (it == panel->controls.end() || it->second.widget.isNull()) {
        *error = UIE_INVALID_CONTROL;
        return nullptr;
    }
    return &it->second;
}

bool discardPanel(int handle) {
    auto it = panels.find(handle);
    if (it == panels.end())
        return false;
    // The window is taken out before the erase, because erasing destroys the Panel that holds it.
    QWidget *window = it->second->window;
    panels.erase(it);
    if (window == nullptr)
        return true;
    // Hidden at once, so it leaves the screen even when its deletion waits for the event loop.
    window->hide();
    // A callback may be running inside one of this window's signals.
    if (platform::callbackRunning())
        window->deleteLater();
    else
        delete window;
    return true;
}

// The tests run in order and the first match wins; a read-only line edit counts as a message, and
// 0 means no kind this layer drives.
int controlKindOf(const QWidget *widget) {
    if (qobject_cast<const ReceivedView *>(widget))
        return CTRL_TEXT_DISPLAY;
    if (qobject_cast<const QAbstractButton *>(widget))
        return CTRL_COMMAND_BUTTON;
    if (qobject_cast<const QSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget))
        return CTRL_NUMERIC;
    if (auto edit = qobject_cast<const QLineEdit *>(widget))
        return edit->isReadOnly() ? CTRL_TEXT_MESSAGE : CTRL_STRING;
    if (qobject_cast<const QLabel *>(widget))
        return CTRL_TEXT_MESSAGE;
    return 0;
}

const char *controlKindName(int kind) {
    switch (kind) {
    case CTRL_COMMAND_BUTTON:
        return "a command button";
    case CTRL_NUMERIC:
        return "a numeric control";
    case CTRL_STRING:
        return "a text entry";
    case CTRL_TEXT_DISPLAY:
        return "a received-data display";
    case CTRL_TEXT_MESSAGE:
        return "a read-only message";
    default:
        return "a widget this layer cannot drive";
    }
}

} // namespace tolvanrix::ui

using namespace tolvanrix::ui;

int NewPanel(int parent, const char *title, int top, int left, int height, int width) {
    (void)parent;
    if (QApplication::instance() == nullptr)
        return UIE_NOT_INITIALISED;
    auto panel = std::make_unique<Panel>();
    panel->window = new QWidget;
    panel->window->setWindowTitle(QString::fromUtf8(title));
    // setGeometry takes x, y, width, height, so the arguments are reordered from this function's
    // top, left, height, width.
    panel->window->setGeometry(left, top, width, height);
    return registerPanel(std::move(panel));
}

int DisplayPanel(int handle) {
    Panel *panel = findPanel(handle);
    if (panel == nullptr)
        return UIE_INVALID_PANEL;
    panel->window->show();
    return 0;
}

int HidePanel(int handle) {
    Panel *panel = findPanel(handle);
    if (panel == nullptr)
        return UIE_INVALID_PANEL;
    panel->window->hide();
    return 0;
}

int DiscardPanel(int handle) {
    return discardPanel(handle) ? 0 : UIE_INVALID_PANEL;
}

int GetCtrlVal(int handle, int controlId, int *value) {
    int error = 0;
    Control *control = findControl(handle, controlId, &error);
    if (control == nullptr)
        return error;
    // A spin box is read by value; any other control is read through its text, so a combo box
    // showing " 9600" gives 9600 and a button labelled "&Send" gives UIE_WRONG_VALUE_TYPE.
    if (auto spin = qobject_cast<QSpinBox *>(control->widget)) {
        *value = spin->value();
        return 0;
    }
    bool ok = false;
    int number = controlText(control->widget).trimmed().toInt(&ok);
    // A control with no number in it reads as 0, never as a stale value.
    *value = ok ? number : 0;
    return ok ? 0 : UIE_WRONG_VALUE_TYPE;
}

int GetCtrlVal(int handle, int controlId, char *buffer, std::size_t size) {
    if (buffer == nullptr || size == 0)
        return UIE_WRONG_VALUE_TYPE;
    // Emptied first, so a failed lookup still leaves a valid empty string.
    buffer[0] = '\0';
    int error = 0;
    Control *control = findControl(handle, controlId, &error);
    if (control == nullptr)
        return error;
    copyText(controlText(control->widget).toUtf8(), buffer, size);
    return 0;
}

int SetCtrlVal(int handle, int controlId, const char *text) {
    int error = 0;
    Control *control = findControl(handle, controlId, &error);
    if (control == nullptr)
        return error;
    QWidget *widget = control->widget;
    // A received-data display gains a line instead of having its text replaced; text entries and
    // labels are overwritten, and buttons, spin boxes and combo boxes are refused.
    if (auto view = qobject_cast<ReceivedView *>(widget)) {
        view->appendLine(text, static_cast<int>(std::strlen(text)));
    } else if (auto edit = qobject_cast<QLineEdit *>(widget)) {
        edit->setText(QString::fromUtf8(text));
        edit->setCursorPosition(0); // the start of a long message is the part to read
    } else if (auto label = qobject_cast<QLabel *>(widget)) {
        label->setText(QString::fromUtf8(text));
    } else {
        return UIE_WRONG_VALUE_TYPE;
    }
    return 0;
}

int SetCtrlAttribute(int handle, int controlId, int attribute, const char *text) {
    int error = 0;
    Control *control = findControl(handle, controlId, &error);
    if (control == nullptr)
        return error;
    auto button = qobject_cast<QAbstractButton *>(control->widget);
    if (attribute != ATTR_LABEL_TEXT || button == nullptr)
        return UIE_INVALID_ATTRIBUTE;
    // The old text lets the mnemonic letter move to the new label and tells focusAfterRelabel what
    // the button showed before.
    const QString previous = button->text();
    button->setText(withMnemonic(QString::fromUtf8(text), previous));
    focusAfterRelabel(button, previous);
    return 0;
}

int SetCtrlAttribute(int handle, int controlId, int attribute, int value) {
    int error = 0;
    Control *control = findControl(handle, controlId, &error);
    if (control == nullptr)
        return error;
    auto button = qobject_cast<QAbstractButton *>(control->widget);
    if (attribute != ATTR_LABEL_COLOR || button == nullptr)
        return UIE_INVALID_ATTRIBUTE;
    QPalette palette = button->palette();
    // Only the low 24 bits count, as 0xRRGGBB, and the colour comes out opaque, so 0x12FF0000
    // gives the same red as 0xFF0000.
    palette.setColor(QPalette::ButtonText, QColor::fromRgb(static_cast<QRgb>(value) & 0xFFFFFF));
    button->setPalette(palette);
    return 0;
}
