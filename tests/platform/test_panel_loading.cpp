// Loading panel files: the real one, and every way a file can be wrong, each
// ending in its own error code and exactly one line naming file and cause.
#include <QApplication>
#include <QtTest>

#include "panel_contract.h"
#include "program_copy.h"
#include "stderr_capture.h"
#include "tolvanrix.h"

namespace {

// Reads Tolvanrix.uir from the directory of the test binary and gives an empty array when it
// cannot be opened; initTestCase turns that empty result into a failure before any case depends on
// it.
QByteArray real_panel() {
    QFile file(QCoreApplication::applicationDirPath() + "/Tolvanrix.uir");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The real panel file with one text replaced; the test fails when the text is
// not there, so a change to the panel file cannot quietly empty a case.
QByteArray real_panel_with(const QByteArray &from, const QByteArray &to) {
    QByteArray panel = real_panel();
    // The message goes back as if it were the panel contents, so loading it fails with a code or
    // cause other than the row expects, and the row fails with this text in view.
    if (!panel.contains(from))
        return "replacement target missing: " + from;
    // QByteArray::replace changes every occurrence, not just the first, so a target that appears
    // more than once is changed everywhere.
    return panel.replace(from, to);
}

// Builds a Qt Designer dynamic property, with stdset="0" marking it as non-standard; for example,
// ("callback", "string", "OnDebug") gives <property name="callback"
// stdset="0"><string>OnDebug</string></property>, the exact text the rows below search for.
QByteArray dynamic_property(const char *name, const char *kind, const QByteArray &value) {
    return QByteArray("<property name=\"") + name + "\" stdset=\"0\"><" + kind + ">" + value +
           "</" + kind + "></property>";
}

// A control id or resource id as the panel file gives it.
QByteArray id_property(const char *name, int id) {
    return dynamic_property(name, "number", QByteArray::number(id));
}

} // namespace

// Each private slot runs as one test, initTestCase first; a slot ending in _data supplies the rows
// for the slot of the same name.
class PanelLoadingTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void realPanelLoadsWithItsControls();
    void badPanelFilesFailWithTheirCause_data();
    void badPanelFilesFailWithTheirCause();
    void directoryAndMissingFile();

  private:
    // Holds Broken.uir for every row and the program copies' working directory; it is removed when
    // the test object goes.
    QTemporaryDir dir_;
};

void PanelLoadingTest::initTestCase() {
    // The run-time engine must be initialised before any LoadPanel call.
    QVERIFY(InitRunTimeEngine(&Tolvanrix::module_description, nullptr, nullptr));
    QVERIFY(!real_panel().isEmpty());
}

void PanelLoadingTest::realPanelLoadsWithItsControls() {
    // Collects what is written to stderr while it lives, so the test can check that a good load
    // prints nothing at all.
    StderrCapture capture;
    int panel = LoadPanel(0, Tolvanrix::PANEL_FILE, Tolvanrix::MAIN_PANEL);
    // On failure, the captured error lines become the failure message.
    QVERIFY2(panel >= 0, qPrintable(capture.lines().join('\n')));
    QVERIFY(capture.lines().isEmpty());
    int port = 0, baud = 0;
    QCOMPARE(GetCtrlVal(panel, Tolvanrix::PORT_NUMBER, &port), 0);
    QCOMPARE(GetCtrlVal(panel, Tolvanrix::BAUD_RATE, &baud), 0);
    QCOMPARE(port, 1);
    QCOMPARE(baud, 115200);
    char label[32];
    QCOMPARE(GetCtrlVal(panel, Tolvanrix::CONNECT_BUTTON, label), 0);
    QCOMPARE(QByteArray(label), QByteArray("Connect"));
    QCOMPARE(DiscardPanel(panel), 0);
    // A second discard of the same handle must report UIE_INVALID_PANEL, which shows that the
    // first discard released it.
    QCOMPARE(DiscardPanel(panel), int(UIE_INVALID_PANEL));
}

void PanelLoadingTest::badPanelFilesFailWithTheirCause_data() {
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("cause");

    QTest::newRow("empty") << QByteArray() << int(UIE_NOT_A_PANEL_FILE) << "the file is empty";
    QTest::newRow("not XML") << QByteArray("PANEL 1\nCONTROL 4 button\n")
                             << int(UIE_NOT_A_PANEL_FILE) << "XML error at line 1";
    // Cutting the file in half leaves elements unclosed, so the XML parser stops at some point
    // that depends on the file; only the start of the cause is matched.
    QTest::newRow("truncated") << real_panel().left(real_panel().size() / 2)
                               << int(UIE_NOT_A_PANEL_FILE) << "not a panel file (XML error";
    QTest::newRow("other XML") << QByteArray("<html><body/></html>") << int(UIE_NOT_A_PANEL_FILE)
                               << "root element <html>, expected <ui>";
    // 3 << 20 is 3,145,728 trailing spaces: the panel itself stays intact, so only the size can
    // make the load fail.
    QTest::newRow("several megabytes")
        << real_panel() + QByteArray(3 << 20, ' ') << int(UIE_NOT_A_PANEL_FILE) << "file too large";
    using namespace Tolvanrix;
    // Moving the main panel to the next resource id keeps the file well formed but leaves nothing
    // under the id the test asks for.
    QTest::newRow("no main panel")
        << real_panel_with(id_property("resourceId", MAIN_PANEL),
                           id_property("resourceId", MAIN_PANEL + 1))
        << int(UIE_NO_SUCH_PANEL) << QString("no panel with resource id %1").arg(MAIN_PANEL);
    // Giving the transmit-text control the received-data id makes two widgets share one id.
    QTest::newRow("two controls, one id")
        << real_panel_with(id_property("controlId", TRANSMIT_TEXT),
                           id_property("controlId", RECEIVED_DATA))
        << int(UIE_DUPLICATE_CONTROL) << QString("two controls with id %1").arg(RECEIVED_DATA);
    // Removing the id property leaves the received-data display without a control number.
    QTest::newRow("missing control")
        << real_panel_with(id_property("controlId", RECEIVED_DATA), "") << int(UIE_BAD_CONTROL)
        << QString("no control %1 (received-data display)").arg(RECEIVED_DATA);
    QTest::newRow("wrong kind")
        << real_panel_with("<widget class=\"QLineEdit\" name=\"transmitText\">",
                           "<widget class=\"QLabel\" name=\"transmitText\">")
        << int(UIE_BAD_CONTROL)
        << QString("control %1 (transmit-text entry) is a read-only message, expected a text entry")
               .arg(TRANSMIT_TEXT);
    QTest::newRow("callback not in program")
        << real_panel_with(dynamic_property("callback", "string", "OnDebug"),
                           dynamic_property("callback", "string", "OnReset"))
        << int(UIE_UNKNOWN_CALLBACK) << "callback OnReset is not in the program";
    // The expected text shows the line break as \x0a, so the error still fits on the single line
    // the test demands.
    QTest::newRow("callback name with a line break, shown as an escape")
        << real_panel_with(dynamic_property("callback", "string", "OnPolling"),
                           dynamic_property("callback", "string", "On\nPolling"))
        << int(UIE_UNKNOWN_CALLBACK) << "callback On\\x0aPolling is not in the program";
    QTest::newRow("callback names a variable")
        << real_panel_with(dynamic_property("callback", "string", "OnDebug"),
                           dynamic_property("callback", "string", "baudrate"))
        << int(UIE_UNKNOWN_CALLBACK) << "callback baudrate names a variable";
    QTest::newRow("callback names main")
        << real_panel_with(dynamic_property("callback", "string", "OnDebug"),
                           dynamic_property("callback", "string", "main"))
        << int(UIE_UNKNOWN_CALLBACK) << "callback main is not a control callback";
    // The panel's own callback is swapped for a control callback, which the loader must reject for
    // a panel.
    QTest::newRow("control callback on the panel")
        << real_panel_with(dynamic_property("callback", "string", "panel_end"),
                           dynamic_property("callback", "string", "OnConnect"))
        << int(UIE_UNKNOWN_CALLBACK) << "callback OnConnect is not a panel callback";
    QTest::newRow("unknown widget class")
        << real_panel_with("<widget class=\"QSpinBox\"", "<widget class=\"QFancySpinner\"")
        << int(UIE_NOT_A_PANEL_FILE) << "unknown widget class QFancySpinner";
}

void PanelLoadingTest::badPanelFilesFailWithTheirCause() {
    QFETCH(QByteArray, contents);
    QFETCH(int, code);
    QFETCH(QString, cause);
    // Every row writes to the same path; Truncate below keeps a longer earlier row from leaving
    // bytes behind.
    QString path = dir_.filePath("Broken.uir");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();

    StderrCapture capture;
    // On failure, LoadPanel returns the error code itself, which is compared directly with the
    // row's code.
    int result = LoadPanel(0, qPrintable(path), Tolvanrix::MAIN_PANEL);
    QStringList lines = capture.lines();
    QCOMPARE(result, code);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QCoreApplication::applicationName() + ": cannot load panel " +
                                 path + ": "),
             qPrintable(lines[0]));
    QVERIFY2(lines[0].contains(cause), qPrintable(lines[0]));
    // Nothing half-built is left behind.
    QVERIFY(QApplication::topLevelWidgets().isEmpty());

    // The program itself, with this file as its panel file, ends with -1
    // (255 in the shell) and the same one line.
    ProgramEnd end = run_program_copy(path, dir_.path());
    QVERIFY(end.finished);
    QCOMPARE(end.exitCode, 255);
    QCOMPARE(end.errorLines.size(), 1);
    // The program names its panel file Tolvanrix.uir, not the full path that this test passed to
    // LoadPanel above.
    QVERIFY2(end.errorLines[0].startsWith("tolvanrix: cannot load panel Tolvanrix.uir: "),
             qPrintable(end.errorLines[0]));
    QVERIFY2(end.errorLines[0].contains(cause), qPrintable(end.errorLines[0]));
}

void PanelLoadingTest::directoryAndMissingFile() {
    StderrCapture capture;
    using Tolvanrix::MAIN_PANEL;
    // A directory exists but cannot be read as a file, so it gets a code distinct from a missing
    // file.
    QCOMPARE(LoadPanel(0, qPrintable(dir_.path()), MAIN_PANEL), int(UIE_FILE_UNREADABLE));
    QCOMPARE(LoadPanel(0, qPrintable(dir_.filePath("absent.uir")), MAIN_PANEL),
             int(UIE_FILE_NOT_FOUND));
    // A relative name is looked up beside the binary; the third line must say where the loader
    // looked.
    QCOMPARE(LoadPanel(0, "absent.uir", MAIN_PANEL), int(UIE_FILE_NOT_FOUND));
    QStringList lines = capture.lines();
    // Each of the three failed calls prints exactly one line.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].endsWith(dir_.path() + " is a directory"), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(": no such file"), qPrintable(lines[1]));
    QVERIFY2(lines[2].contains("absent.uir: file not found (looked in " +
                               QCoreApplication::applicationDirPath()),
             qPrintable(lines[2]));
}

// Creates the application object and runs the test slots of PanelLoadingTest.
QTEST_MAIN(PanelLoadingTest)
#include "test_panel_loading.moc"
