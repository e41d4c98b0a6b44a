// The input rules a panel file declares, over a small panel of its own: number
// controls refused at a command with a message and no callback, spin boxes
// that keep what is typed, lists that do not complete, entries that take
// pastes as far as they fit and recall what was committed, and mnemonics that
// click on every press.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

#include "entry_history.h"
#include "stderr_capture.h"
#include "ui_library.h"

using tolvanrix::ui::EntryHistory;

namespace {

// Filled only by on_control and cleared by init after each load, so a test sees just the commits
// its own actions caused. Tests compare it to exact lists, so a missing, doubled or stray commit
// fails them.
QList<int> commits; // control ids, in the order their commits reached the program

// The callback the panel file names for the connect, entry and send buttons. It records the
// control id of commit events only, ignores every other event and always returns 0.
int on_control(int, int control, int event, void *, int, int) {
    if (event == EVENT_COMMIT)
        commits.append(control);
    return 0;
}

// The only name given to the run-time engine, through test_module in initTestCase. The callback
// properties in the panel template refer to it.
const ExternalName test_names[] = {external_function("_on_control", &on_control)};
// The count 1 matches the single entry of test_names; the last two fields are left empty.
const ModuleDescription test_module = {test_names, 1, nullptr, 0};

// `%1` takes extra properties for the connect button, `%2` extra widgets.
const char *panel_template = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QWidget" name="panel">
  <property name="resourceId" stdset="0"><number>1</number></property>
  <property name="statusLine" stdset="0"><string>status</string></property>
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QSpinBox" name="port">
    <property name="accessibleName"><string>Port number</string></property>
    <property name="minimum"><number>1</number></property>
    <property name="maximum"><number>255</number></property>
    <!-- Its value then lags its text until the edit ends: a pending edit. -->
    <property name="keyboardTracking"><bool>false</bool></property>
    <property name="controlId" stdset="0"><number>5</number></property>
    <property name="acceptRange" stdset="0"><string>1-255</string></property>
   </widget></item>
   <item><widget class="QComboBox" name="baud">
    <property name="accessibleName"><string>Baud rate</string></property>
    <property name="editable"><bool>true</bool></property>
    <property name="insertPolicy"><enum>QComboBox::NoInsert</enum></property>
    <property name="controlId" stdset="0"><number>6</number></property>
    <property name="acceptRange" stdset="0"><string>1-2147483647</string></property>
    <item><property name="text"><string>300</string></property></item>
    <item><property name="text"><string>1200</string></property></item>
    <item><property name="text"><string>500000</string></property></item>
    <item><property name="text"><string>2500000</string></property></item>
    <item><property name="text"><string>115200</string></property></item>
   </widget></item>
   <item><widget class="QPushButton" name="connect">
    <property name="text"><string>&amp;Connect</string></property>
    <property name="controlId" stdset="0"><number>4</number></property>
    <property name="callback" stdset="0"><string>on_control</string></property>
    %1
   </widget></item>
   <item><widget class="QLineEdit" name="entry">
    <property name="maxLength"><number>10</number></property>
    <property name="controlId" stdset="0"><number>9</number></property>
    <property name="callback" stdset="0"><string>on_control</string></property>
    <property name="history" stdset="0"><number>3</number></property>
   </widget></item>
   <item><widget class="QPushButton" name="send">
    <property name="text"><string>&amp;Send</string></property>
    <property name="controlId" stdset="0"><number>7</number></property>
    <property name="callback" stdset="0"><string>on_control</string></property>
    <property name="recordsEntry" stdset="0"><string>entry</string></property>
   </widget></item>
   <item><widget class="QLineEdit" name="status">
    <property name="readOnly"><bool>true</bool></property>
    <property name="controlId" stdset="0"><number>10</number></property>
   </widget></item>
   %2
  </layout>
 </widget>
</ui>
)";

// Put in place of %1 in init. Before the connect button's command runs, it has the port and then
// the baud control checked against their acceptRange, but only while the button's label reads
// "Connect".
const char *connect_checks = R"(
    <property name="checkBeforeCommit" stdset="0"><string>port baud</string></property>
    <property name="checkWhenLabel" stdset="0"><string>Connect</string></property>)";

// Checks each top-level window by its own name first, since the loaded panel is itself a top-level
// widget, and then searches its children. It returns the first match, or nullptr when nothing has
// that name. A top-level window with the right name but the wrong type also yields nullptr, and
// the search stops there.
template <typename T> T *widget(const char *name) {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String(name))
            return qobject_cast<T *>(window);
        if (auto found = window->findChild<T *>(name))
            return found;
    }
    return nullptr;
}

// The read-only control 10, which the panel's statusLine property names. The tests expect refusal
// and paste messages to land here.
QString status() {
    return widget<QLineEdit>("status")->text();
}

// Each character goes as a key press with key code 0 and the character as its text, delivered at
// once by sendEvent. Validators then see it as typed input, and that is how a NUL can be "typed"
// in entryRefusesNul.
void type_text(QWidget *target, const QString &text) {
    for (QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(target, &press);
    }
}

// Clears the field by select-all and Delete, then types character by character rather than calling
// setText, so the same input rules apply as for a user. For the spin box, whose keyboardTracking
// is off, this leaves an edit pending: its value has not yet taken the text.
void retype(QLineEdit *edit, const QString &text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    type_text(edit, text);
}

} // namespace

class PanelInputsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rangesAreCheckedBeforeTheCommand_data();
    void rangesAreCheckedBeforeTheCommand();
    void checksOnlyInTheNamedState();
    void spinBoxKeepsWhatIsTyped();
    void listDoesNotComplete_data();
    void listDoesNotComplete();
    void entryRefusesNul();
    void pasteKeepsWhatFits_data();
    void pasteKeepsWhatFits();
    void historyRecallsCommittedLines();
    void historyTable_data();
    void historyTable();
    void everyMnemonicPressClicks();
    void badPropertiesRefuseTheLoad_data();
    void badPropertiesRefuseTheLoad();

  private:
    // Writes the filled-in template and loads it. It returns -100 when the file cannot be written,
    // which init's check of a positive handle turns into a failure.
    int load(const QString &connectProperties, const QString &extraWidgets = {});
    void openLink();
    // Lives as long as the test object, so every load truncates and rewrites the same inputs.uir.
    QTemporaryDir dir_;
    // Stays -1 until the first init loads a panel.
    int panel_ = -1;
};

// Must run before any LoadPanel, so that the panel's callback names resolve against test_module.
void PanelInputsTest::initTestCase() {
    QVERIFY(InitRunTimeEngine(&test_module, nullptr, nullptr));
}

// The two-argument arg fills %1 and %2 in one pass, so a '%2' inside connectProperties is not
// replaced again.
int PanelInputsTest::load(const QString &connectProperties, const QString &extraWidgets) {
    QFile file(dir_.filePath("inputs.uir"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -100;
    file.write(QString(panel_template).arg(connectProperties, extraWidgets).toUtf8());
    file.close();
    // Returns a positive panel handle, or an error code such as UIE_BAD_CONTROL, which
    // badPropertiesRefuseTheLoad expects.
    return LoadPanel(0, qPrintable(file.fileName()), 1);
}

// Every test starts from a fresh panel with the connect checks. The window is made active because
// the mnemonic key clicks in later tests are sent to it.
void PanelInputsTest::init() {
    panel_ = load(connect_checks);
    QVERIFY(panel_ > 0);
    DisplayPanel(panel_);
    QWidget *window = widget<QWidget>("panel");
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Cleared after the load and show, so nothing committed while the panel came up counts toward
    // a test.
    commits.clear();
}

// Discarding after each test leaves only the next init's panel for widget() to find by name.
void PanelInputsTest::cleanup() {
    DiscardPanel(panel_);
}

// The link is open as far as the panel can tell: its button says so.
void PanelInputsTest::openLink() {
    // Any label other than the checkWhenLabel "Connect" turns the range checks off;
    // checksOnlyInTheNamedState relies on this.
    QCOMPARE(SetCtrlAttribute(panel_, 4, ATTR_LABEL_TEXT, "DisConnect"), 0);
}

void PanelInputsTest::rangesAreCheckedBeforeTheCommand_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("refusal"); // empty: the command runs
    QTest::addColumn<QString>("refused"); // the control that takes the focus
    QTest::newRow("both good") << "1" << "115200" << "" << "";
    QTest::newRow("port 255") << "255" << "1" << "" << "";
    // The message quotes the typed value and the accepted range taken from acceptRange "1-255".
    QTest::newRow("port 0") << "0" << "9600"
                            << "port number 0 is out of range: enter 1 to 255"
                            << "port";
    QTest::newRow("port 256") << "256" << "9600"
                              << "port number 256 is out of range: enter 1 to 255"
                              << "port";
    QTest::newRow("port empty") << "" << "9600" << "enter a port number"
                                << "port";
    QTest::newRow("baud empty") << "3" << "" << "enter a baud rate"
                                << "baud";
    QTest::newRow("baud 0") << "3" << "0" << "baud rate 0 is out of range: enter 1 to 2147483647"
                            << "baud";
    // Both values are bad, yet only the port is reported. Its check comes first, matching the
    // order "port baud" in checkBeforeCommit.
    QTest::newRow("port first") << "0" << "" << "port number 0 is out of range: enter 1 to 255"
                                << "port";
}

void PanelInputsTest::rangesAreCheckedBeforeTheCommand() {
    QFETCH(QString, port);
    QFETCH(QString, baud);
    QFETCH(QString, refusal);
    QFETCH(QString, refused);
    retype(widget<QComboBox>("baud")->lineEdit(), baud);
    // Baud is typed first so that the port edit is typed last and still open when Alt+C arrives.
    retype(widget<QSpinBox>("port")->findChild<QLineEdit *>(), port);
    // By mnemonic, so the port box keeps the focus and its edit is still open.
    QTest::keyClick(widget<QWidget>("panel"), Qt::Key_C, Qt::AltModifier);
    // Neither a refusal nor an accepted command alters what was typed.
    QCOMPARE(widget<QSpinBox>("port")->text(), port);
    QCOMPARE(widget<QComboBox>("baud")->currentText(), baud);
    if (refusal.isEmpty()) {
        // On success the callback ran once, for control 4. The values the program reads equal the
        // typed text, so the pending spin box edit was taken in before the command.
        QCOMPARE(commits, QList<int>{4});
        int value = 0;
        QCOMPARE(GetCtrlVal(panel_, 5, &value), 0);
        QCOMPARE(value, port.toInt());
        QCOMPARE(GetCtrlVal(panel_, 6, &value), 0);
        QCOMPARE(value, baud.toInt());
        return;
    }
    // A refusal runs no callback, shows the message and moves focus to the refused control. Focus
    // can land on the control itself or on its inner line edit, as with the spin box's or the
    // combo box's editor.
    QCOMPARE(commits, QList<int>{});
    QCOMPARE(status(), refusal);
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus == widget<QWidget>(qPrintable(refused)) ||
            focus->parentWidget() == widget<QWidget>(qPrintable(refused)));
}

void PanelInputsTest::checksOnlyInTheNamedState() {
    // An empty baud would be refused while the label reads "Connect". With the label changed, the
    // click commits and the status line stays empty.
    retype(widget<QComboBox>("baud")->lineEdit(), "");
    openLink();
    QTest::mouseClick(widget<QPushButton>("connect"), Qt::LeftButton);
    QCOMPARE(commits, QList<int>{4});
    QCOMPARE(status(), QString());
}

void PanelInputsTest::spinBoxKeepsWhatIsTyped() {
    auto box = widget<QSpinBox>("port");
    QLineEdit *edit = box->findChild<QLineEdit *>();
    struct Step {
        const char *typed;
        int key; // a key pressed after typing, or 0
        const char *shown;
    };
    // Worked steps: "256" stays 256 when typed and when Up is pressed, but Down brings it to 255.
    // "0" with Up becomes 1. "-3" loses its minus sign, "12a" its letter, and "2147483648" its
    // tenth digit, leaving "214748364".
    const Step steps[] = {
        // The arrows step into the range and stay there; typing is not held to it.
        {"256", 0, "256"},        {"256", Qt::Key_Up, "256"}, {"256", Qt::Key_Down, "255"},
        {"1", Qt::Key_Down, "1"}, {"0", Qt::Key_Up, "1"},     {"0", Qt::Key_Down, "0"},
        {"-3", 0, "3"},
        {"12a", 0, "12"},          {"2147483648", 0, "214748364"},
    };
    for (const Step &step : steps) {
        retype(edit, step.typed);
        if (step.key != 0)
            QTest::keyClick(edit, Qt::Key(step.key));
        QCOMPARE(box->text(), QString(step.shown));
        int value = -1;
        QCOMPARE(GetCtrlVal(panel_, 5, &value), 0);
        // The program's value matches the shown text after every step, even when the text lies
        // outside 1 to 255.
        QCOMPARE(value, QString(step.shown).toInt());
    }
}

void PanelInputsTest::listDoesNotComplete_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // With items such as 1200, 500000 and 115200, typing a prefix of one must not turn into that
    // item.
    QTest::newRow("1 stays 1") << "1" << "1";
    QTest::newRow("50 stays 50") << "50" << "50";
    QTest::newRow("250000 stays 250000") << "250000" << "250000";
    QTest::newRow("a letter is refused") << "x" << "";
    QTest::newRow("a minus sign is refused") << "-" << "";
    QTest::newRow("a blank is refused") << " " << "";
    QTest::newRow("an item typed whole") << "1200" << "1200";
}

// No completion appears either as added text or as a selection. Return leaves the text as typed,
// since insertPolicy NoInsert adds no item.
void PanelInputsTest::listDoesNotComplete() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto combo = widget<QComboBox>("baud");
    retype(combo->lineEdit(), typed);
    QCOMPARE(combo->currentText(), shown);
    QCOMPARE(combo->lineEdit()->selectedText(), QString());
    QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    QCOMPARE(combo->currentText(), shown);
}

void PanelInputsTest::entryRefusesNul() {
    auto entry = widget<QLineEdit>("entry");
    entry->setFocus();
    // The NUL typed between a and b is dropped and the characters around it are kept.
    type_text(entry, QString("a") + QChar(0) + "b");
    QCOMPARE(entry->text(), QString("ab"));
    // Inserting "c" plus a NUL leaves "ab": the whole insertion is refused, not just its NUL.
    entry->insert(QString("c") + QChar(0));
    QCOMPARE(entry->text(), QString("ab"));
}

void PanelInputsTest::pasteKeepsWhatFits_data() {
    QTest::addColumn<QString>("before"); // entry text, the cursor at its end
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("message"); // the status line, empty when all went in
    const QString nul(QChar(0));
    const QString euro = QString::fromUtf8("€"); // 3 bytes
    QTest::newRow("tab, CR and LF as they are") << "" << "a\tb\r\nc\n" << "a\tb\r\nc\n" << "";
    QTest::newRow("NULs left out") << "" << "a" + nul + "b" + nul + nul + "c"
                                   << "abc" << "left out of the paste: 3 NUL bytes";
    QTest::newRow("one NUL") << "x" << nul + "y" << "xy" << "left out of the paste: 1 NUL byte";
    QTest::newRow("past the limit") << "" << "0123456789AB" << "0123456789"
                                    << "left out of the paste: 2 bytes past the 10-byte limit";
    // Worked: 8 bytes are already there, so of the 3 pasted only "XY" fits under maxLength 10, and
    // 1 byte is reported.
    QTest::newRow("limit counts what is there") << "abcdefgh" << "XYZ" << "abcdefghXY"
                                                << "left out of the paste: 1 byte past the "
                                                   "10-byte limit";
    // Eight a's plus the 3-byte euro make 11 bytes. The euro cannot be split, so all 3 of its
    // bytes are left out even though 2 bytes would fit.
    QTest::newRow("cut at a character boundary")
        << "" << "aaaaaaaa" + euro << "aaaaaaaa"
        << "left out of the paste: 3 bytes past the 10-byte limit";
    // Both NULs are dropped first; the ten digits then fill the entry and the euro's 3 bytes are
    // past the limit.
    QTest::newRow("both") << "" << nul + "0123456789" + euro + nul << "0123456789"
                          << "left out of the paste: 2 NUL bytes and 3 bytes past the 10-byte "
                             "limit";
    QTest::newRow("exactly full") << "12345" << "67890" << "1234567890" << "";
}

void PanelInputsTest::pasteKeepsWhatFits() {
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    QFETCH(QString, message);
    auto entry = widget<QLineEdit>("entry");
    entry->setFocus();
    entry->setText(before);
    // Clears the status line, so the comparison below sees only this paste's message.
    SetCtrlVal(panel_, 10, "");
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(entry, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(entry->text(), after);
    QCOMPARE(status(), message);
    // What the program reads is what the entry shows.
    char text[16];
    QCOMPARE(GetCtrlVal(panel_, 9, text), 0);
    QCOMPARE(QString::fromUtf8(text), after);
}

void PanelInputsTest::historyRecallsCommittedLines() {
    auto entry = widget<QLineEdit>("entry");
    entry->setFocus();
    const auto send = [&](const QString &line, bool byButton) {
        entry->setText(line);
        if (byButton)
            QTest::mouseClick(widget<QPushButton>("send"), Qt::LeftButton);
        else
            QTest::keyClick(entry, Qt::Key_Return);
    };
    // Recorded in order: one, two, three. The second "two" repeats the newest line and is kept
    // once. The button lines are recorded through the send button's recordsEntry property.
    send("one", false);
    send("two", true);
    send("two", false);
    send("three", true);
    entry->setFocus();
    const auto key = [&](Qt::Key which) {
        QTest::keyClick(entry, which);
        return entry->text();
    };
    // The entry still holds "three": the first Up goes past it.
    QCOMPARE(key(Qt::Key_Up), QString("two"));
    QCOMPARE(key(Qt::Key_Up), QString("one"));
    QCOMPARE(key(Qt::Key_Up), QString("one"));
    QCOMPARE(key(Qt::Key_Down), QString("two"));
    // Typing after a recall edits the recalled text; its commit is a new line.
    type_text(entry, "!");
    QCOMPARE(entry->text(), QString("two!"));
    QTest::keyClick(entry, Qt::Key_Return);
    // "two!" was recorded as a fourth line, and the entry's history of 3 keeps two, three, two!.
    QCOMPARE(key(Qt::Key_Up), QString("three"));
    QCOMPARE(key(Qt::Key_Up), QString("two"));
    // Three lines kept: "one" is gone.
    QCOMPARE(key(Qt::Key_Up), QString("two"));
    // Down walks back toward the newest line and stops at "two!".
    QCOMPARE(key(Qt::Key_Down), QString("three"));
    QCOMPARE(key(Qt::Key_Down), QString("two!"));
    QCOMPARE(key(Qt::Key_Down), QString("two!"));
}

void PanelInputsTest::historyTable_data() {
    QTest::addColumn<QStringList>("recorded");
    QTest::addColumn<QString>("draft");
    QTest::addColumn<QString>("keys"); // u for Up, d for Down
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("nothing recorded") << QStringList{} << "x" << "ud" << QStringList{"x", "x"};
    // Walking past the newest line with Down brings back the draft that was being typed before the
    // first Up.
    QTest::newRow("draft comes back") << QStringList{"a", "b"} << "typed" << "uudd"
                                      << QStringList{"b", "a", "b", "typed"};
    QTest::newRow("repeats kept once") << QStringList{"a", "a", "b", "b"} << "" << "uuu"
                                       << QStringList{"b", "a", "a"};
    QTest::newRow("empty lines not kept") << QStringList{"a", "", "b"} << "" << "uu"
                                          << QStringList{"b", "a"};
    // The draft equals the newest line, so the first Up skips it and shows "a".
    QTest::newRow("sent line still in the entry") << QStringList{"a", "b"} << "b" << "ud"
                                                  << QStringList{"a", "b"};
    QTest::newRow("only line still in the entry") << QStringList{"a"} << "a" << "ud"
                                                  << QStringList{"a", "a"};
    QStringList many;
    for (int i = 0; i < 105; ++i)
        many << QString::number(i);
    // 105 lines into a history of 100 drop the five oldest. The newest, "104", is the first
    // recalled, and line(0) is "5".
    QTest::newRow("at most 100") << many << "" << "u" << QStringList{"104"};
}

void PanelInputsTest::historyTable() {
    QFETCH(QStringList, recorded);
    QFETCH(QString, draft);
    QFETCH(QString, keys);
    QFETCH(QStringList, shown);
    // The history used without a panel. older and newer rewrite text in place, and seen records
    // the text after each key.
    EntryHistory history(100);
    for (const QString &line : recorded)
        history.record(line);
    QString text = draft;
    QStringList seen;
    for (QChar key : keys) {
        if (key == 'u')
            history.older(text);
        else
            history.newer(text);
        seen << text;
    }
    QCOMPARE(seen, shown);
    // line(0) is the oldest line kept.
    if (recorded.size() > 100) {
        QCOMPARE(history.size(), 100);
        QCOMPARE(history.line(0), QString("5"));
    }
}

// Alt+S pressed ten times faster than a button's click animation: ten sends.
void PanelInputsTest::everyMnemonicPressClicks() {
    QWidget *window = widget<QWidget>("panel");
    // Focus sits in the entry, away from the send button, and the key goes to the window, so each
    // press must reach the button through its mnemonic.
    widget<QLineEdit>("entry")->setFocus();
    for (int press = 0; press < 10; ++press)
        QTest::keyClick(window, Qt::Key_S, Qt::AltModifier);
    // Ten commits, all from the send button, control 7.
    QCOMPARE(commits, QList<int>(10, 7));
}

void PanelInputsTest::badPropertiesRefuseTheLoad_data() {
    QTest::addColumn<QString>("connectProperties");
    QTest::addColumn<QString>("extraWidgets");
    QTest::addColumn<QString>("cause");
    // Each cause is the exact tail of the single line the load writes to stderr.
    QTest::newRow("a check of a control without a range")
        << R"(<property name="checkBeforeCommit" stdset="0"><string>port entry</string></property>)"
        << "" << "control connect checks entry, which has no acceptRange";
    QTest::newRow("a check of a control that is not there")
        << R"(<property name="checkBeforeCommit" stdset="0"><string>speed</string></property>)"
        << "" << "control connect checks speed, which has no acceptRange";
    QTest::newRow("a range that is not one")
        << R"(<property name="acceptRange" stdset="0"><string>9-1</string></property>)"
        << "" << "control connect has acceptRange \"9-1\"; expected MIN-MAX";
    QTest::newRow("an option for a display that is not there")
        << "" << R"(<item><widget class="QCheckBox" name="showText">
            <property name="displayOption" stdset="0"><string>text</string></property>
            <property name="display" stdset="0"><string>nowhere</string></property>
           </widget></item>)"
        << "control showText acts on display \"nowhere\", which the panel lacks";
    QTest::newRow("an option the display does not have")
        << "" << R"(<item><widget class="ReceivedView" name="view"/></item>
           <item><widget class="QCheckBox" name="showHex">
            <property name="displayOption" stdset="0"><string>hex</string></property>
            <property name="display" stdset="0"><string>view</string></property>
           </widget></item>)"
        << "control showHex has displayOption \"hex\"; expected text, time or clear";
}

void PanelInputsTest::badPropertiesRefuseTheLoad() {
    QFETCH(QString, connectProperties);
    QFETCH(QString, extraWidgets);
    QFETCH(QString, cause);
    int handle = 0;
    QStringList lines;
    {
        // Scoped so that the capture ends before the results are compared.
        StderrCapture capture;
        handle = load(connectProperties, extraWidgets);
        lines = capture.lines();
    }
    // A refused load returns UIE_BAD_CONTROL instead of a panel handle.
    QCOMPARE(handle, int(UIE_BAD_CONTROL));
    QCOMPARE(lines.size(), 1);
    // Only the end of the line is compared, after ": ", so whatever comes before it is not
    // checked.
    QVERIFY2(lines.first().endsWith(": " + cause), qPrintable(lines.first()));
}

QTEST_MAIN(PanelInputsTest)
#include "test_panel_inputs.moc"
