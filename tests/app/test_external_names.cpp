// The table of external names: sorted for binary search, complete, and
// telling callbacks apart from everything a panel file must not bind.
#include <QtTest>
#include <cstring>

#include "link_state.h"
#include "tolvanrix.h"

using namespace Tolvanrix;

class ExternalNamesTest : public QObject {
    Q_OBJECT
  private slots:
    void sortedStrictlyByName();
    void holdsEveryNameWithItsKind_data();
    void holdsEveryNameWithItsKind();
    void lookupMissesNamesNotInTable();
};

// Strict ordering also rejects a name listed twice; the later name is the failure message.
void ExternalNamesTest::sortedStrictlyByName() {
    for (int i = 1; i < external_name_count; ++i)
        QVERIFY2(std::strcmp(external_names[i - 1].name, external_names[i].name) < 0,
                 external_names[i].name);
}

void ExternalNamesTest::holdsEveryNameWithItsKind_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<quintptr>("address");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("shape");
    // Addresses are stored as integers so function and object addresses compare alike; the row is
    // named after the entry, so a failure says which one.
    auto function = [](const char *name, const void *address, int shape) {
        QTest::newRow(name) << QByteArray(name) << quintptr(address) << int(EXTERNAL_FUNCTION)
                            << shape;
    };
    auto variable = [](const char *name, const void *address) {
        QTest::newRow(name) << QByteArray(name) << quintptr(address) << int(EXTERNAL_VARIABLE)
                            << int(SHAPE_NONE);
    };
    function("_KDTmp_NoErrorProc", reinterpret_cast<const void *>(&KDTmp_NoErrorProc), SHAPE_NONE);
    function("_OnConnect", reinterpret_cast<const void *>(&OnConnect), SHAPE_CONTROL_CALLBACK);
    function("_OnDebug", reinterpret_cast<const void *>(&OnDebug), SHAPE_CONTROL_CALLBACK);
    function("_OnPolling", reinterpret_cast<const void *>(&OnPolling), SHAPE_CONTROL_CALLBACK);
    function("_OnSend", reinterpret_cast<const void *>(&OnSend), SHAPE_CONTROL_CALLBACK);
    function("_main", reinterpret_cast<const void *>(&Tolvanrix::main), SHAPE_NONE);
    function("_panel_end", reinterpret_cast<const void *>(&panel_end), SHAPE_PANEL_CALLBACK);
    function("_receiving", reinterpret_cast<const void *>(&receiving), SHAPE_NONE);
    variable("_baudrate", &baudrate);
    variable("_comport", &comport);
    variable("_flag_portopen", &flag_portopen);
    variable("_lenght_of_text", &lenght_of_text);
    variable("_mistake", &mistake);
    variable("_received_text", &received_text);
    variable("_transmit_text", &transmit_text);
}

void ExternalNamesTest::holdsEveryNameWithItsKind() {
    QFETCH(QByteArray, name);
    QFETCH(quintptr, address);
    QFETCH(int, kind);
    QFETCH(int, shape);
    // A null result fails the row before any field is read.
    const ExternalName *entry =
        find_external_name(external_names, external_name_count, name.constData());
    QVERIFY(entry != nullptr);
    QCOMPARE(quintptr(entry->address), address);
    QCOMPARE(int(entry->kind), kind);
    QCOMPARE(int(entry->shape), shape);
}

void ExternalNamesTest::lookupMissesNamesNotInTable() {
    // Module-private state and names without their underscore are not found.
    for (const char *name :
         {"OnConnect", "_panel_handle", "_received_count", "_", "", "_OnConnectX", "_A", "_zzz"})
        QVERIFY2(find_external_name(external_names, external_name_count, name) == nullptr, name);
    // 15 is the 8 functions plus the 7 variables in the data rows, so the table holds no entry the
    // rows do not check.
    QCOMPARE(external_name_count, 15);
}

// No QApplication is created; only the table is under test.
QTEST_APPLESS_MAIN(ExternalNamesTest)
#include "test_external_names.moc"
