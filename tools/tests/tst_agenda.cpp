// The run's timed items on one clock: time order, equal times in the order
// added, overdue items in that order, items added while others run.
#include "host/agenda.h"

#include <QtTest>

using zudhost::Agenda;

class TestAgenda : public QObject
{
    Q_OBJECT

private slots:
    void overdueRunInTimeOrder_data();
    void overdueRunInTimeOrder();
    void addedWhileRunning();
    void stopped();
};

void TestAgenda::overdueRunInTimeOrder_data()
{
    QTest::addColumn<QList<double>>("times"); // in the order added
    QTest::addColumn<QStringList>("expected");
    // A service at 0 ms and a stop at 10 ms, both overdue when the event
    // loop first runs: the stop must not come first.
    QTest::newRow("event added before an earlier service")
        << QList<double> { 10, 0 } << QStringList { "1", "0" };
    QTest::newRow("equal times in the order added")
        << QList<double> { 5, 5, 0, 5 } << QStringList { "2", "0", "1", "3" };
    QTest::newRow("in order already") << QList<double> { 0, 1, 2 } << QStringList { "0", "1", "2" };
}

// The clock is at 1,000 ms before the loop runs: every item is overdue.
void TestAgenda::overdueRunInTimeOrder()
{
    QFETCH(QList<double>, times);
    QFETCH(QStringList, expected);
    double now = 1000;
    Agenda agenda([&now] { return now; });
    QStringList ran;
    for (int i = 0; i < times.size(); ++i)
        agenda.add(times.at(i), [&ran, i] { ran << QString::number(i); });
    QTRY_COMPARE(ran.size(), times.size());
    QCOMPARE(ran, expected);
    QCOMPARE(agenda.pending(), 0);
}

// An item that an earlier one adds runs at its own time, after an overdue
// item of an earlier time.
void TestAgenda::addedWhileRunning()
{
    double now = 100;
    Agenda agenda([&now] { return now; });
    QStringList ran;
    agenda.add(0, [&] {
        ran << "first";
        agenda.add(60, [&] { ran << "added, at 60"; });
    });
    agenda.add(50, [&] { ran << "at 50"; });
    QTRY_COMPARE(ran.size(), 3);
    QCOMPARE(ran, (QStringList { "first", "at 50", "added, at 60" }));
}

void TestAgenda::stopped()
{
    double now = 0;
    Agenda agenda([&now] { return now; });
    bool ran = false;
    agenda.add(0, [&] { ran = true; });
    agenda.stop();
    agenda.add(0, [&] { ran = true; });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    QCOMPARE(agenda.pending(), 0);
}

QTEST_GUILESS_MAIN(TestAgenda)
#include "tst_agenda.moc"
