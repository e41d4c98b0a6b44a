// The life of a run: start, the main panel, events that change nothing, and
// the end on a close request, with the link as the run leaves it.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "child_process.h"
#include "link_state.h"
#include "program_copy.h"
#include "program_run.h"
#include "pty_pair.h"
#include "serial_library.h"
#include "wait_until.h"

namespace {

// Records, in order, what happens to top-level windows.
class WindowJournal : public QObject {
  public:
    QStringList entries;

    WindowJournal() { qApp->installEventFilter(this); }
    ~WindowJournal() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject *object, QEvent *event) override {
        auto widget = qobject_cast<QWidget *>(object);
        if (widget == nullptr || !widget->isWindow())
            return false;
        QString name = describe(widget);
        if (event->type() == QEvent::Show) {
            entries << "show " + name;
            if (!watched_.contains(widget)) {
                watched_ << widget;
                connect(widget, &QObject::destroyed, this,
                        [this, name] { entries << "destroy " + name; });
            }
        } else if (event->type() == QEvent::Hide) {
            entries << "hide " + name;
        }
        return false;
    }

  private:
    static QString describe(QWidget *widget) {
        if (widget->property("resourceId").isValid())
            return "main";
        return QString("blank %1x%2 '%3'")
            .arg(widget->width())
            .arg(widget->height())
            .arg(widget->windowTitle());
    }
    QList<QWidget *> watched_;
};

// Child roles: the module's main in a process where the engine is not ready
// for it, with no engine at all or with an engine never handed the module.
constexpr char MAIN_WITHOUT_ENGINE[] = "main without an engine";
constexpr char MAIN_BEFORE_MODULE[] = "main before the module";

int run_main_child(const QByteArray &role, int argc, char **argv) {
    if (role == MAIN_WITHOUT_ENGINE)
        return Tolvanrix::main(argc, argv);
    if (role != MAIN_BEFORE_MODULE)
        return 2;
    QApplication engine(argc, argv);
    return Tolvanrix::main(argc, argv);
}

} // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
  private slots:
    void closeRequestEndsRunAfterBlankPassAndDiscard();
    void focusAndQuietControlsChangeNothing();
    void focusEventsLeaveTheRunGoing_data();
    void focusEventsLeaveTheRunGoing();
    void closeRequestLeavesWindowToTheCallback();
    void runStartsWithTheLinkClosed();
    void runEndsLeavingAnOpenLinkOpen();
    void engineNotReadyEndsMainAtOnce_data();
    void engineNotReadyEndsMainAtOnce();
    void missingPanelFileEndsWith255AndOneLine();
    void noDisplayEndsWith255AndOneLine_data();
    void noDisplayEndsWith255AndOneLine();
};

void LifecycleTest::closeRequestEndsRunAfterBlankPassAndDiscard() {
    WindowJournal journal;
    bool wasShown = false;
    int result = run_program([&] { wasShown = main_panel_window() != nullptr; });
    QVERIFY(wasShown);
    QCOMPARE(result, 0);
    // The main panel goes only after the blank panel's whole pass.
    QStringList expected{"show main",         "show blank 0x0 ''",
                         "hide blank 0x0 ''", "destroy blank 0x0 ''",
                         "hide main",         "destroy main"};
    QCOMPARE(journal.entries, expected);
    QCOMPARE(Tolvanrix::flag_portopen, 0);
}

void LifecycleTest::focusAndQuietControlsChangeNothing() {
    QString labelBefore, labelAfter, statusBefore, statusAfter;
    bool stillShown = false;
    int result = run_program([&] {
        QWidget *window = main_panel_window();
        auto button = connect_button();
        auto status = status_line();
        QVERIFY(button && status);
        labelBefore = button->text();
        statusBefore = status->text();

        QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(window, &activate);
        QApplication::sendEvent(window, &deactivate);
        // Port number and baud rate carry the callbacks that do nothing.
        port_box()->setValue(7);
        baud_box()->setCurrentText("9600");
        QApplication::processEvents();

        labelAfter = button->text();
        statusAfter = status->text();
        stillShown = window->isVisible();
    });
    QCOMPARE(result, 0);
    QVERIFY(stillShown);
    QCOMPARE(labelAfter, labelBefore);
    QCOMPARE(statusAfter, statusBefore);
    QCOMPARE(Tolvanrix::flag_portopen, 0);
}

// Only a close request ends the run: a panel callback that quit on any other
// event would end the loop once the turn that sent it returned to the loop.
void LifecycleTest::focusEventsLeaveTheRunGoing_data() {
    QTest::addColumn<int>("eventType");
    QTest::newRow("got focus") << int(QEvent::WindowActivate);
    QTest::newRow("lost focus") << int(QEvent::WindowDeactivate);
}

void LifecycleTest::focusEventsLeaveTheRunGoing() {
    QFETCH(int, eventType);
    bool stillShown = false;
    int turnsRun = 0;
    const auto sendFocusEvent = [&] {
        QEvent focus(static_cast<QEvent::Type>(eventType));
        QApplication::sendEvent(main_panel_window(), &focus);
    };
    const auto lookAtThePanel = [&] { stillShown = main_panel_window() != nullptr; };
    int result = run_program_in_turns({sendFocusEvent, lookAtThePanel}, &turnsRun);
    QCOMPARE(result, 0);
    QCOMPARE(turnsRun, 2);
    QVERIFY(stillShown);
}

void LifecycleTest::closeRequestLeavesWindowToTheCallback() {
    // A panel without a callback ignores close requests altogether.
    int panel = NewPanel(0, "no callback", 0, 0, 100, 100);
    DisplayPanel(panel);
    QWidget *window = nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (candidate->windowTitle() == "no callback")
            window = candidate;
    QVERIFY(window);
    request_close(window);
    QVERIFY(window->isVisible());
    QCOMPARE(DiscardPanel(panel), 0);
}

// Whatever a run before left in flag_portopen, a run starts closed.
void LifecycleTest::runStartsWithTheLinkClosed() {
    Tolvanrix::flag_portopen = 1;
    int flagAtStart = -1;
    QString label;
    int result = run_program([&] {
        flagAtStart = Tolvanrix::flag_portopen;
        label = connect_label();
    });
    QCOMPARE(result, 0);
    QCOMPARE(flagAtStart, 0);
    QCOMPARE(label, QString("Connect"));
    QCOMPARE(Tolvanrix::flag_portopen, 0);
}

// The run ends without closing the link: the port stays open after main, and
// its callback still takes what the device sends.
void LifecycleTest::runEndsLeavingAnOpenLinkOpen() {
    PtyPair device;
    QVERIFY(device.ok());
    put_behind_com1(device);
    const auto closePort = qScopeGuard([] { CloseCom(1); });
    int result = run_program([&] {
        press_connect();
        QCOMPARE(Tolvanrix::flag_portopen, 1);
    });
    QCOMPARE(result, 0);
    QVERIFY2(GetInQLen(1) >= 0, GetRS232ErrorDetail());

    Tolvanrix::received_text[0] = '\0';
    QVERIFY(device.write("!"));
    QVERIFY(wait_until([] { return QByteArray(Tolvanrix::received_text) == "!"; }));
    QCOMPARE(GetInQLen(1), 0);
    QCOMPARE(CloseCom(1), 0);
}

// main asks the engine first: when the engine does not run, or runs without
// the module, main ends with -1 before it loads anything (a load would print
// its failure on standard error).
void LifecycleTest::engineNotReadyEndsMainAtOnce_data() {
    QTest::addColumn<QByteArray>("role");
    QTest::newRow("no engine") << QByteArray(MAIN_WITHOUT_ENGINE);
    QTest::newRow("engine without the module") << QByteArray(MAIN_BEFORE_MODULE);
}

void LifecycleTest::engineNotReadyEndsMainAtOnce() {
    QFETCH(QByteArray, role);
    ChildProcess child;
    QVERIFY(child.start(role));
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 255);
    QCOMPARE(child.errorLines().join('\n'), QString());
}

void LifecycleTest::missingPanelFileEndsWith255AndOneLine() {
    QTemporaryDir workDir;
    ProgramEnd end = run_program_copy(QString(), workDir.path());
    QVERIFY(end.finished);
    QCOMPARE(end.exitCode, 255);
    QCOMPARE(end.errorLines.size(), 1);
    // Looked for beside the program, never in the working directory.
    QVERIFY2(end.errorLines[0].startsWith(
                 "tolvanrix: cannot load panel Tolvanrix.uir: file not found (looked in " +
                 end.programDir),
             qPrintable(end.errorLines[0]));
    QVERIFY(!end.errorLines[0].contains(workDir.path()));
}

// The real program where Qt can reach no display ends as an engine that did
// not start: 255 and one line that says why and what to do.
void LifecycleTest::noDisplayEndsWith255AndOneLine_data() {
    QTest::addColumn<QString>("display"); // empty: not set
    QTest::addColumn<QString>("cause");
    QTest::newRow("DISPLAY not set") << QString() << "no display (DISPLAY is not set)";
    QTest::newRow("DISPLAY names no server") << ":99999"
                                             << "could not connect to display :99999";
}

void LifecycleTest::noDisplayEndsWith255AndOneLine() {
    QFETCH(QString, display);
    QFETCH(QString, cause);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("DISPLAY");
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    QTemporaryDir workDir;
    ProgramEnd end = run_program_copy(QCoreApplication::applicationDirPath() + "/Tolvanrix.uir",
                                      workDir.path(), environment);
    QVERIFY(end.finished);
    QCOMPARE(end.exitCode, 255);
    QCOMPARE(end.errorLines.join('\n'),
             "tolvanrix: cannot start the user interface: " + cause +
                 "; run it in a desktop session, or set QT_QPA_PLATFORM=offscreen to run without a "
                 "window");
}

int main(int argc, char **argv) {
    if (const QByteArray role = child_role(); !role.isEmpty())
        return run_main_child(role, argc, argv);
    QApplication app(argc, argv);
    LifecycleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_lifecycle.moc"
