// The user-interface layer over a small panel of its own: values, attributes,
// events, and handles that name nothing.
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

#include "received_view.h"

using tolvanrix::ui::ReceivedView;
#include "ui_library.h"

namespace {

struct Call {
    int panel, control, event;
};
QList<Call> calls;

int on_control(int panel, int control, int event, void *, int, int) {
    calls.append({panel, control, event});
    return 0;
}
int on_panel(int panel, int event, void *, int, int) {
    calls.append({panel, 0, event});
    return 0;
}

const ExternalName test_names[] = {
    external_function("_on_control", &on_control),
    external_function("_on_panel", &on_panel),
};
const ModuleDescription test_module = {test_names, 2, nullptr, 0};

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

template <typename T> T *control_widget(const char *name) {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto widget = window->findChild<T *>(name))
            return widget;
    return nullptr;
}

// Types text as key presses, characters outside ASCII included.
void type_text(QWidget *widget, const QString &text) {
    for (QChar character : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(widget, &press);
    }
}

} // namespace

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

  private:
    QTemporaryDir dir_;
    int panel_ = -1;
};

void UiLibraryTest::initTestCase() {
    QVERIFY(InitRunTimeEngine(&test_module, nullptr, nullptr));
    QFile file(dir_.filePath("test.uir"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(test_panel);
}

void UiLibraryTest::init() {
    panel_ = LoadPanel(0, qPrintable(dir_.filePath("test.uir")), 3);
    QVERIFY(panel_ >= 0);
    DisplayPanel(panel_);
    calls.clear();
}

void UiLibraryTest::cleanup() {
    DiscardPanel(panel_);
}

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
    entry->setValidator(nullptr);
    entry->setMaxLength(100);
    entry->setText(text);
    QByteArray buffer(size + 8, '#');
    QCOMPARE(GetCtrlVal(panel_, 3, buffer.data(), size), 0);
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
    type_text(entry, "abcdefgh");
    QCOMPARE(entry->text(), QString("abcdef"));
}

// The program takes the entry's text as C text, which a NUL would end early:
// a paste holding one is refused whole, as a paste past the limit is.
void UiLibraryTest::entryRefusesNul() {
    auto entry = control_widget<QLineEdit>("entry");
    entry->clear();
    QApplication::clipboard()->setText(QString("ab") + QChar(0) + "cd");
    entry->paste();
    QCOMPARE(entry->text(), QString());
    QApplication::clipboard()->setText("abcd");
    entry->paste();
    QCOMPARE(entry->text(), QString("abcd"));
    entry->setFocus();
    type_text(entry, QString(QChar(0)));
    QCOMPARE(entry->text(), QString("abcd"));
}

void UiLibraryTest::labelTextAndColour() {
    auto button = control_widget<QPushButton>("button");
    QCOMPARE(SetCtrlAttribute(panel_, 2, ATTR_LABEL_TEXT, "DisConnect"), 0);
    QCOMPARE(SetCtrlAttribute(panel_, 2, ATTR_LABEL_COLOR, 0x008080), 0);
    QCOMPARE(button->text(), QString("DisConnect"));
    QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(0x00, 0x80, 0x80));
    QCOMPARE(SetCtrlAttribute(panel_, 2, 999, 1), int(UIE_INVALID_ATTRIBUTE));
    QCOMPARE(SetCtrlAttribute(panel_, 3, ATTR_LABEL_TEXT, "x"), int(UIE_INVALID_ATTRIBUTE));
}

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
    button->setText(before);
    QCOMPARE(SetCtrlAttribute(panel_, 2, ATTR_LABEL_TEXT, qPrintable(label)), 0);
    QCOMPARE(button->text(), shown);
    // The program reads back the label it set, without the marker.
    char text[32];
    QCOMPARE(GetCtrlVal(panel_, 2, text), 0);
    QCOMPARE(QString(text), label.contains('&') ? QString(label).remove('&') : label);
}

void UiLibraryTest::eventsReachTheirCallbacks() {
    auto button = control_widget<QPushButton>("button");
    auto entry = control_widget<QLineEdit>("entry");
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(entry, Qt::Key_Return);
    QWidget *window = button->window();
    QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window, &activate);
    QApplication::sendEvent(window, &deactivate);
    QCloseEvent close;
    QApplication::sendEvent(window, &close);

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
    for (int bad : {-1, 0, panel_ + 1000}) {
        QCOMPARE(GetCtrlVal(bad, 2, &value), int(UIE_INVALID_PANEL));
        QCOMPARE(GetCtrlVal(bad, 2, text), int(UIE_INVALID_PANEL));
        QCOMPARE(SetCtrlVal(bad, 4, "x"), int(UIE_INVALID_PANEL));
        QCOMPARE(SetCtrlAttribute(bad, 2, ATTR_LABEL_TEXT, "x"), int(UIE_INVALID_PANEL));
        QCOMPARE(DisplayPanel(bad), int(UIE_INVALID_PANEL));
        QCOMPARE(HidePanel(bad), int(UIE_INVALID_PANEL));
        QCOMPARE(DiscardPanel(bad), int(UIE_INVALID_PANEL));
    }
    QCOMPARE(GetCtrlVal(panel_, 99, &value), int(UIE_INVALID_CONTROL));
    QCOMPARE(SetCtrlVal(panel_, 99, "x"), int(UIE_INVALID_CONTROL));
    // Text that is no number reads as 0 with an error.
    value = 42;
    SetCtrlVal(panel_, 5, "not a number");
    QCOMPARE(GetCtrlVal(panel_, 5, &value), int(UIE_WRONG_VALUE_TYPE));
    QCOMPARE(value, 0);
    QCOMPARE(SetCtrlVal(panel_, 2, "x"), int(UIE_WRONG_VALUE_TYPE));
}

void UiLibraryTest::displayAddsOneLinePerValue() {
    auto view = control_widget<ReceivedView>("display");
    QCOMPARE(SetCtrlVal(panel_, 4, " a 41 "), 0);
    QCOMPARE(SetCtrlVal(panel_, 4, ""), 0); // adds nothing
    QCOMPARE(SetCtrlVal(panel_, 4, "ff "), 0);
    QCOMPARE(view->lineCount(), 2);
    QCOMPARE(view->line(0), QByteArray(" a 41 "));
    QCOMPARE(view->line(1), QByteArray("ff "));
    QCOMPARE(SetCtrlVal(panel_, 5, "cannot open COM1"), 0);
    QCOMPARE(control_widget<QLineEdit>("message")->text(), QString("cannot open COM1"));
}

void UiLibraryTest::displayKeepsItsNewestLinesAndCopies() {
    auto view = control_widget<ReceivedView>("display");
    view->setMaximumLines(100);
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
    QString all = text->text(0, text->characterCount());
    // A page of the newest lines, oldest first.
    QCOMPARE(all.split('\n').size(), 50);
    QVERIFY(all.startsWith(" a \n b "));
    QVERIFY(all.endsWith("3b "));
}

QTEST_MAIN(UiLibraryTest)
#include "test_ui_library.moc"
