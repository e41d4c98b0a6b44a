// The operator's inputs through the whole program against a pseudo-terminal:
// pastes, fast presses, the history of sent lines and the display's own
// controls, as the device sees and shows them.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QtTest>

#include "link_state.h"
#include "program_run.h"
#include "pty_pair.h"
#include "received_view.h"
#include "serial_library.h"
#include "wait_until.h"

namespace {

// Looks up a child of the main panel by object name; gives null when no main panel is shown.
template <typename T> T *named(const char *name) {
    QWidget *window = main_panel_window();
    return window ? window->findChild<T *>(name) : nullptr;
}

// The window as the operator has it: active, so mnemonics and focus work.
void activate() {
    QWidget *window = main_panel_window();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

// Presses the connect button once and requires the link to be open afterwards.
void connect_link() {
    press_connect();
    QCOMPARE(Tolvanrix::flag_portopen, 1);
}

} // namespace

// Each test runs its steps inside run_program while the program runs, and checks at the device end
// of a pseudo-terminal what the program sent.
class InputsTest : public QObject {
    Q_OBJECT
  private slots:
    void init();
    void cleanup();
    void pastesReachTheDevice_data();
    void pastesReachTheDevice();
    void everyPressSendsOneLine_data();
    void everyPressSendsOneLine();
    void historyRecallsWhatWasSent();
    void displayControlsShowWhatCame();
    void mnemonicsAreUnique();

  private:
    // A new pseudo-terminal for each test function, put behind COM1 by init.
    std::unique_ptr<PtyPair> device_;
};

// Qt Test calls init before each test function and each data row, so no row reads bytes that an
// earlier one left.
void InputsTest::init() {
    device_ = std::make_unique<PtyPair>();
    QVERIFY(device_->ok());
    put_behind_com1(*device_);
}

void InputsTest::cleanup() {
    // Closes the port the run last used, or COM1 when comport was never set above 0.
    CloseCom(Tolvanrix::comport > 0 ? Tolvanrix::comport : 1);
}

void InputsTest::pastesReachTheDevice_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("message");
    const QString nul(QChar(0));
    // Tab, CR and LF pass unchanged, and sending adds one LF at the end.
    QTest::newRow("tab, CR, LF as they are") << "a\tb\r\nc" << QByteArray("a\tb\r\nc\n") << "";
    // The NUL is dropped and the text after it is kept, so "*IDN?" and "more" arrive joined.
    QTest::newRow("after a NUL, not cut there")
        << "*IDN?" + nul + "more" << QByteArray("*IDN?more\n")
        << "left out of the paste: 1 NUL byte";
    // 600 bytes pasted, 510 kept, 90 reported as left out.
    QTest::newRow("past 510 bytes") << QString(600, 'p') << QByteArray(510, 'p') + '\n'
                                    << "left out of the paste: 90 bytes past the 510-byte limit";
    // 509 bytes of 'a' plus the two UTF-8 bytes of "é" make 511; "é" is not split, so both of its
    // bytes are left out and 509 are sent.
    QTest::newRow("at a character boundary")
        << QString(509, 'a') + QString::fromUtf8("é") << QByteArray(509, 'a') + '\n'
        << "left out of the paste: 2 bytes past the 510-byte limit";
}

void InputsTest::pastesReachTheDevice() {
    QFETCH(QString, pasted);
    QFETCH(QByteArray, sent);
    QFETCH(QString, message);
    int result = run_program([&] {
        connect_link();
        activate();
        entry()->setFocus();
        QApplication::clipboard()->setText(pasted);
        QTest::keyClick(entry(), Qt::Key_V, Qt::ControlModifier);
        // An empty message means the row does not check the status line.
        if (!message.isEmpty())
            QCOMPARE(status(), message);
        QTest::keyClick(entry(), Qt::Key_Return);
        // Reads the expected number of bytes, waiting up to 5000 ms.
        QCOMPARE(device_->read(int(sent.size()), 5000), sent);
        // lenght_of_text counts the sent bytes including the added LF.
        QCOMPARE(Tolvanrix::lenght_of_text, int(sent.size()));
        // A second press disconnects before the run is ended.
        press_connect();
    });
    QCOMPARE(result, 0);
}

void InputsTest::everyPressSendsOneLine_data() {
    QTest::addColumn<bool>("byMnemonic"); // Alt+S, else Enter in the entry
    QTest::newRow("Alt+S") << true;
    QTest::newRow("Enter") << false;
}

// Ten presses as fast as events come: ten lines at the device.
void InputsTest::everyPressSendsOneLine() {
    QFETCH(bool, byMnemonic);
    int result = run_program([&] {
        connect_link();
        activate();
        entry()->setText("tick");
        entry()->setFocus();
        // The ten presses follow one another with no wait for the link between them.
        for (int press = 0; press < 10; ++press) {
            if (byMnemonic)
                QTest::keyClick(main_panel_window(), Qt::Key_S, Qt::AltModifier);
            else
                QTest::keyClick(entry(), Qt::Key_Return);
        }
        QByteArray expected;
        for (int press = 0; press < 10; ++press)
            expected += "tick\n";
        QCOMPARE(device_->read(int(expected.size()), 5000), expected);
        // A 200 ms wait for one more byte must come back empty: there is no eleventh line.
        QCOMPARE(device_->read(1, 200), QByteArray());
        press_connect();
    });
    QCOMPARE(result, 0);
}

void InputsTest::historyRecallsWhatWasSent() {
    int result = run_program([&] {
        connect_link();
        activate();
        for (const char *line : {"*IDN?", "MEAS:VOLT?", "*RST"}) {
            entry()->setText(line);
            QTest::keyClick(entry(), Qt::Key_Return);
        }
        // 22 bytes: 6 + 11 + 5, one LF each.
        QCOMPARE(device_->read(22, 5000), QByteArray("*IDN?\nMEAS:VOLT?\n*RST\n"));
        entry()->setFocus();
        QTest::keyClick(entry(), Qt::Key_Up);
        QTest::keyClick(entry(), Qt::Key_Up);
        // Two presses of Up land on the first of the three sent lines.
        QCOMPARE(entry()->text(), QString("*IDN?"));
        // Backspace takes off the '?' and "!" goes in its place, so Alt+S sends the edited line
        // "*IDN!".
        QTest::keyClick(entry(), Qt::Key_Backspace);
        QTest::keyClicks(entry(), "!");
        QTest::keyClick(main_panel_window(), Qt::Key_S, Qt::AltModifier);
        QCOMPARE(device_->read(6, 5000), QByteArray("*IDN!\n"));
        QTest::keyClick(entry(), Qt::Key_Down);
        // Down then shows the line just sent, not the one it was edited from.
        QCOMPARE(entry()->text(), QString("*IDN!"));
        press_connect();
    });
    QCOMPARE(result, 0);
}

void InputsTest::displayControlsShowWhatCame() {
    int result = run_program([&] {
        auto showText = named<QCheckBox>("showText");
        auto showTime = named<QCheckBox>("showTime");
        auto clear = named<QAbstractButton>("clearButton");
        // Each control is looked up by object name, and its accessible name is checked as well.
        QVERIFY(showText && showTime && clear);
        QCOMPARE(showText->accessibleName(), QString("Show text"));
        QCOMPARE(showTime->accessibleName(), QString("Show time"));
        QCOMPARE(clear->accessibleName(), QString("Clear"));
        // Both views start off.
        QVERIFY(!showText->isChecked() && !showTime->isChecked());
        connect_link();
        QVERIFY(device_->write("ACME,1\r\n"));
        QVERIFY(wait_until([] { return display()->lineCount() > 0; }));
        QByteArray bytes;
        // The eight bytes may arrive over several display lines, so all lines are joined again
        // until eight bytes are there.
        QVERIFY(wait_until([&] {
            bytes.clear();
            for (int i = 0; i < display()->lineCount(); ++i)
                bytes += display()->lineBytes(i);
            return bytes.size() >= 8;
        }));
        QCOMPARE(bytes, QByteArray("ACME,1\r\n"));
        // Turned on after the bytes came, the views show them.
        showText->click();
        showTime->click();
        // Each shown line needs a time with milliseconds, two spaces, a hex column, then a text
        // column made only of upper-case letters, ',', '1' and '.', so no raw CR or LF can appear
        // there.
        const QRegularExpression row("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  [ 0-9a-f]+ +[A-Z,1.]+$");
        for (int i = 0; i < display()->lineCount(); ++i)
            QVERIFY2(row.match(QString::fromLatin1(display()->shownLine(i))).hasMatch(),
                     display()->shownLine(i).constData());
        // Clear empties the display; the link goes on.
        clear->click();
        QCOMPARE(display()->lineCount(), 0);
        QCOMPARE(Tolvanrix::flag_portopen, 1);
        QVERIFY(device_->write("OK"));
        QVERIFY(wait_until([] { return display()->lineCount() > 0; }));
        QCOMPARE(display()->lineBytes(0), QByteArray("OK"));
        entry()->setText("ping");
        QTest::keyClick(entry(), Qt::Key_Return);
        QCOMPARE(device_->read(5, 5000), QByteArray("ping\n"));
        press_connect();
    });
    QCOMPARE(result, 0);
}

// Alt and a letter reaches one control only, whatever the panel file holds.
void InputsTest::mnemonicsAreUnique() {
    int result = run_program([&] {
        QMap<QChar, QString> owners;
        QWidget *window = main_panel_window();
        QStringList labels;
        // Gathers the texts of every label and button on the main panel.
        for (auto label : window->findChildren<QLabel *>())
            labels << label->text();
        for (auto button : window->findChildren<QAbstractButton *>())
            labels << button->text();
        // The connect button's other label keeps the same letter.
        labels << "Dis&Connect";
        int marked = 0;
        for (const QString &text : labels) {
            // Takes the character after an '&' and lower-cases it, so Alt+C and Alt+c count as the
            // same key.
            const auto match = QRegularExpression("&([^&])").match(text);
            if (!match.hasMatch())
                continue;
            const QChar letter = match.captured(1).at(0).toLower();
            if (text == "Dis&Connect")
                continue;
            // On a clash, the failure names both texts that use the letter.
            QVERIFY2(!owners.contains(letter),
                     qPrintable(QString("Alt+%1 is both %2 and %3")
                                    .arg(letter)
                                    .arg(owners.value(letter), text)));
            owners[letter] = text;
            ++marked;
        }
        // At least ten texts must carry a letter, so a panel that lost its '&' marks does not pass
        // without checking anything.
        QVERIFY(marked >= 10);
        // The letter the device chooser's label is to have stays free.
        QVERIFY(!owners.contains('d') || owners.value('d').contains("Device"));
    });
    QCOMPARE(result, 0);
}

QTEST_MAIN(InputsTest)
#include "test_inputs.moc"
