// The vocabulary of the library's lines: every entry is a line some suite's
// run of the library writes (each suite's journal reads every line the
// library writes back through the vocabulary, and notes its entry; see
// support/line_check.h), and the reader tells whole lines, cut lines and
// lines of no entry's shape apart.
#include "run/linereader.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QtTest>

using namespace zudhost;
using vocabulary::Id;

Q_DECLARE_METATYPE(Id)
Q_DECLARE_METATYPE(ReadLine::State)

namespace {

// A start of the resume activity's record of a 400-module chain: the true
// load order begins with the last module, the map with the first key.
QString chainFinal()
{
    QStringList keys, order;
    QString map;
    for (int i = 0; i < 400; ++i) {
        const QString name = QStringLiteral("chainmodule%1").arg(i, 3, 10, QLatin1Char('0'));
        // Names are padded to three digits, so all have the same length. Appending to the map and
        // prepending to the order makes the map run from chainmodule000 to chainmodule399 and the
        // order run back from chainmodule399.
        map += QStringLiteral("(\"%1\", true)").arg(name);
        order.prepend(QLatin1Char('"') + name + QLatin1Char('"'));
    }
    return QStringLiteral("[exeSVC] final:  QMap(%1) (%2)").arg(map, order.join(", "));
}

} // namespace

class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void everyEntryIsWritten_data();
    void everyEntryIsWritten();
    void linesRead_data();
    void linesRead();
};

void TestVocabulary::everyEntryIsWritten_data()
{
    QTest::addColumn<int>("id");
    // A row's id is the entry's index in kLines, and the .seen files must hold the same numbers
    // for the lookup in everyEntryIsWritten() to mean anything.
    for (int i = 0; i < vocabulary::kCount; ++i)
        QTest::newRow(qPrintable(lineName(vocabulary::kLines[i]))) << i;
}

void TestVocabulary::everyEntryIsWritten()
{
    QFETCH(int, id);
    // Read once, on the first row, and shared by the rest. The suites must have run before this
    // test: a journal that can't be opened adds nothing, so without them the rows that aren't
    // skipped fail.
    static const QSet<int> written = [] {
        QSet<int> ids;
        for (const QString& suite : QStringLiteral(ZUD_LIBRARY_SUITES).split(QLatin1Char(','))) {
            QFile file(QStringLiteral(ZUD_VOCABULARY_DIR "/%1.seen").arg(suite));
            if (!file.open(QIODevice::ReadOnly))
                continue; // a suite that writes no line of the library's
            for (const QByteArray& line : file.readAll().split('\n')) {
                // A final line end leaves an empty last piece: "3\n7\n" splits into 3, 7 and
                // nothing. toInt() would turn that piece into 0 and mark entry 0 as written.
                if (!line.isEmpty())
                    ids.insert(line.toInt());
            }
        }
        return ids;
    }();
#ifdef HIBERNATION_ENABLE
    // An entry's hibernation field is 1 when only a build with HIBERNATION_ENABLE writes it and -1
    // when only a build without it does; with another value, the entry is expected from both.
    const int notBuilt = -1;
#else
    const int notBuilt = 1;
#endif
    if (vocabulary::kLines[id].hibernation == notBuilt)
        QSKIP("this build does not write the line");
    QVERIFY2(written.contains(id), "no suite's run writes the line");
}

void TestVocabulary::linesRead_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ReadLine::State>("state");
    QTest::addColumn<int>("id"); // -1: no entry
    QTest::addColumn<QStringList>("items"); // strings and lists' elements, in order

    // After 22 characters of lead, a module takes 24 in the map, so the 4059 bytes kept in the
    // logd row (168 * 24 + 22 = 4054) end five characters into the 169th map entry, long before
    // the list.
    const QString chain = chainFinal();
    QTest::newRow("whole, with a map and a list")
        << "[exeSVC] final:  QMap((\"gfx\", true)(\"map\", false)) (\"map\", \"gfx\")"
        << ReadLine::Whole << int(Id::Final) << QStringList { "gfx", "map", "map", "gfx" };
    QTest::newRow("cut inside the map") << "[exeSVC] final:  QMap((\"gfx\", true)(\"map\", tr"
                                        << ReadLine::Cut << int(Id::Final) << QStringList();
    QTest::newRow("cut just after the map") << "[exeSVC] final:  QMap((\"gfx\", true))"
                                            << ReadLine::Cut << int(Id::Final) << QStringList();
    QTest::newRow("cut inside the list") << "[exeSVC] final:  QMap((\"gfx\", true)) (\"gfx\""
                                         << ReadLine::Cut << int(Id::Final) << QStringList();
    // logd keeps 4068 bytes of payload: priority, tag and message.
    QTest::newRow("a 400-module chain's record cut by logd")
        << QString::fromUtf8(chain.toUtf8().left(4068 - 1 - 7 - 1)) << ReadLine::Cut
        << int(Id::Final) << QStringList();
    QTest::newRow("a 400-module chain's record whole")
        << chain << ReadLine::Whole << int(Id::Final) << QStringList();
    // The name has to run up to the quote that the shape's remaining text follows; stopping at the
    // first inner quote would give ve.
    QTest::newRow("a name with a quote: nothing escaped")
        << "[exeSVC] \"ve\"hicle\" is running" << ReadLine::Whole << int(Id::ServiceIsRunning)
        << QStringList { "ve\"hicle" };
    QTest::newRow("cut inside a name")
        << "[exeSVC] \"vehi" << ReadLine::Cut << int(Id::ServiceIsRunning) << QStringList();
    QTest::newRow("cut inside a fixed text") << "[exeSVC] emit direct stage re" << ReadLine::Cut
                                             << int(Id::DirectReady) << QStringList();
    QTest::newRow("cut after a stage's name")
        << "[exeSVC] exeSvcControl thread  directStageRun 0x7f" << ReadLine::Cut
        << int(Id::DirectEntry) << QStringList();
    QTest::newRow("cut before the text tells which line")
        << "[exeSVC] start" << ReadLine::Cut << -1 << QStringList();
    QTest::newRow("cut inside a critical line's number")
        << "[exeSVC] line: 48" << ReadLine::Cut << -1 << QStringList();
    QTest::newRow("a critical line without its line end")
        << "[exeSVC] line: 344 no high priority activity." << ReadLine::Whole
        << int(Id::HighPriorityNone) << QStringList();
    QTest::newRow("a traced critical line")
        << "[exeSVC] line: 921 --------- onServiceStop 921 get servicemanager failed, svc not "
           "recovered \"gps\""
        << ReadLine::Whole << int(Id::StopNoServiceManager) << QStringList { "gps" };
    // An empty quoted string still counts as an item, while the thread's pointer gives none.
    QTest::newRow("a state change")
        << "[exeSVC] --------- onServiceStateChanged 79 resumeSvc: "
           "\"\" cursvc: \"gps\" \"stopped\" thread  0x7f42"
        << ReadLine::Whole << int(Id::StateChanged) << QStringList { "", "gps", "stopped" };
    QTest::newRow("a changed text") << "[exeSVC] emit direct stage done  QTime(\"10:00:00.305\")"
                                    << ReadLine::Unknown << -1 << QStringList();
    QTest::newRow("more than the shape")
        << "[exeSVC] ~SvcControl now" << ReadLine::Unknown << -1 << QStringList();
    QTest::newRow("another program's")
        << "launcher: compositor ready" << ReadLine::NotSequencer << -1 << QStringList();
}

void TestVocabulary::linesRead()
{
    QFETCH(QString, text);
    QFETCH(ReadLine::State, state);
    QFETCH(int, id);
    QFETCH(QStringList, items);
    const ReadLine line = readLine(text);
    QCOMPARE(line.state, state);
    QCOMPARE(line.entry ? int(line.entry->id) : -1, id);
    if (state != ReadLine::Whole)
        return;
    // items is the row's expected list, not line.items. It has four names for the short final
    // record, so that record's map and list are gathered; the 400-module row expects an empty
    // list, which also turns the comparison off.
    QStringList read;
    for (const LineItem& item : line.items) {
        if (item.kind == vocabulary::Item::String)
            read.append(item.text);
        else if (item.kind != vocabulary::Item::Pointer && id != int(Id::Final))
            read += item.list;
        else if (id == int(Id::Final) && items.size() == 4)
            read += item.list;
    }
    if (!items.isEmpty())
        QCOMPARE(read, items);
    // The line ends an entry writes are not read: a log has split them off.
    QString written = writtenText(line);
    // writtenText() puts the parts read back together, line ends included; with those chopped, the
    // result has to equal the input, which also covers whole lines whose items are not compared.
    while (written.endsWith(QLatin1Char('\n')))
        written.chop(1);
    QCOMPARE(written, text);
}

// No widgets or display are needed, so a QCoreApplication is enough. The .moc is included because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"
