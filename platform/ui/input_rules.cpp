// The input rules of a panel: number controls that must hold a number in
// range before a command that needs them runs, and the status line that says
// why not.
#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include "panel_features.h"
#include "panel_registry.h"
#include "typed_spin_box.h"

namespace tolvanrix::ui {

namespace {

// Whole-number bounds from an acceptRange; both stay 0 when the text does not match, which admits
// only 0.
struct Range {
    qint64 minimum = 0, maximum = 0;
};

// Only unsigned digit runs around a dash match, blanks allowed. "1 - 65535" gives 1 and 65535 and
// succeeds; "9-3" still writes 9 and 3 but fails, as does a maximum above INT_MAX.
bool parseRange(const QString &text, Range *range) {
    const auto match = QRegularExpression("^\\s*(\\d+)\\s*-\\s*(\\d+)\\s*$").match(text);
    if (!match.hasMatch())
        return false;
    range->minimum = match.captured(1).toLongLong();
    range->maximum = match.captured(2).toLongLong();
    return range->minimum <= range->maximum && range->maximum <= INT_MAX;
}

// Drops each '&' not followed by another, so "&Connect" reads "Connect" and "Save && Exit" reads
// "Save & Exit", comparable with checkWhenLabel text.
QString plainLabel(const QAbstractButton *button) {
    return button->text().remove(QRegularExpression("&(?!&)"));
}

// "Port number" reads "port number" inside a sentence.
QString nameInSentence(const QWidget *control) {
    QString name = control->accessibleName();
    if (name.isEmpty())
        name = control->objectName();
    // A capital followed by another capital stays, so "TCP port" is left as it is.
    if (name.size() > 1 && name[1].isLower())
        name[0] = name[0].toLower();
    return name;
}

QString controlValueText(QWidget *control) {
    // The text, not the value: an edit still under way counts as typed.
    if (auto spin = qobject_cast<QSpinBox *>(control))
        return spin->cleanText().trimmed();
    if (auto combo = qobject_cast<QComboBox *>(control))
        return combo->currentText().trimmed();
    if (auto edit = qobject_cast<QLineEdit *>(control))
        return edit->text().trimmed();
    return {};
}

// Empty when the control holds a number its rule accepts.
QString ruleProblem(QWidget *control) {
    Range range;
    // The parse result goes unchecked because preparePanelFeatures refuses any unparsable
    // acceptRange at load. With 1-65535 and text "70000" the result reads "port number 70000 is
    // out of range: enter 1 to 65535"; text like "12a" gets the same form.
    parseRange(control->property("acceptRange").toString(), &range);
    const QString text = controlValueText(control);
    const QString name = nameInSentence(control);
    if (text.isEmpty())
        return QString("enter a %1").arg(name);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok && value >= range.minimum && value <= range.maximum)
        return {};
    return QString("%1 %2 is out of range: enter %3 to %4")
        .arg(name, text)
        .arg(range.minimum)
        .arg(range.maximum);
}

// Selecting the refused text lets the next keystroke replace it; a combo box is selected only when
// editable, that is, when it has a line edit.
void showRefusedControl(QWidget *control) {
    control->setFocus(Qt::OtherFocusReason);
    if (auto spin = qobject_cast<QSpinBox *>(control))
        spin->selectAll();
    else if (auto combo = qobject_cast<QComboBox *>(control); combo && combo->lineEdit())
        combo->lineEdit()->selectAll();
}

// Load-time check that every name in checkBeforeCommit exists and carries acceptRange;
// commitAllowed skips missing names, so only this check reports them.
QString checkNamedControls(QWidget *window, QWidget *command) {
    const QStringList names =
        command->property("checkBeforeCommit").toString().split(' ', Qt::SkipEmptyParts);
    for (const QString &name : names) {
        QWidget *input = window->findChild<QWidget *>(name);
        if (input == nullptr || !input->property("acceptRange").isValid())
            return QString("control %1 checks %2, which has no acceptRange")
                .arg(command->objectName(), name);
    }
    return {};
}

class MnemonicClick : public QObject {
  public:
    using QObject::QObject;

  protected:
    // A button's own mnemonic animates a click and drops the presses that
    // come within the animation; here each press is one click.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto shortcut = static_cast<QShortcutEvent *>(event);
        // A mnemonic shared by several buttons is left to Qt's own handling.
        if (shortcut->isAmbiguous())
            return false;
        // The cast holds because clickMnemonicAtOnce installs this filter only on its own button;
        // returning true keeps the animated click from also running.
        static_cast<QAbstractButton *>(watched)->click();
        return true;
    }
};

} // namespace

// The first problem ends the walk, leaving later widgets, display options and entries unprepared;
// a non-empty result says what the panel file got wrong.
QString preparePanelFeatures(QWidget *window, Panel &panel) {
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        const QVariant rule = widget->property("acceptRange");
        if (rule.isValid()) {
            Range range;
            if (!parseRange(rule.toString(), &range))
                return QString("control %1 has acceptRange \"%2\"; expected MIN-MAX")
                    .arg(widget->objectName(), rule.toString());
            if (auto spin = dynamic_cast<TypedSpinBox *>(widget))
                spin->keepTypedNumbers();
        }
        // What is typed into an editable list stays as typed: no completion.
        if (auto combo = qobject_cast<QComboBox *>(widget); combo && combo->isEditable())
            combo->setCompleter(nullptr);
        if (QString problem = checkNamedControls(window, widget); !problem.isEmpty())
            return problem;
    }
    if (QString problem = prepareDisplayOptions(window); !problem.isEmpty())
        return problem;
    return prepareEntries(window, panel);
}

bool commitAllowed(QWidget *control) {
    QWidget *window = control->window();
    const QString when = control->property("checkWhenLabel").toString();
    auto button = qobject_cast<QAbstractButton *>(control);
    // A command labelled "&Connect" with checkWhenLabel "Connect" is checked only while it reads
    // so and passes unchecked once relabelled; a non-button with checkWhenLabel always passes.
    if (!when.isEmpty() && (button == nullptr || plainLabel(button) != when))
        return true;
    const QStringList names =
        control->property("checkBeforeCommit").toString().split(' ', Qt::SkipEmptyParts);
    // Controls are tried in listed order; only the first failing one is reported and focused.
    for (const QString &name : names) {
        QWidget *input = window->findChild<QWidget *>(name);
        if (input == nullptr)
            continue;
        if (QString problem = ruleProblem(input); !problem.isEmpty()) {
            showPanelMessage(window, problem);
            showRefusedControl(input);
            return false;
        }
    }
    return true;
}

void commitDone(QWidget *control) {
    // The committing control's own history is recorded first, then that of the entry recordsEntry
    // names.
    recordEntryHistory(control);
    const QString entry = control->property("recordsEntry").toString();
    if (!entry.isEmpty())
        if (QWidget *recorded = control->window()->findChild<QWidget *>(entry))
            recordEntryHistory(recorded);
}

void showPanelMessage(QWidget *window, const QString &message) {
    const QString name = window->property("statusLine").toString();
    // With no statusLine, an unknown name, or a widget other than a line edit or label, nothing
    // shows; the cursor goes to 0 so a long message shows its start.
    QWidget *line = name.isEmpty() ? nullptr : window->findChild<QWidget *>(name);
    if (auto edit = qobject_cast<QLineEdit *>(line)) {
        edit->setText(message);
        edit->setCursorPosition(0);
    } else if (auto label = qobject_cast<QLabel *>(line)) {
        label->setText(message);
    }
}

void clickMnemonicAtOnce(QAbstractButton *button) {
    // The filter is parented to the button, so it is destroyed with it.
    button->installEventFilter(new MnemonicClick(button));
}

} // namespace tolvanrix::ui
