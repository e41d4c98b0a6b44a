// The user-interface layer over a small panel of its own: values, attributes,
// events, and handles that name nothing.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QCheckBox>
#include <QProcess>
#include <QtTest>

#include "received_view.h"

using tolvanrix::ui::ReceivedView;
#include "ui_library.h"

namespace {

// One record per callback call; panel events store 0 as the control, which is how
// eventsReachTheirCallbacks tells them apart from control events.
struct Call {
    int panel, control, event;
};
// Shared by both callbacks and every test; init() empties it, so each test sees only the calls its
// own actions caused.
QList<Call> calls;

// Records the call and returns 0; the pointer and the two trailing ints are not looked at.
int on_control(int panel, int control, int event, void *, int, int) {
    calls.append({panel, control, event});
    return 0;
}
int on_panel(int panel, int event, void *, int, int) {
    calls.append({panel, 0, event});
    return 0;
}

// Names handed to InitRunTimeEngine through test_module, so that callbacks named in the panel file
// can reach these two functions, as eventsReachTheirCallbacks checks.
const ExternalName test_names[] = {
    external_function("_on_control", &on_control),
    external_function("_on_panel", &on_panel),
};
// The 2 is the number of entries in test_names; the second table is empty.
const ModuleDescription test_module = {test_names, 2, nullptr, 0};

// A Designer form that initTestCase writes to test.uir. Its stdset="0" properties are dynamic:
// resourceId 3 is what init passes to LoadPanel, and the controlIds 2 (button), 3 (entry, at most
// 6), 4 (display) and 5 (read-only message) are the ids the tests use. The two check boxes and the
// clear button have no id: they are tied to the display by its widget name and a displayOption.
const char *test_panel = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QWidget" name="form">
  <layout class="QVBoxLayout" name="layout">
   <item>
    <widget class="QWidget" name="panel">
     <property name="resourceId" stdset="0"><number>3</number></property>
     <property name="callback" stdset="0"><string>on_panel</string></property>
     <layout class="QVBoxLayout" name="panelLayout">
      <item><widget class="QPushButton" name="button">
       <property name="text"><string>Press</string></property>
       <property name="controlId" stdset="0"><number>2</number></property>
       <property name="callback" stdset="0"><string>on_control</string></property>
      </widget></item>
      <item><widget class="QLineEdit" name="entry">
       <property name="maxLength"><number>6</number></property>
       <property name="controlId" stdset="0"><number>3</number></property>
       <property name="callback" stdset="0"><string>on_control</string></property>
      </widget></item>
      <item><widget class="ReceivedView" name="display">
       <property name="controlId" stdset="0"><number>4</number></property>
      </widget></item>
      <item><widget class="QCheckBox" name="showText">
       <property name="text"><string>Show te&amp;xt</string></property>
       <property name="displayOption" stdset="0"><string>text</string></property>
       <property name="display" stdset="0"><string>display</string></property>
      </widget></item>
      <item><widget class="QCheckBox" name="showTime">
       <property name="text"><string>Show t&amp;ime</string></property>
       <property name="displayOption" stdset="0"><string>time</string></property>
       <property name="display" stdset="0"><string>display</string></property>
      </widget></item>
      <item><widget class="QPushButton" name="clear">
       <property name="text"><string>C&amp;lear</string></property>
       <property name="displayOption" stdset="0"><string>clear</string></property>
       <property name="display" stdset="0"><string>display</string></property>
      </widget></item>
      <item><widget class="QLineEdit" name="message">
       <property name="readOnly"><bool>true</bool></property>
       <property name="controlId" stdset="0"><number>5</number></property>
      </widget></item>
     </layout>
    </widget>
   </item>
  </layout>
 </widget>
</ui>
)";

// Returns the first child of type T with that object name in any top-level window, or nullptr.
// Tests use the result unchecked, so the names must match test_panel.
template <typename T> T *control_widget(const char *name) {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto widget = window->findChild<T *>(name))
            return widget;
    return nullptr;
}

// Types text as key presses, characters outside ASCII included.
void type_text(QWidget *widget, const QString &text) {
    // Each press carries key code 0 and only the character as its text, so the widget sees typed
    // text rather than a key. No release events are sent.
    for (QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace

// Each test gets a newly loaded panel from init() and loses it in cleanup(), so nothing a test
// changes carries over to the next.
class UiLibraryTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void textValueIsCutToTheBuffer_data();
    void textValueIsCutToTheBuffer();
    void entryLimitCountsBytes();
    void entryRefusesNul();
    void labelTextAndColour();
    void relabellingKeepsTheMnemonic_data();
    void relabellingKeepsTheMnemonic();
    void eventsReachTheirCallbacks();
    void handlesThatNameNothingGetErrors();
    void displayAddsOneLinePerValue();
    void displayKeepsItsNewestLinesAndCopies();
    void screenReadersReadTheNewestLines();
    void textColumnShowsEveryByteValue();
    void timesAreLocalAndInOrder_data();
    void timesAreLocalAndInOrder();
    void optionsShowLinesReceivedBefore();
    void clearThenNewBytes();
    void scrollbackLimits_data();
    void scrollbackLimits();
    void copyFormats_data();
    void copyFormats();
    void hexCopyRoundTripsThroughXxd();
    void linesThatAreNotHexAreKeptAsText();
    void paintsOnlyWhatChanged();

  private:
    // Holds test.uir for the whole run.
    QTemporaryDir dir_;
    // Handle returned by LoadPanel; -1 until the first init().
    int panel_ = -1;
};

// The module must be registered before any panel is loaded. The QFile is closed and flushed when
// it leaves scope, before the first init() reads it.
void UiLibraryTest::initTestCase() {
    QVERIFY(InitRunTimeEngine(&test_module, nullptr, nullptr));
    QFile file(dir_.filePath("test.uir"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(test_panel);
}

void UiLibraryTest::init() {
    // 3 matches the resourceId property of the widget named "panel".
    panel_ = LoadPanel(0, qPrintable(dir_.filePath("test.uir")), 3);
    QVERIFY(panel_ >= 0);
    DisplayPanel(panel_);
    calls.clear();
    // Cleared so the copy tests compare only text they put there themselves.
    QApplication::clipboard()->clear();
}

void UiLibraryTest::cleanup() {
    // The panel has to go, because control_widget takes the first match among top-level windows
    // and would otherwise find this test's widgets instead of the next test's.
    DiscardPanel(panel_);
}

// size is the whole buffer, terminator included: "exactly" needs 6 bytes + NUL = 7, and size 6
// leaves room for 5. "aé" is 61 C3 A9, so size 3 leaves 2 bytes, which would split é, and only "a"
// is kept. "aéb" with size 4 leaves 3 bytes: a plus both bytes of é.
void UiLibraryTest::textValueIsCutToTheBuffer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("fits") << "abc" << 8 << QByteArray("abc");
    QTest::newRow("exactly") << "abcdef" << 7 << QByteArray("abcdef");
    QTest::newRow("one short") << "abcdef" << 6 << QByteArray("abcde");
    QTest::newRow("terminator only") << "abc" << 1 << QByteArray("");
    // é is two bytes: never half of it.
    QTest::newRow("inside a character") << QString::fromUtf8("aé") << 3 << QByteArray("a");
    QTest::newRow("after a character") << QString::fromUtf8("aéb") << 4 << QByteArray("a\xc3\xa9");
}

void UiLibraryTest::textValueIsCutToTheBuffer() {
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);
    auto entry = control_widget<QLineEdit>("entry");
    // The entry's own limit is lifted so that setText stores the text whole and only GetCtrlVal's
    // buffer size cuts it.
    entry->setValidator(nullptr);
    entry->setMaxLength(100);
    entry->setText(text);
    // size + 8 bytes of '#': the last 8 act as a guard, and the check below fails if anything is
    // written past size.
    QByteArray buffer(size + 8, '#');
    QCOMPARE(GetCtrlVal(panel_, 3, buffer.data(), size), 0);
    // Reading up to the first NUL checks both the text and that the terminator landed within the
    // buffer.
    QCOMPARE(QByteArray(buffer.constData()), expected);
    QCOMPARE(buffer.mid(size), QByteArray(8, '#'));
}

void UiLibraryTest::entryLimitCountsBytes() {
    auto entry = control_widget<QLineEdit>("entry");
    entry->setFocus();
    type_text(entry, QString::fromUtf8("ééééé"));
    // Six bytes allowed: three two-byte characters.
    QCOMPARE(entry->text(), QString::fromUtf8("ééé"));
    entry->clear();
    // ASCII is one byte per character, so the 6-byte limit is also six characters here: "gh" is
    // dropped.
    type_text(entry, "abcdefgh");
    QCOMPARE(entry->text(), QString("abcdef"));
}

// The program takes the entry's text as C text, which a NUL would end early:
// a paste holding one is refused whole, as a paste past the limit is.
void UiLibraryTest::entryRefusesNul() {
    auto entry = control_widget<QLineEdit>("entry");
    entry->clear();
    // Had the paste been cut at the NUL, the entry would read "ab"; staying empty shows the whole
    // paste was refused.
    QApplication::clipboard()->setText(QString("ab") + QChar(0) + "cd");
    entry->paste();
    QCOMPARE(entry->text(), QString());
    QApplication::clipboard()->setText("abcd");
    entry->paste();
    QCOMPARE(entry->text(), QString("abcd"));
    entry->setFocus();
    // A typed NUL is dropped as well, and the text already there stays.
    type_text(entry, QString(QChar(0)));
    QCOMPARE(entry->text(), QString("abcd"));
}

void UiLibraryTest::labelTextAndColour() {
    auto button = control_widget<QPushButton>("button");
    QCOMPARE(SetCtrlAttribute(panel_, 2, ATTR_LABEL_TEXT, "DisConnect"), 0);
    // Read as 0xRRGGBB: red 0x00, green 0x80, blue 0x80, as the palette check below shows.
    QCOMPARE(SetCtrlAttribute(panel_, 2, ATTR_LABEL_COLOR, 0x008080), 0);
    QCOMPARE(button->text(), QString("DisConnect"));
    QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(0x00, 0x80, 0x80));
    // 999 is no attribute the library knows.
    QCOMPARE(SetCtrlAttribute(panel_, 2, 999, 1), int(UIE_INVALID_ATTRIBUTE));
    // Control 3 is the line edit, which takes no label text; the same error comes back.
    QCOMPARE(SetCtrlAttribute(panel_, 3, ATTR_LABEL_TEXT, "x"), int(UIE_INVALID_ATTRIBUTE));
}

// The mnemonic letter of the old text moves to the first match of that letter in the new label,
// ignoring case: C in "&Connect" lands on the C of "DisConnect", and S in "&Send" on the s of
// "resend". With no such letter, no marker, or only an escaped "&&", the new label gets none. A
// label with its own '&' keeps it.
void UiLibraryTest::relabellingKeepsTheMnemonic_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    QTest::newRow("moves to the letter") << "&Connect"
                                         << "DisConnect"
                                         << "Dis&Connect";
    QTest::newRow("and back") << "Dis&Connect"
                              << "Connect"
                              << "&Connect";
    QTest::newRow("other case") << "&Send"
                                << "resend"
                                << "re&send";
    QTest::newRow("letter missing") << "&Xyz"
                                    << "Connect"
                                    << "Connect";
    QTest::newRow("none before") << "Press"
                                 << "Connect"
                                 << "Connect";
    QTest::newRow("label has its own") << "&Connect"
                                       << "Re&set"
                                       << "Re&set";
    QTest::newRow("escaped ampersand") << "R&&D"
                                       << "Connect"
                                       << "Connect";
}

void UiLibraryTest::relabellingKeepsTheMnemonic() {
    QFETCH(QString, before);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    auto button = control_widget<QPushButton>("button");
    // Set on the widget directly, so the library finds the mnemonic only in the button's current
    // text.
    button->setText(before);
    QCOMPARE(SetCtrlAttribute(panel_, 2, ATTR_LABEL_TEXT, qPrintable(label)), 0);
    QCOMPARE(button->text(), shown);
    // The program reads back the label it set, without the marker.
    char text[32];
    QCOMPARE(GetCtrlVal(panel_, 2, text), 0);
    // For "Re&set" the program reads back "Reset"; the other labels come back as given.
    QCOMPARE(QString(text), label.contains('&') ? QString(label).remove('&') : label);
}

void UiLibraryTest::eventsReachTheirCallbacks() {
    auto button = control_widget<QPushButton>("button");
    auto entry = control_widget<QLineEdit>("entry");
    // Expected order: click gives a commit on control 2, Return in the entry a commit on control
    // 3, then window activation, deactivation and close reach the panel callback with control 0.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(entry, Qt::Key_Return);
    QWidget *window = button->window();
    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window, &activate);
    QApplication::sendEvent(window, &deactivate);
    QCloseEvent close;
    QApplication::sendEvent(window, &close);

    // Exactly five, so no other event reached either callback.
    QCOMPARE(calls.size(), 5);
    int expected[][3] = {{panel_, 2, EVENT_COMMIT},
                         {panel_, 3, EVENT_COMMIT},
                         {panel_, 0, EVENT_GOT_FOCUS},
                         {panel_, 0, EVENT_LOST_FOCUS},
                         {panel_, 0, EVENT_CLOSE}};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(calls[i].panel, expected[i][0]);
        QCOMPARE(calls[i].control, expected[i][1]);
        QCOMPARE(calls[i].event, expected[i][2]);
    }
    // The panel, not Qt, decides whether a close request closes it.
    QVERIFY(window->isVisible());
}

void UiLibraryTest::handlesThatNameNothingGetErrors() {
    int value = 0;
    char text[8];
    // 0 is among the bad handles, so this test requires LoadPanel never to hand out 0. panel_ +
    // 1000 is a number that was never issued.
    for (int bad : {-1, 0, panel_ + 1000}) {
        QCOMPARE(GetCtrlVal(bad, 2, &value), int(UIE_INVALID_PANEL));
        QCOMPARE(GetCtrlVal(bad, 2, text), int(UIE_INVALID_PANEL));
        QCOMPARE(SetCtrlVal(bad, 4, "x"), int(UIE_INVALID_PANEL));
        QCOMPARE(SetCtrlAttribute(bad, 2, ATTR_LABEL_TEXT, "x"), int(UIE_INVALID_PANEL));
        QCOMPARE(DisplayPanel(bad), int(UIE_INVALID_PANEL));
        QCOMPARE(HidePanel(bad), int(UIE_INVALID_PANEL));
        // Discarding a bad handle leaves panel_ loaded for cleanup().
        QCOMPARE(DiscardPanel(bad), int(UIE_INVALID_PANEL));
    }
    // 99 is no controlId in test_panel.
    QCOMPARE(GetCtrlVal(panel_, 99, &value), int(UIE_INVALID_CONTROL));
    QCOMPARE(SetCtrlVal(panel_, 99, "x"), int(UIE_INVALID_CONTROL));
    // Text that is no number reads as 0 with an error.
    value = 42;
    // Control 5 is the message line; its text is read back as an int below.
    SetCtrlVal(panel_, 5, "not a number");
    QCOMPARE(GetCtrlVal(panel_, 5, &value), int(UIE_WRONG_VALUE_TYPE));
    QCOMPARE(value, 0);
    // The button takes no string value through SetCtrlVal; its label is set through
    // ATTR_LABEL_TEXT.
    QCOMPARE(SetCtrlVal(panel_, 2, "x"), int(UIE_WRONG_VALUE_TYPE));
}

void UiLibraryTest::displayAddsOneLinePerValue() {
    auto view = control_widget<ReceivedView>("display");
    // Each non-empty value becomes one line, held byte for byte with its leading and trailing
    // spaces, so the empty value leaves the count at 2.
    QCOMPARE(SetCtrlVal(panel_, 4, " a 41 "), 0);
    QCOMPARE(SetCtrlVal(panel_, 4, ""), 0); // adds nothing
    QCOMPARE(SetCtrlVal(panel_, 4, "ff "), 0);
    QCOMPARE(view->lineCount(), 2);
    QCOMPARE(view->line(0), QByteArray(" a 41 "));
    QCOMPARE(view->line(1), QByteArray("ff "));
    // Control 5 is a line edit, so the value replaces its text instead of adding a line.
    QCOMPARE(SetCtrlVal(panel_, 5, "cannot open COM1"), 0);
    QCOMPARE(control_widget<QLineEdit>("message")->text(), QString("cannot open COM1"));
}

void UiLibraryTest::displayKeepsItsNewestLinesAndCopies() {
    auto view = control_widget<ReceivedView>("display");
    // Line bound 100, byte bound 1 MiB; 250 lines of at most 3 bytes reach only the line bound, so
    // lines "150" to "249" are kept, while totalLines still counts all 250.
    view->setLimits(100, 1 << 20);
    for (int i = 0; i < 250; ++i) {
        QByteArray line = QByteArray::number(i);
        view->appendLine(line.constData(), line.size());
    }
    QCOMPARE(view->lineCount(), 100);
    QCOMPARE(view->totalLines(), qint64(250));
    QCOMPARE(view->line(0), QByteArray("150"));
    QCOMPARE(view->line(99), QByteArray("249"));
    // It follows the newest line once it has repainted.
    QVERIFY(QTest::qWaitFor([&] { return view->verticalScrollBar()->maximum() > 0; }, 2000));
    QVERIFY(view->followsNewest());

    // Scrolled up, it stays on the lines being read while more arrive.
    view->verticalScrollBar()->setValue(10);
    QByteArray readLine = view->line(10);
    for (int i = 250; i < 255; ++i) {
        QByteArray line = QByteArray::number(i);
        view->appendLine(line.constData(), line.size());
    }
    QVERIFY(QTest::qWaitFor([&] { return view->verticalScrollBar()->value() == 5; }, 2000));
    QCOMPARE(view->line(5), readLine);

    view->setFocus();
    // Ctrl+A then Ctrl+C copy all 100 held lines joined by '\n' with no trailing newline, so split
    // gives 100 parts: "155" to "254".
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QStringList copied = QApplication::clipboard()->text().split('\n');
    QCOMPARE(copied.size(), 100);
    QCOMPARE(copied.first(), QString("155"));
    QCOMPARE(copied.last(), QString("254"));
}

void UiLibraryTest::screenReadersReadTheNewestLines() {
    auto view = control_widget<ReceivedView>("display");
    view->setAccessibleName("Received data");
    for (int i = 0; i < 60; ++i)
        SetCtrlVal(panel_, 4, qPrintable(QString("%1 ").arg(i, 2, 16)));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(view);
    QVERIFY(accessible && accessible->textInterface());
    QCOMPARE(accessible->text(QAccessible::Name), QString("Received data"));
    QVERIFY(accessible->state().readOnly);
    QAccessibleTextInterface *text = accessible->textInterface();
    // Split gives 50 parts, so the lines are joined without a trailing newline.
    QString all = text->text(0, text->characterCount());
    // A page of the newest lines, oldest first.
    QCOMPARE(all.split('\n').size(), 50);
    QVERIFY(all.startsWith(" a \n b "));
    QVERIFY(all.endsWith("3b "));
}

namespace {

// Appends the bytes as the module hands them over: their "%2x " text.
void append_bytes(ReceivedView *view, const QByteArray &bytes, qint64 msecs = -1) {
    // A byte becomes lowercase hex right-justified to two places plus one space: 0x0a gives " a ",
    // 0xff gives "ff ". A negative msecs picks the two-argument appendLine, which stamps the line
    // with the current time, as timesAreLocalAndInOrder checks.
    QByteArray text;
    for (char byte : bytes)
        text += QByteArray::number(static_cast<unsigned char>(byte), 16).rightJustified(2, ' ') +
                ' ';
    if (msecs < 0)
        view->appendLine(text.constData(), int(text.size()));
    else
        view->appendLine(text.constData(), int(text.size()), msecs);
}

// All 256 values, 0 to 255 in order, so each value appears once at its own index.
QByteArray every_byte_value() {
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

// Uses local time on a fixed day, so the times shown match the expected text whatever the
// machine's time zone.
qint64 local_msecs(int hour, int minute, int second, int msec) {
    return QDateTime(QDate(2024, 3, 5), QTime(hour, minute, second, msec)).toMSecsSinceEpoch();
}

} // namespace

void UiLibraryTest::textColumnShowsEveryByteValue() {
    auto view = control_widget<ReceivedView>("display");
    control_widget<QCheckBox>("showText")->setChecked(true);
    const QByteArray all = every_byte_value();
    // 16 lines of 16 bytes. The text column shows 0x20 to 0x7e as themselves and every other value
    // as '.'.
    for (int start = 0; start < 256; start += 16)
        append_bytes(view, all.mid(start, 16));
    append_bytes(view, "Hi!"); // a shorter line: its text column lines up with the others
    QCOMPARE(view->lineCount(), 17);
    for (int row = 0; row < 16; ++row) {
        QByteArray expected;
        for (int value = row * 16; value < row * 16 + 16; ++value)
            expected += value >= 0x20 && value <= 0x7e ? char(value) : '.';
        QCOMPARE(view->shownLine(row), view->line(row) + ' ' + expected);
    }
    // "Hi!" fills 3 of 16 byte cells; the 13 missing cells take 3 characters each, plus the one
    // separating space, so "Hi!" starts at column 49 like the full lines.
    QCOMPARE(view->shownLine(16), QByteArray("48 69 21 ") + QByteArray(13 * 3 + 1, ' ') + "Hi!");
    // The hex the display was given is unchanged by the view of it.
    QCOMPARE(view->line(2), QByteArray("20 21 22 23 24 25 26 27 28 29 2a 2b 2c 2d 2e 2f "));
    QCOMPARE(view->lineBytes(15), all.mid(240, 16));
}

void UiLibraryTest::timesAreLocalAndInOrder_data() {
    QTest::addColumn<qint64>("msecs");
    QTest::addColumn<QByteArray>("shown");
    // Times show as HH:mm:ss.zzz, zero-padded on every field: 42 ms shows as ".042".
    QTest::newRow("midnight") << local_msecs(0, 0, 0, 0) << QByteArray("00:00:00.000");
    QTest::newRow("milliseconds") << local_msecs(9, 5, 7, 42) << QByteArray("09:05:07.042");
    QTest::newRow("last of a minute") << local_msecs(13, 59, 59, 999) << QByteArray("13:59:59.999");
    QTest::newRow("next minute") << local_msecs(14, 0, 0, 1) << QByteArray("14:00:00.001");
    QTest::newRow("last of the day") << local_msecs(23, 59, 59, 999) << QByteArray("23:59:59.999");
}

void UiLibraryTest::timesAreLocalAndInOrder() {
    QFETCH(qint64, msecs);
    QFETCH(QByteArray, shown);
    auto view = control_widget<ReceivedView>("display");
    control_widget<QCheckBox>("showTime")->setChecked(true);
    // Index 0 is this line, because init() gives every test an empty display. With time shown, the
    // time is followed by two spaces and then the hex " 1 ff ".
    append_bytes(view, "\x01\xff", msecs);
    QCOMPARE(view->lineTime(0), msecs);
    QCOMPARE(view->shownLine(0), shown + "   1 ff ");

    // Lines that arrive now carry now, in the order they came.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // These lines get no time from the caller, so each must carry a time within [before, after]
    // that never goes backwards from line to line.
    for (int i = 0; i < 50; ++i)
        append_bytes(view, QByteArray(1, char(i)));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    for (int i = 1; i <= 50; ++i) {
        QVERIFY(view->lineTime(i) >= before && view->lineTime(i) <= after);
        if (i > 1)
            QVERIFY(view->lineTime(i) >= view->lineTime(i - 1));
    }
}

void UiLibraryTest::optionsShowLinesReceivedBefore() {
    auto view = control_widget<ReceivedView>("display");
    const qint64 at = local_msecs(10, 20, 30, 456);
    // The newline byte shows as " a " in the hex and as '.' in the text column.
    append_bytes(view, "ok\n", at);
    QCOMPARE(view->shownLine(0), QByteArray("6f 6b  a "));
    auto showText = control_widget<QCheckBox>("showText");
    auto showTime = control_widget<QCheckBox>("showTime");
    QVERIFY(!showText->isChecked() && !showTime->isChecked()); // off at start
    // Each click redraws the line that was already held, in any order of turning the options on
    // and off.
    showText->click();
    QCOMPARE(view->shownLine(0), QByteArray("6f 6b  a  ok."));
    showTime->click();
    QCOMPARE(view->shownLine(0), QByteArray("10:20:30.456  6f 6b  a  ok."));
    showText->click();
    QCOMPARE(view->shownLine(0), QByteArray("10:20:30.456  6f 6b  a "));
    showTime->click();
    QCOMPARE(view->shownLine(0), QByteArray("6f 6b  a "));
}

void UiLibraryTest::clearThenNewBytes() {
    auto view = control_widget<ReceivedView>("display");
    // Both ways of clearing: the button whose displayOption is clear, and Ctrl+L on the view
    // itself.
    const auto clearings = std::vector<std::function<void()>>{
        [] { QTest::mouseClick(control_widget<QPushButton>("clear"), Qt::LeftButton); },
        [view] { QTest::keyClick(view, Qt::Key_L, Qt::ControlModifier); },
    };
    for (const auto &clear : clearings) {
        // Read before each round, because each round adds three lines ("old", "older" and "new")
        // and the count must grow by those three although the clear dropped two of them.
        const qint64 total = view->totalLines();
        append_bytes(view, "old");
        append_bytes(view, "older");
        view->selectAll();
        clear();
        QCOMPARE(view->lineCount(), 0);
        QCOMPARE(view->heldBytes(), qint64(0));
        // The selection made just before the clear must not survive it.
        QVERIFY(!view->hasSelection());
        append_bytes(view, "new");
        QCOMPARE(view->lineCount(), 1);
        QCOMPARE(view->line(0), QByteArray("6e 65 77 "));
        // Lines go on being counted: a reader of the display misses nothing.
        QCOMPARE(view->totalLines(), total + 3);
        QVERIFY(QTest::qWaitFor([&] { return view->followsNewest(); }, 2000));
    }
}

// heldBytes counts received bytes, not hex text. 1000 lines of 7 bytes under 100 bytes: 100 / 7
// gives 14 lines (98 bytes). 10 × 10 is exactly 100, giving 10 lines. 20 × 5 meets both bounds at
// once. A 6-byte line under a 4-byte bound is cut to 4 bytes and one line is held. 1,000,000 lines
// of 12 bytes stay under 64 MiB, so the line bound decides.
void UiLibraryTest::scrollbackLimits_data() {
    QTest::addColumn<qint64>("maximumLines");
    QTest::addColumn<qint64>("maximumBytes");
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("held");
    QTest::newRow("under both") << qint64(100) << qint64(1000) << 5 << 50 << 50;
    QTest::newRow("lines bound first") << qint64(100) << qint64(10000) << 5 << 250 << 100;
    QTest::newRow("bytes bound first") << qint64(1000) << qint64(100) << 7 << 250 << 14;
    QTest::newRow("bytes exactly full") << qint64(1000) << qint64(100) << 10 << 30 << 10;
    QTest::newRow("both at once") << qint64(20) << qint64(100) << 5 << 45 << 20;
    QTest::newRow("a line wider than the bound keeps its start")
        << qint64(10) << qint64(4) << 6 << 3 << 1;
    QTest::newRow("defaults: a million lines") << qint64(1'000'000) << qint64(64LL << 20) << 12
                                               << 1'000'123 << 1'000'000;
}

void UiLibraryTest::scrollbackLimits() {
    QFETCH(qint64, maximumLines);
    QFETCH(qint64, maximumBytes);
    QFETCH(int, lineBytes);
    QFETCH(int, lines);
    QFETCH(int, held);
    auto view = control_widget<ReceivedView>("display");
    view->setLimits(maximumLines, maximumBytes);
    const qint64 before = view->totalLines();
    QByteArray text;
    for (int i = 0; i < lines; ++i) {
        // Each line's first byte says which line it is (mod 256); the rest vary.
        QByteArray bytes(lineBytes, char(i * 7));
        bytes[0] = char(i);
        text.clear();
        for (char byte : bytes)
            text += QByteArray::number(uchar(byte), 16).rightJustified(2, ' ') + ' ';
        view->appendLine(text.constData(), int(text.size()));
    }
    QCOMPARE(view->lineCount(), held);
    QCOMPARE(view->totalLines(), before + lines);
    // A line wider than the byte bound is kept only up to the bound.
    const qint64 keptBytes = std::min<qint64>(lineBytes, maximumBytes);
    QCOMPARE(view->heldBytes(), held * keptBytes);
    QVERIFY(view->heldBytes() <= maximumBytes && view->lineCount() <= maximumLines);
    // The newest lines are the ones kept, oldest first.
    QCOMPARE(uchar(view->lineBytes(0)[0]), uchar(lines - held));
    QCOMPARE(uchar(view->lineBytes(held - 1)[0]), uchar(lines - 1));
    QCOMPARE(view->lineBytes(held - 1).size(), keptBytes);
    // Puts back the limits that the "defaults" row names.
    view->setLimits(1'000'000, 64LL << 20);
}

// HexBytes gives zero-padded pairs with single spaces and no trailing space, whatever is shown: "
// 0  1  a 41 ff " becomes "00 01 0a 41 ff". Text gives only the text column: 00, 01 and 0a become
// '.', 41 becomes 'A' and ff becomes '.'. AsShown pads "4f 4b " to the widest line, five bytes:
// three missing cells × 3 plus the separator, and then "OK".
void UiLibraryTest::copyFormats_data() {
    QTest::addColumn<bool>("showText");
    QTest::addColumn<bool>("showTime");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("copied");
    const int shown = int(ReceivedView::CopyFormat::AsShown);
    const int hex = int(ReceivedView::CopyFormat::HexBytes);
    const int text = int(ReceivedView::CopyFormat::Text);
    QTest::newRow("as shown, hex only") << false << false << shown << " 0  1  a 41 ff \n4f 4b ";
    QTest::newRow("as shown, with text")
        << true << false << shown << " 0  1  a 41 ff  ...A.\n4f 4b           OK";
    QTest::newRow("as shown, with time")
        << false << true << shown << "08:09:10.011   0  1  a 41 ff \n08:09:10.012  4f 4b ";
    QTest::newRow("hex bytes") << false << false << hex << "00 01 0a 41 ff\n4f 4b";
    QTest::newRow("hex bytes whatever is shown") << true << true << hex << "00 01 0a 41 ff\n4f 4b";
    QTest::newRow("text") << false << false << text << "...A.\nOK";
    QTest::newRow("text whatever is shown") << true << true << text << "...A.\nOK";
}

void UiLibraryTest::copyFormats() {
    QFETCH(bool, showText);
    QFETCH(bool, showTime);
    QFETCH(int, format);
    QFETCH(QString, copied);
    auto view = control_widget<ReceivedView>("display");
    append_bytes(view, QByteArray("\x00\x01\x0a\x41\xff", 5), local_msecs(8, 9, 10, 11));
    append_bytes(view, "OK", local_msecs(8, 9, 10, 12));
    control_widget<QCheckBox>("showText")->setChecked(showText);
    control_widget<QCheckBox>("showTime")->setChecked(showTime);
    QApplication::clipboard()->clear();
    view->selectAll();
    view->copy(ReceivedView::CopyFormat(format));
    QCOMPARE(QApplication::clipboard()->text(), copied);
    // For AsShown, also checks that Ctrl+C copies the same text as copy(AsShown).
    if (format == int(ReceivedView::CopyFormat::AsShown)) {
        QApplication::clipboard()->clear();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), copied);
    }
}

// Hex bytes copied from the display are what `xxd -r -p` turns back into the
// bytes received, all 256 values, whatever part of a line is selected.
void UiLibraryTest::hexCopyRoundTripsThroughXxd() {
    const QString xxd = QStandardPaths::findExecutable("xxd");
    // A missing xxd fails the test instead of skipping it.
    QVERIFY2(!xxd.isEmpty(), "xxd is not installed; run scripts/install-deps");
    auto view = control_widget<ReceivedView>("display");
    control_widget<QCheckBox>("showText")->setChecked(true);
    control_widget<QCheckBox>("showTime")->setChecked(true);
    const QByteArray all = every_byte_value();
    // Two lines, of 170 and 86 bytes. With time and text both shown, HexBytes must leave both
    // columns out.
    for (int start = 0; start < 256; start += 170)
        append_bytes(view, all.mid(start, 170));
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    struct Case {
        const char *what;
        std::function<void()> select;
        QByteArray bytes;
    };
    const QFontMetrics metrics(view->font());
    const int charWidth = metrics.horizontalAdvance('0');
    // The middle of a column: the time is 14 characters, then 3 a byte.
    auto column = [&](int at) { return QPoint(4 + at * charWidth + charWidth / 2, 4 + 2); };
    const Case cases[] = {
        {"all", [&] { view->selectAll(); }, all},
        {"from byte 2 to 5 of the first line by mouse",
         [&] {
             view->horizontalScrollBar()->setValue(0);
             view->verticalScrollBar()->setValue(0);
             // Scrolling to the top left first makes these points map to the start of the first
             // line. The press lands in byte 2's cell (column 20) and the release in byte 5's
             // (column 30), so the expected copy is bytes 2 to 5, all.mid(2, 4).
             QTest::mousePress(view->viewport(), Qt::LeftButton, {}, column(14 + 2 * 3));
             QTest::mouseMove(view->viewport(), column(14 + 5 * 3 + 1));
             QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, column(14 + 5 * 3 + 1));
         },
         all.mid(2, 4)},
    };
    for (const Case &test : cases) {
        test.select();
        view->copy(ReceivedView::CopyFormat::HexBytes);
        QProcess process;
        process.start(xxd, {"-r", "-p"});
        QVERIFY(process.waitForStarted());
        // Hex text is ASCII, so Latin-1 loses nothing. xxd -r -p reads plain hex pairs and skips
        // the spaces and newlines between them.
        process.write(QApplication::clipboard()->text().toLatin1());
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished());
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(process.readAllStandardOutput() == test.bytes, test.what);
    }
}

void UiLibraryTest::linesThatAreNotHexAreKeptAsText() {
    auto view = control_widget<ReceivedView>("display");
    // None of these is in the module's "%2x " form: "0 1" has no trailing space, "00 " would be
    // sent as " 0 ", " A " is uppercase, "41  42 " has two spaces, and "éé" is not ASCII. Each is
    // shown and held unchanged.
    for (const char *text : {"hello", "0 1", "00 ", " A ", "41  42 ", "éé"}) {
        view->clear();
        view->appendLine(text, int(strlen(text)));
        QCOMPARE(view->line(0), QByteArray(text));
        QCOMPARE(view->shownLine(0), QByteArray(text));
    }
}

namespace {

// Collects the regions the display's viewport is asked to paint.
class PaintSpy : public QObject {
  public:
    // The filter stays on the viewport until the spy is destroyed at the end of the test.
    explicit PaintSpy(QWidget *viewport) { viewport->installEventFilter(this); }
    QList<QRegion> regions;

  protected:
    // Returns false so that every paint still reaches the viewport; the spy only records.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

} // namespace

// New lines at the bottom move the pixels already drawn and paint only their
// own rows; lines that arrive out of view paint nothing.
void UiLibraryTest::paintsOnlyWhatChanged() {
    auto view = control_widget<ReceivedView>("display");
    // A fixed size that 200 lines overflow, so a scroll bar must appear.
    view->resize(400, 300);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // The display signals each time it has painted its newest line, which lets the test wait for
    // paints rather than sleep.
    QSignalSpy painted(view, &ReceivedView::newestLinePainted);
    for (int i = 0; i < 200; ++i)
        append_bytes(view, QByteArray(8, char(i)));
    QVERIFY(painted.wait(2000));
    QVERIFY(view->followsNewest() && view->verticalScrollBar()->maximum() > 0);
    // The scroll bar that came with the lines narrowed the view: one more
    // line, and the whole view is painted at its new width.
    QVERIFY(QTest::qWaitFor([&] { return view->verticalScrollBar()->isVisible(); }, 2000));
    append_bytes(view, "settled");
    QScrollBar *bar = view->verticalScrollBar();
    // Waits until the bar's range covers every line at the final width. The two processEvents
    // calls then deliver any paints still queued, so the spy sees only the paints caused by the
    // lines below.
    QVERIFY(QTest::qWaitFor(
        [&] { return bar->maximum() == view->lineCount() - bar->pageStep(); }, 2000));
    QApplication::processEvents();
    QApplication::processEvents();
    const int lineHeight = QFontMetrics(view->font()).lineSpacing();
    PaintSpy spy(view->viewport());

    for (int line = 0; line < 3; ++line) {
        spy.regions.clear();
        append_bytes(view, "new");
        QVERIFY(painted.wait(2000));
        QVERIFY(!spy.regions.isEmpty());
        // Each region for one new line may be at most two line heights tall; repainting the whole
        // 300 px view would fail this check.
        for (const QRegion &region : spy.regions)
            QVERIFY2(region.boundingRect().height() <= 2 * lineHeight,
                     qPrintable(QString("painted %1 px high for one line of %2 px: %3")
                                    .arg(region.boundingRect().height())
                                    .arg(lineHeight)
                                    .arg(QDebug::toString(region))));
    }

    // Scrolled up, away from the newest line: new lines change nothing in view.
    spy.regions.clear();
    // The scroll itself causes a paint, so the test waits for it and clears it before appending.
    view->verticalScrollBar()->setValue(10);
    QVERIFY(QTest::qWaitFor([&] { return !spy.regions.isEmpty(); }, 2000));
    spy.regions.clear();
    const int maximum = view->verticalScrollBar()->maximum();
    // The maximum growing by exactly 5 shows that all five lines were taken in and none dropped.
    for (int i = 0; i < 5; ++i)
        append_bytes(view, "away");
    // Once the display has taken them in, anything it would paint is posted.
    QVERIFY(QTest::qWaitFor([&] { return view->verticalScrollBar()->maximum() == maximum + 5; },
                            2000));
    QApplication::processEvents();
    QApplication::processEvents();
    QCOMPARE(view->verticalScrollBar()->value(), 10);
    QVERIFY2(spy.regions.isEmpty(), qPrintable(QDebug::toString(spy.regions)));
    // 200 + "settled" + 3 "new" + 5 "away" = 209, well under the line bound.
    QCOMPARE(view->lineCount(), 209);
}

// Creates the QApplication that the widgets, the clipboard and the accessibility queries need,
// then runs every slot.
QTEST_MAIN(UiLibraryTest)
#include "test_ui_library.moc"
