// The life of a run: start, the main panel, events that change nothing, and
// the end on a close request.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "link_state.h"
#include "program_copy.h"
#include "program_run.h"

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

} // namespace

class LifecycleTest : public QObject {
    Q_OBJECT
  private slots:
    void closeRequestEndsRunAfterBlankPassAndDiscard();
    void focusAndQuietControlsChangeNothing();
    void closeRequestLeavesWindowToTheCallback();
    void missingPanelFileEndsWith255AndOneLine();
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
        auto button = main_panel_control<QPushButton>(4);
        auto status = main_panel_control<QLineEdit>(10);
        QVERIFY(button && status);
        labelBefore = button->text();
        statusBefore = status->text();

        QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(window, &activate);
        QApplication::sendEvent(window, &deactivate);
        // Port number and baud rate carry the callbacks that do nothing.
        main_panel_control<QSpinBox>(5)->setValue(7);
        main_panel_control<QComboBox>(6)->setCurrentText("9600");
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

QTEST_MAIN(LifecycleTest)
#include "test_lifecycle.moc"
