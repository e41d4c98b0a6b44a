// The device chooser in the main window, over fixture device trees and real
// pseudo-terminals: what it lists, what it shows at start, what a typed or
// picked path does at the next connect, and where the keyboard goes after a
// connect.
#include <QAbstractItemModel>
#include <QtTest>

#include "device_chooser.h"
#include "device_tree.h"
#include "program_run.h"
#include "pty_pair.h"
#include "serial_devices.h"
#include "serial_library.h"
#include "stderr_capture.h"
#include "wait_until.h"

namespace {

// Fields in order: product, maker, serial, vendorId, productId, byIdName. board's byIdName is
// empty, so plugging it makes no by-id link.
const DeviceTree::Usb ftdi{
    "FT232R USB UART", "FTDI", "A1B2", "0403", "6001", "usb-FTDI_FT232R_USB_UART_A1B2-if00-port0"};
const DeviceTree::Usb board{"Pico", "Raspberry Pi", "E6614C311B", "2e8a", "000a", ""};

// The chooser is recognised by its deviceChooser property being 1, that is COM1. Returns nullptr
// when no main panel is shown or no combo box carries that property.
QComboBox *chooser() {
    QWidget *window = main_panel_window();
    if (window == nullptr)
        return nullptr;
    for (QComboBox *combo : window->findChildren<QComboBox *>())
        if (combo->property("deviceChooser").toInt() == 1)
            return combo;
    return nullptr;
}

// Reads one model column, row by row. Column 0 holds device paths and column 1 their descriptions.
QStringList column(const QComboBox *combo, int column) {
    QStringList texts;
    const QAbstractItemModel *model = combo->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

// Replaces the box's text by key presses, as the operator types.
void type_into(QComboBox *combo, const QString &text) {
    // Selecting all and pressing Backspace clears the box first. An empty `text` therefore leaves
    // the box empty.
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(combo->lineEdit(), text);
}

QWidget *focused_in_window() {
    return main_panel_window() ? main_panel_window()->focusWidget() : nullptr;
}

// The status line the tests expect after a successful connect on COM1.
QString connected_to(const QString &path) {
    return QString("Connected to COM1 (%1) as port 1 at 115200 baud, 8N1").arg(path);
}

// A panel of its own for the rules the panel file states: a button that
// hands the focus on, and choosers where they cannot be.
const char *focus_panel = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QWidget" name="panel">
  <property name="resourceId" stdset="0"><number>2</number></property>
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QPushButton" name="button">
    <property name="text"><string>&amp;Open</string></property>
    <property name="controlId" stdset="0"><number>2</number></property>
    <property name="focusAfterLabel" stdset="0"><string>Close</string></property>
    <property name="focusTarget" stdset="0"><string>entry</string></property>
   </widget></item>
   <item><widget class="QLineEdit" name="entry">
    <property name="controlId" stdset="0"><number>3</number></property>
   </widget></item>
  </layout>
 </widget>
</ui>
)";

// Loads panel 2 from a panel file holding `contents`: its handle or the error.
int load_panel(const QTemporaryDir &dir, const QByteArray &contents) {
    // Returns -1000 when the file cannot be written, which fails every caller's check on the
    // handle.
    QFile file(dir.filePath("test.uir"));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return -1000;
    file.close();
    // The engine is started here because these panels load outside run_program.
    InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr);
    return LoadPanel(0, qPrintable(file.fileName()), 2);
}

} // namespace

// Each test builds its own fixture tree and runs the program, or loads a panel, against it.
class DeviceChooserTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void listsTheDevicesAndFollowsPlugs();
    void showsTheDefaultAtStart_data();
    void showsTheDefaultAtStart();
    void pickedEntryNamesItsPathAlone();
    void typedPathIsOpenedAtTheNextConnect_data();
    void typedPathIsOpenedAtTheNextConnect();
    void failedConnectNamesTheTypedPathAndKeepsTheFocus();
    void focusMovesOnlyWhenTheLabelTurns();
    void panelFileMistakesAreCaughtAtLoad_data();
    void panelFileMistakesAreCaughtAtLoad();

  private:
    // A fresh tree for each test function, made in init.
    std::unique_ptr<DeviceTree> tree_;
};

void DeviceChooserTest::init() {
    tree_ = std::make_unique<DeviceTree>();
    QVERIFY(tree_->ok());
    // Device lookups read the fixture tree instead of the real root until cleanup resets it.
    tolvanrix::ui::setDeviceTreeRoot(tree_->root());
    // Cleared so that a value set by one data row does not carry into the next test.
    qunsetenv("TOLVANRIX_COM1");
}

void DeviceChooserTest::cleanup() {
    CloseCom(1); // the program leaves the port open at its end
    tolvanrix::ui::setDeviceTreeRoot("/");
}

void DeviceChooserTest::listsTheDevicesAndFollowsPlugs() {
    tree_->add8250Port("ttyS0", 4);
    tree_->add8250Port("ttyS1", 0);
    tree_->plugUsb("ttyUSB0", ftdi, 1);
    tree_->plugUsb("ttyACM0", board, 2);
    int result = run_program([&] {
        QComboBox *combo = chooser();
        QVERIFY(combo);
        QVERIFY(combo->isEditable());
        // Rows come in path order, ACM before USB before S. ttyS1, whose UART type is 0, is not
        // listed.
        QCOMPARE(column(combo, 0), QStringList({"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0"}));
        QCOMPARE(column(combo, 1),
                 QStringList({"Pico (Raspberry Pi), serial E6614C311B",
                              "FT232R USB UART (FTDI), serial A1B2", "16550A UART"}));
        QCOMPARE(combo->currentText(), QString("/dev/ttyS0")); // two USB devices: no guess

        // The typed path is assigned to COM1 at once, with no connect.
        type_into(combo, "/dev/serial/by-id/" + ftdi.byIdName);
        combo->lineEdit()->setCursorPosition(5); // mid-edit when the list changes
        QCOMPARE(QString::fromStdString(AssignedComDevice(1)),
                 "/dev/serial/by-id/" + ftdi.byIdName);

        // Nobody touches anything: a plug and an unplug show within a second,
        // and the typed text stays.
        tree_->plugUsb("ttyUSB1", ftdi, 3);
        // Each wait allows up to 1000 ms for the chooser to notice the tree change without any
        // input.
        QVERIFY(wait_until([&] { return column(combo, 0).contains("/dev/ttyUSB1"); }, 1000));
        tree_->unplug("ttyACM0");
        QVERIFY(wait_until([&] { return !column(combo, 0).contains("/dev/ttyACM0"); }, 1000));
        QCOMPARE(column(combo, 0), QStringList({"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"}));
        QCOMPARE(combo->currentText(), "/dev/serial/by-id/" + ftdi.byIdName);
        QCOMPARE(combo->lineEdit()->cursorPosition(), 5);
        QCOMPARE(QString::fromStdString(AssignedComDevice(1)),
                 "/dev/serial/by-id/" + ftdi.byIdName);

        // An emptied box stands for the default, which it shows greyed.
        QCOMPARE(combo->lineEdit()->placeholderText(), QString("/dev/ttyS0"));
        // With ttyUSB1 gone only one USB device is left, so it becomes the default shown as
        // placeholder.
        tree_->unplug("ttyUSB1");
        QVERIFY(wait_until([&] { return combo->lineEdit()->placeholderText() == "/dev/ttyUSB0"; },
                           1000));
        type_into(combo, "");
        // Emptying the box hands COM1 back to the default.
        QCOMPARE(AssignedComDevice(1), DefaultComDevice(1));
    });
    QCOMPARE(result, 0);
    // The choice went with the window.
    QCOMPARE(AssignedComDevice(1), std::string("/dev/ttyS0"));
}

void DeviceChooserTest::showsTheDefaultAtStart_data() {
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QStringList>("usbDevices");
    QTest::addColumn<QString>("shown");
    // The environment variable wins even with a single USB device present. A lone USB or ACM
    // device is chosen next, and with none the default falls back to /dev/ttyS0.
    QTest::newRow("environment") << QByteArray("/tmp/from-environment") << QStringList{"ttyUSB0"}
                                 << "/tmp/from-environment";
    QTest::newRow("only USB device") << QByteArray() << QStringList{"ttyUSB4"} << "/dev/ttyUSB4";
    QTest::newRow("only ACM device") << QByteArray() << QStringList{"ttyACM1"} << "/dev/ttyACM1";
    QTest::newRow("no USB device") << QByteArray() << QStringList{} << "/dev/ttyS0";
}

void DeviceChooserTest::showsTheDefaultAtStart() {
    QFETCH(QByteArray, environment);
    QFETCH(QStringList, usbDevices);
    QFETCH(QString, shown);
    tree_->add8250Port("ttyS0", 4);
    int busPort = 1;
    // busPort is raised for each device so that every one gets its own USB directory.
    for (const QString &node : usbDevices)
        tree_->plugUsb(node, board, busPort++);
    if (!environment.isEmpty())
        qputenv("TOLVANRIX_COM1", environment);
    int result = run_program([&] {
        QCOMPARE(chooser()->currentText(), shown);
        QCOMPARE(QString::fromStdString(AssignedComDevice(1)), shown);
        // What the box shows stays what a connect opens, whatever is plugged.
        tree_->plugUsb("ttyUSB9", ftdi, 9);
        QVERIFY(wait_until([&] { return column(chooser(), 0).contains("/dev/ttyUSB9"); }, 1000));
        QCOMPARE(chooser()->currentText(), shown);
    });
    QCOMPARE(result, 0);
}

void DeviceChooserTest::pickedEntryNamesItsPathAlone() {
    tree_->add8250Port("ttyS0", 4);
    tree_->plugUsb("ttyUSB0", ftdi, 1);
    tree_->plugUsb("ttyUSB1", board, 2);
    int result = run_program([&] {
        QComboBox *combo = chooser();
        combo->setFocus();
        // The list reads ttyUSB0, ttyUSB1, ttyS0, so Up from the last row goes to ttyUSB1, then
        // ttyUSB0.
        QTest::keyClick(combo, Qt::Key_Up); // from /dev/ttyS0 up the list
        QCOMPARE(combo->currentText(), QString("/dev/ttyUSB1"));
        QCOMPARE(AssignedComDevice(1), std::string("/dev/ttyUSB1"));
        QTest::keyClick(combo, Qt::Key_Up);
        QCOMPARE(combo->lineEdit()->text(), QString("/dev/ttyUSB0"));
        QCOMPARE(AssignedComDevice(1), std::string("/dev/ttyUSB0"));
    });
    QCOMPARE(result, 0);
}

void DeviceChooserTest::typedPathIsOpenedAtTheNextConnect_data() {
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("pty") << false;
    QTest::newRow("link to a pty") << true;
}

void DeviceChooserTest::typedPathIsOpenedAtTheNextConnect() {
    QFETCH(bool, throughLink);
    PtyPair first, second;
    QVERIFY(first.ok() && second.ok());
    // In the link row, secondPath is a symlink inside the tree, and the status must name that path
    // as typed.
    const QString secondPath = throughLink ? tree_->root() + "/by-name" : second.slavePath();
    if (throughLink)
        QVERIFY(QFile::link(second.slavePath(), secondPath));
    int result = run_program([&] {
        type_into(chooser(), first.slavePath());
        press_connect();
        QCOMPARE(status(), connected_to(first.slavePath()));
        QCOMPARE(focused_in_window(), entry());
        QVERIFY(first.write("a"));
        QCOMPARE(first.read(0, 0), QByteArray());

        // A new choice while open changes nothing until the next connect.
        type_into(chooser(), secondPath);
        // Typing while connected leaves the status on the first device.
        QCOMPARE(status(), connected_to(first.slavePath()));
        press_connect();
        QCOMPARE(status(), QString("Disconnected"));
        QCOMPARE(focused_in_window(), connect_button()); // a close leaves the focus where it was
        press_connect();
        QCOMPARE(status(), connected_to(secondPath));
        QCOMPARE(focused_in_window(), entry());
        entry()->setText("hi");
        QTest::keyClick(entry(), Qt::Key_Return);
        // Return in the entry sends its text with a line feed to the second device.
        QCOMPARE(second.read(3, 5000), QByteArray("hi\n"));
        // A last press closes the port again.
        press_connect();
    });
    QCOMPARE(result, 0);
}

void DeviceChooserTest::failedConnectNamesTheTypedPathAndKeepsTheFocus() {
    // A path inside the fresh tree that nothing creates, so the open fails with "No such file or
    // directory".
    const QString missing = tree_->root() + "/no-such-device";
    int result = run_program([&] {
        type_into(chooser(), missing);
        press_connect();
        QCOMPARE(connect_label(), QString("Connect"));
        QCOMPARE(status(),
                 QString("cannot open COM1 (%1): No such file or directory").arg(missing));
        QCOMPARE(focused_in_window(), connect_button());
    });
    QCOMPARE(result, 0);
}

// focusAfterLabel says the focus moves to the entry only when the label changes to Close. Setting
// Close while already Close, or setting Open, keeps it on the button, so only the second and fifth
// steps move it.
void DeviceChooserTest::focusMovesOnlyWhenTheLabelTurns() {
    QTemporaryDir dir;
    const int panel = load_panel(dir, focus_panel);
    QVERIFY(panel >= 0);
    DisplayPanel(panel);
    QWidget *window = nullptr;
    // The window is the visible top level whose resourceId is 2.
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->property("resourceId").toInt() == 2 && top->isVisible())
            window = top;
    QVERIFY(window);
    auto button = window->findChild<QPushButton *>("button");
    auto entry = window->findChild<QLineEdit *>("entry");

    const struct {
        const char *label;
        bool focusMoves;
    } steps[] = {
        {"Open", false}, {"Close", true}, {"Close", false}, {"Open", false}, {"Close", true}};
    for (const auto &step : steps) {
        // The focus goes back to the button before each step, so any move is the step's own doing.
        button->setFocus();
        QCOMPARE(SetCtrlAttribute(panel, 2, ATTR_LABEL_TEXT, step.label), 0);
        QVERIFY2(window->focusWidget() ==
                     (step.focusMoves ? static_cast<QWidget *>(entry) : button),
                 step.label);
    }
    QCOMPARE(DiscardPanel(panel), 0);
}

void DeviceChooserTest::panelFileMistakesAreCaughtAtLoad_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("cause");
    // Each row edits focus_panel by replacing `from` with `to`. `cause` is how the single error
    // line must end.
    QTest::newRow("focus target missing")
        << QByteArray("<string>entry</string>") << QByteArray("<string>entyr</string>")
        << "button button gives the focus to entyr, which the panel does not have";
    QTest::newRow("chooser on a line edit")
        << QByteArray("<widget class=\"QLineEdit\" name=\"entry\">")
        << QByteArray("<widget class=\"QLineEdit\" name=\"entry\"><property name=\"deviceChooser\" "
                      "stdset=\"0\"><number>1</number></property>")
        << "device chooser entry is a QLineEdit, not a combo box";
    QTest::newRow("chooser of COM0")
        << QByteArray("<item><widget class=\"QLineEdit\"")
        << QByteArray("<item><widget class=\"QComboBox\" name=\"chooser\"><property "
                      "name=\"deviceChooser\" "
                      "stdset=\"0\"><number>0</number></property></widget></item><item><widget "
                      "class=\"QLineEdit\"")
        << "device chooser chooser names COM0, not a COM number from 1 up";
}

void DeviceChooserTest::panelFileMistakesAreCaughtAtLoad() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, cause);
    QByteArray contents(focus_panel);
    // Checked first so that a row whose `from` no longer matches fails, instead of loading the
    // panel unchanged.
    QVERIFY(contents.contains(from));
    contents.replace(from, to);
    QTemporaryDir dir;
    StderrCapture capture;
    // Every mistake must be refused with UIE_BAD_CONTROL and exactly one line on standard error.
    QCOMPARE(load_panel(dir, contents), int(UIE_BAD_CONTROL));
    QCOMPARE(capture.lines().size(), 1);
    QVERIFY2(capture.lines().first().endsWith(cause), qPrintable(capture.lines().first()));
}

QTEST_MAIN(DeviceChooserTest)
#include "test_device_chooser.moc"
