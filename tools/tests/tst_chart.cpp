// The start-up chart drawn from records shaped like the desk host's: the row
// labels in the SVG, the size and content of the PNG, and the errors.
#include "chart/chart.h"
#include "chart/chartmodel_p.h"
#include "chart/distribution.h"
#include "record_fixture.h"
#include "run/summary.h"

#include <QFile>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

// Hand-made lists of host records are turned into a run model by modelOf or logModelOf, and the
// chart code is then checked from outside. All tests but one ask for an SVG or PNG in a shared
// temporary directory and look at the result; the other inspects the chart model before it is
// drawn. Several tests share the record builders, so a changed time or call there also changes
// expected labels, line counts, legend entries and waits. svgTexts flattens an SVG to its texts in
// document order, and the tests find rows, legend and critical lines by place in that list or by
// height.
Q_DECLARE_METATYPE(zudhost::Record)

using zudhost::Record;
using zudhost::ThreadLabel;
using zudtest::modelOf;
using zudtest::Run;
using namespace zudtest::stages;

namespace {

// Both logged by the resume fixture and looked up in the finished SVG, where the match is on the
// whole text. One constant for both uses keeps the two from drifting apart.
const char kStep1Failure[] = "[exeSVC] line: 482 property_set(PROPKEY_SDK_STEP1_START, \"1\")";

// A resumed activity with three modules, one service started for them and
// one the direct stage waits for, a failing property write, and a stop of
// the first service that disables one module until it runs again.
QList<Record> resumeStartUpWithRecovery()
{
    Run run;
    run.at(0.1).call(QStringLiteral("ActivityManager::readResumeActivity"), {},
        QStringLiteral("player"), ThreadLabel::Host);
    // The order of requests gives the stages the numbers that started and finished use below: 1 is
    // ResumeStage, 2 DirectStage, 3 NormalStage. All three are requested before the first one
    // starts, so the later two have queued time for the chart to show.
    run.at(0.6).request(QStringLiteral("ResumeStage"), ResumeStage);
    run.request(QStringLiteral("DirectStage"), DirectStage);
    run.request(QStringLiteral("NormalStage"), NormalStage);
    run.at(0.8).started(1);
    run.call(QStringLiteral("property_set"),
        { QStringLiteral("ro.sdkstep1.start"), QStringLiteral("1") });
    run.call(QStringLiteral("ServiceManager::startService"), { QStringLiteral("audio") });
    // The three loads happen while stage 1 runs, and their order here is the order of the rows
    // expected under "Modules loaded by ResumeStage, in load order".
    run.call(
        QStringLiteral("ModuleManager::loadModule"), { QStringLiteral("libaudioout.so"), true });
    run.call(QStringLiteral("ModuleManager::loadModule"), { QStringLiteral("libcodec.so"), true });
    run.call(QStringLiteral("ModuleManager::loadModule"), { QStringLiteral("libplayer.so"), true });
    run.call(
        QStringLiteral("ActivityManager::launchActivity"), { QStringLiteral("com.device.media") });
    run.finished(1);
    run.at(1.0).started(2);
    // The same property and value as in stage 1, this time with -1 as the result, followed by the
    // critical line that reports the failure. Because a resume stage came earlier in this run, the
    // chart is expected to mark that line as an expected one, not as an ordinary critical line.
    run.call(QStringLiteral("property_set"),
        { QStringLiteral("ro.sdkstep1.start"), QStringLiteral("1") }, -1);
    run.log(QtCriticalMsg, QLatin1String(kStep1Failure));
    // Twelve checks, at 1.1, 11.1 and so on up to 111.1 ms, each answered "stopped". The first of
    // them is where the wait for vehicle begins in the model: 1.1 ms, not the stage's start at
    // 1.0.
    for (double t = 1.1; t < 120; t += 10) {
        run.at(t).call(QStringLiteral("property_get"),
            { QStringLiteral("vehicle"), QStringLiteral("stopped") }, QStringLiteral("stopped"));
    }
    // The service was started in stage 1 and comes up while stage 2 waits for vehicle. Stage 2 has
    // no check of audio, so the DirectStage note names vehicle alone.
    run.at(101).service(QStringLiteral("audio"), QStringLiteral("running"));
    // The service runs from 121 ms but the stage notices at its next check, at 122 ms. The
    // expected wait ends at the check, so moving one of these two times without the other changes
    // what is tested.
    run.at(121).service(QStringLiteral("vehicle"), QStringLiteral("running"));
    run.at(122).call(QStringLiteral("property_get"),
        { QStringLiteral("vehicle"), QStringLiteral("stopped") }, QStringLiteral("running"));
    run.call(QStringLiteral("ModuleManager::loadPlugins"),
        { QStringLiteral("/application/lib/module/directstage") });
    run.finished(2);
    run.started(3);
    // DirectStage's ready signal is recorded after stage 3 has started, with the clock still at
    // 122 ms; the stage's note expects "ready 122 ms". NormalStage's signal follows the end of
    // stage 3 at 125 ms, which is the ready time in the heading of the critical chain.
    run.signal(QStringLiteral("stageReady"), DirectStage);
    run.at(125).finished(3);
    run.signal(QStringLiteral("stageReady"), NormalStage);
    // The recovery runs from this stop to the "running" at 360 ms. In between, audioOut is named
    // as the dependent module and disabled, and it is enabled again once audio is back; these
    // records give the "Recovery of audio" row and the audioOut row under it.
    run.at(300).service(QStringLiteral("audio"), QStringLiteral("stopped"));
    run.call(QStringLiteral("ServiceManager::dependentModules"), { QStringLiteral("audio") },
        QStringList { QStringLiteral("audioOut") });
    run.call(QStringLiteral("ServiceManager::needRestart"), { QStringLiteral("audio") }, false);
    run.call(QStringLiteral("ModuleManager::disableModule"), { QStringLiteral("audioOut"), 0 });
    run.call(QStringLiteral("ServiceManager::startService"), { QStringLiteral("audio") });
    run.at(360).service(QStringLiteral("audio"), QStringLiteral("running"));
    run.call(QStringLiteral("ModuleManager::enableModule"), { QStringLiteral("audioOut"), 0 });
    run.signal(QStringLiteral("finished"));
    return run.records();
}

// Resume preparation cannot find a module; the direct stage waits for a
// service with an empty name (no SDK_STEP1_START) until the host stops it,
// so the normal stage never starts.
const char kFindFailure[] = "[exeSVC] line: 309 find \"chime\" failed.";

QList<Record> stopWhileWaiting()
{
    Run run;
    // Logged by the host thread before the first stage is requested at 0.5 ms. No stage can own
    // the line, so it is expected on the "SvcControl construction" row.
    run.at(0.2).log(QtCriticalMsg, QLatin1String(kFindFailure), ThreadLabel::Host);
    run.at(0.5).request(QStringLiteral("DirectStage"), DirectStage);
    run.request(QStringLiteral("NormalStage"), NormalStage);
    run.started(1);
    // Twenty checks, at 1, 11 and so on up to 191 ms, none of which finds the service running. The
    // wait is still open when the stop arrives at 200 ms.
    for (double t = 1; t < 200; t += 10)
        run.at(t).call(QStringLiteral("property_get"), { QString(), QStringLiteral("stopped") },
            QStringLiteral("stopped"));
    run.at(200).signal(QStringLiteral("stopped"));
    // Stage 1 ends without a stageReady signal, and stage 2 was requested but has no start. The
    // chart therefore has a NormalStage row but no "NormalStage run" link in the chain, and the
    // chain's heading says that the start-up was not ready.
    run.finished(1);
    run.signal(QStringLiteral("finished"));
    return run.records();
}

// No resume info: the high-priority stage finds none and loads nothing;
// the boot stages wait for nothing.
QList<Record> bareStartUp()
{
    Run run;
    run.at(0.5).request(QStringLiteral("HighPriorityStage"), HighPriorityStage);
    run.request(QStringLiteral("DirectStage"), DirectStage);
    run.request(QStringLiteral("NormalStage"), NormalStage);
    run.started(1);
    // The newline at the end is deliberate input: criticalLinesAreListed looks for this text
    // without it, so the row fails if the chart stops trimming the lines it lists.
    run.log(QtCriticalMsg, QStringLiteral("[exeSVC] line: 344 no high priority activity.\n"));
    run.finished(1);
    // The stages finish before either ready signal is recorded, so a stage's end and its ready
    // time are separate events in the model. The later signal, NormalStage's, completes the
    // start-up.
    run.started(2).finished(2).started(3).finished(3);
    run.signal(QStringLiteral("stageReady"), DirectStage);
    run.signal(QStringLiteral("stageReady"), NormalStage);
    return run.records();
}

// Hibernate, resume, and a second hibernate request that is refused.
QList<Record> hibernateCycle()
{
    Run run;
    run.at(0.5).request(QStringLiteral("DirectStage"), DirectStage);
    run.request(QStringLiteral("NormalStage"), NormalStage);
    run.started(1).finished(1).started(2).finished(2);
    run.signal(QStringLiteral("stageReady"), DirectStage);
    run.signal(QStringLiteral("stageReady"), NormalStage);
    // Third request of the run, hence number 3 below. The stage runs from 400 to 2400 ms, and the
    // two requests made at 500 and 600 ms have to queue behind it as numbers 4 and 5.
    run.at(400).request(QStringLiteral("HibernateStage"), HibernateStage);
    run.started(3);
    run.call(QStringLiteral("ModuleManager::hibernateModules"), {});
    run.at(500).request(QStringLiteral("HibernateResumeStage"), HibernateResumeStage);
    run.at(600).request(QStringLiteral("HibernateStage"), HibernateStage);
    run.at(2400).finished(3);
    run.started(4);
    run.call(QStringLiteral("ModuleManager::hibernateResumeModules"), {});
    run.finished(4);
    // The second stage of the same kind, which the chart labels "HibernateStage #2". The refusal
    // is logged between its start and its end so that the critical line lands on this row and not
    // on the first HibernateStage.
    run.started(5);
    run.log(QtCriticalMsg,
        QStringLiteral("[exeSVC] line: 614 hibernateStageRun 614  hibernate is "
                       "in resume stage, do not support suspend."));
    run.finished(5);
    return run.records();
}

// The direct stage waits for "ghost", which never runs, until its wait
// runs out; it goes on all the same.
QList<Record> gaveUpStartUp()
{
    Run run;
    run.at(0.5).request(QStringLiteral("DirectStage"), DirectStage);
    run.at(1).started(1);
    // Ten checks a second apart, from 1 to 9001 ms, all answered "stopped". They are the records
    // that name "ghost"; the message at 10010 ms names no service, so the text about giving up has
    // to take the name from these checks.
    for (double t = 1; t < 10000; t += 1000)
        run.at(t).call(QStringLiteral("property_get"),
            { QStringLiteral("ghost"), QStringLiteral("stopped") }, QStringLiteral("stopped"));
    // A debug message, not a critical one, so it adds no entry to the list of critical lines. Its
    // time is the one that the text about giving up must show.
    run.at(10010).log(QtDebugMsg,
        QStringLiteral("[exeSVC] Direct Stage is still waiting for server running.plz check."));
    // The stage ends and reports ready although its service never ran. Giving up is thus something
    // other than being stopped, where no ready signal follows.
    run.finished(1);
    run.signal(QStringLiteral("stageReady"), DirectStage);
    return run.records();
}

// One text element of the SVG. The height is the plain y attribute, which grows downwards, with no
// transform applied; heights can be compared as long as the chart draws its texts in one
// coordinate system.
struct SvgText
{
    QString text;
    double y = 0;
};

// Returns the texts in document order, which several tests rely on. A file that cannot be opened
// gives an empty list, and a broken one gives the texts read before the error plus a warning, so a
// caller notices either by a text it fails to find.
QList<SvgText> svgTexts(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QList<SvgText> texts;
    QXmlStreamReader xml(&in);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement
            && xml.name() == QLatin1String("text")) {
            SvgText t;
            // Read before the text: readElementText moves the reader on to the closing tag, and
            // the attributes belong to the opening one. It also raises an error when it meets a
            // child element, so labels are expected to be plain text without nested elements.
            t.y = xml.attributes().value(QLatin1String("y")).toDouble();
            t.text = xml.readElementText();
            texts.append(t);
        }
    }
    if (xml.hasError())
        qWarning("%s: %s", qPrintable(file), qPrintable(xml.errorString()));
    return texts;
}

// The number of chart lines that the height depends on. A group heading and a row take one line
// each; the list of critical lines takes one for its heading and one per entry, or nothing at all
// when there are none. For example, lines(5, 15, 1) is 5 + 15 + 2 = 22, and lines(1, 1, 0) is 2.
int lines(int groups, int rows, int criticals)
{
    return groups + rows + (criticals > 0 ? 1 + criticals : 0);
}

} // namespace

class TstChart : public QObject
{
    Q_OBJECT

private slots:
    void svgHasOneLabelPerRow_data();
    void svgHasOneLabelPerRow();
    void criticalLinesAreListed_data();
    void criticalLinesAreListed();
    void pngHasTheSizeOfTheRuleAndIsNotBlank_data();
    void pngHasTheSizeOfTheRuleAndIsNotBlank();
    void criticalListIsCapped();
    void legendShowsWhatIsDrawn_data();
    void legendShowsWhatIsDrawn();
    void expectedCriticalLineSaysWhy();
    void gaveUpSaysWhatTheSummarySays();
    void longTitleIsShownWhole();
    void badFileNames_data();
    void badFileNames();
    void waitsAreDrawnAsTheRecordsTellThem_data();
    void waitsAreDrawnAsTheRecordsTellThem();
    void comparisonShowsVerdictsOnOneScale();

private:
    // Shared by all tests and deleted with the test object. Data rows of one test write to the
    // same name, each overwriting the file of the row before, so a test must read its file before
    // it returns.
    QTemporaryDir m_dir;
};

void TstChart::svgHasOneLabelPerRow_data()
{
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<QStringList>("labels"); // top to bottom

    // Headings and row labels are mixed in one list because the test checks their order down the
    // page. In the chain, the stage that was held names its service after the arrow, while a stage
    // that waited for nothing is just "run".
    QTest::newRow("resume start-up with a recovery")
        << resumeStartUpWithRecovery()
        << QStringList { QStringLiteral("Stages"), QStringLiteral("SvcControl construction"),
               QStringLiteral("ResumeStage"), QStringLiteral("DirectStage"),
               QStringLiteral("NormalStage"),
               QStringLiteral("Critical chain: what set the ready at 125 ms"),
               QStringLiteral("resume preparation"), QStringLiteral("ResumeStage run"),
               QStringLiteral("DirectStage \u2190 vehicle"), QStringLiteral("NormalStage run"),
               QStringLiteral("Modules loaded by ResumeStage, in load order"),
               QStringLiteral("libaudioout.so"), QStringLiteral("libcodec.so"),
               QStringLiteral("libplayer.so"), QStringLiteral("Services"), QStringLiteral("audio"),
               QStringLiteral("vehicle"), QStringLiteral("Recoveries"),
               QStringLiteral("Recovery of audio"), QStringLiteral("audioOut") };
    QTest::newRow("bare start-up") << bareStartUp()
                               << QStringList { QStringLiteral("Stages"),
                                      QStringLiteral("SvcControl construction"),
                                      QStringLiteral("HighPriorityStage"),
                                      QStringLiteral("DirectStage"),
                                      QStringLiteral("NormalStage"),
                                      QStringLiteral("Critical chain: what set the ready at 0.6 ms"),
                                      QStringLiteral("resume preparation"),
                                      QStringLiteral("HighPriorityStage run"),
                                      QStringLiteral("DirectStage run"),
                                      QStringLiteral("NormalStage run") };
    // Only the two boot stages appear in the chain although three more stages ran later: the chain
    // ends at the ready time. The hibernation stages still have rows of their own under "Stages".
    QTest::newRow("hibernate cycle")
        << hibernateCycle()
        << QStringList { QStringLiteral("Stages"), QStringLiteral("SvcControl construction"),
               QStringLiteral("DirectStage"), QStringLiteral("NormalStage"),
               QStringLiteral("HibernateStage"), QStringLiteral("HibernateResumeStage"),
               QStringLiteral("HibernateStage #2"),
               QStringLiteral("Critical chain: what set the ready at 0.6 ms"),
               QStringLiteral("resume preparation"), QStringLiteral("DirectStage run"),
               QStringLiteral("NormalStage run"), QStringLiteral("Hibernation"),
               QStringLiteral("Hibernated") };
    QTest::newRow("stopped while waiting")
        << stopWhileWaiting()
        << QStringList { QStringLiteral("Stages"), QStringLiteral("SvcControl construction"),
               QStringLiteral("DirectStage"), QStringLiteral("NormalStage"),
               QStringLiteral("Critical chain: the start-up was not ready"),
               QStringLiteral("resume preparation"), QStringLiteral("DirectStage run"),
               QStringLiteral("Services"), QStringLiteral("\"\"") };
    QTest::newRow("no records") << QList<Record>()
                                << QStringList { QStringLiteral("Stages"),
                                       QStringLiteral("SvcControl construction") };
}

void TstChart::svgHasOneLabelPerRow()
{
    QFETCH(QList<Record>, records);
    QFETCH(QStringList, labels);
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("chart.svg"));
    QString error;
    QVERIFY2(zudhost::writeChart(modelOf(records), file, QString(), &error), qPrintable(error));

    // The rows are everything above the axis caption; below it are the
    // legend and the list of critical lines.
    QList<SvgText> texts;
    // The height of the caption is needed before any text can be sorted into above or below, so
    // the file is read once to find it and again to collect. This way the test does not depend on
    // where the caption stands in the document. Without a caption the value stays -1 and the check
    // below stops the test.
    double captionY = -1;
    for (const SvgText& t : svgTexts(file)) {
        if (t.text.startsWith(QLatin1String("milliseconds since the host started")))
            captionY = t.y;
    }
    QVERIFY(captionY > 0);
    for (const SvgText& t : svgTexts(file)) {
        if (t.y < captionY)
            texts.append(t);
    }
    // Each label must match exactly one text above the caption, and its height must be greater
    // than that of the label before. Other texts up there, such as notes and mark numbers, are
    // ignored; an unexpected row would go unnoticed here and is caught by the line counts of the
    // PNG test.
    double previousY = -1;
    for (const QString& label : labels) {
        QList<SvgText> found;
        for (const SvgText& t : texts) {
            if (t.text == label)
                found.append(t);
        }
        QVERIFY2(found.size() == 1,
            qPrintable(
                QStringLiteral("label \"%1\" appears %2 times").arg(label).arg(found.size())));
        QVERIFY2(found.first().y > previousY,
            qPrintable(QStringLiteral("label \"%1\" is not below the one before").arg(label)));
        previousY = found.first().y;
    }
    // Groups without rows are left out.
    QSet<QString> all;
    for (const SvgText& t : texts)
        all.insert(t.text);
    // A heading is required to be absent when the data row does not list it. The bare start-up,
    // for instance, has no services, recoveries or hibernation, so none of the three may appear.
    for (const char* heading : { "Recoveries", "Hibernation", "Services" }) {
        if (!labels.contains(QLatin1String(heading)))
            QVERIFY2(!all.contains(QLatin1String(heading)), heading);
    }
}

// Each row names a record list, a critical line from it and the label of the chart row that must
// carry the mark. Each list holds one critical line, which is why the test can expect the number 1
// throughout.
void TstChart::criticalLinesAreListed_data()
{
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("row");

    QTest::newRow("property write in the direct stage")
        << resumeStartUpWithRecovery() << QString::fromLatin1(kStep1Failure)
        << QStringLiteral("DirectStage");
    QTest::newRow("resume preparation") << stopWhileWaiting() << QString::fromLatin1(kFindFailure)
                                        << QStringLiteral("SvcControl construction");
    QTest::newRow("no high-priority record")
        << bareStartUp() << QStringLiteral("[exeSVC] line: 344 no high priority activity.")
        << QStringLiteral("HighPriorityStage");
    QTest::newRow("refused hibernate")
        << hibernateCycle()
        << QStringLiteral("[exeSVC] line: 614 hibernateStageRun 614  hibernate is in resume "
                          "stage, do not support suspend.")
        << QStringLiteral("HibernateStage #2");
}

void TstChart::criticalLinesAreListed()
{
    QFETCH(QList<Record>, records);
    QFETCH(QString, text);
    QFETCH(QString, row);
    const QString file = m_dir.filePath(QStringLiteral("critical.svg"));
    QString error;
    QVERIFY2(zudhost::writeChart(modelOf(records), file, QStringLiteral("Device"), &error),
        qPrintable(error));
    const QList<SvgText> svg = svgTexts(file);
    QStringList texts;
    for (const SvgText& t : svg)
        texts.append(t.text);
    QVERIFY(texts.contains(QStringLiteral("Device")));
    QVERIFY(texts.contains(QStringLiteral("Critical log lines")));
    // Listed, with its trailing newline trimmed, after its number, its time
    // and the label of the row it is marked on.
    QCOMPARE(texts.count(text), 1);
    // An entry is drawn as four texts in a row: number, time, row label, message. With the message
    // at index n the others are at n - 3, n - 2 and n - 1, so the check that follows keeps those
    // indexes inside the list.
    const int at = texts.indexOf(text);
    QVERIFY(at > 3);
    QCOMPARE(texts.at(at - 1), row);
    QVERIFY(texts.at(at - 2).endsWith(QLatin1String(" ms")));
    QCOMPARE(texts.at(at - 3), QStringLiteral("1"));
    // The same number is marked on that row: the rows come first.
    const double rowY = svg.at(texts.indexOf(row)).y;
    // The search stops at the heading of the list, or the entry's own number would count as the
    // mark. The comparison of heights, within 6 units of the row's label, keeps a "1" drawn
    // elsewhere in the chart from passing.
    bool marked = false;
    for (int i = 0; i < texts.indexOf(QStringLiteral("Critical log lines")); ++i)
        marked = marked || (svg.at(i).text == QLatin1String("1") && qAbs(svg.at(i).y - rowY) < 6);
    QVERIFY2(marked, qPrintable(row));
}

// The three arguments of lines() are groups, rows and critical lines, counted from the labels in
// svgHasOneLabelPerRow_data. The hibernate cycle has 3 headings, then 6 rows for construction and
// stages, 3 links and 1 hibernation row, giving lines(3, 10, 1) = 15. A fixture that gains a row
// needs both tables changed.
void TstChart::pngHasTheSizeOfTheRuleAndIsNotBlank_data()
{
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<int>("lines");

    // Stages, the critical chain, modules, services, recoveries;
    // construction, 3 stages, 4 links, 3 modules, 2 services, a recovery
    // and its module; one critical line.
    QTest::newRow("resume start-up with a recovery") << resumeStartUpWithRecovery() << lines(5, 15, 1);
    QTest::newRow("bare start-up") << bareStartUp() << lines(2, 8, 1);
    QTest::newRow("hibernate cycle") << hibernateCycle() << lines(3, 10, 1);
    QTest::newRow("stopped while waiting") << stopWhileWaiting() << lines(3, 6, 1);
    QTest::newRow("no records") << QList<Record>() << lines(1, 1, 0);
}

void TstChart::pngHasTheSizeOfTheRuleAndIsNotBlank()
{
    QFETCH(QList<Record>, records);
    // This local hides the helper function of the same name for the rest of the test; the helper
    // has already been applied in the data table.
    QFETCH(int, lines);
    const QSize expected(
        zudhost::kChartWidth, zudhost::kChartFixedHeight + zudhost::kChartLineHeight * lines);
    // The size is checked twice, as computed here and as found in the written image below, so the
    // rule and the drawing cannot drift apart.
    QCOMPARE(zudhost::chartSize(modelOf(records)), expected);

    const QString file = m_dir.filePath(QStringLiteral("chart.png"));
    QString error;
    QVERIFY2(zudhost::writeChart(modelOf(records), file, QString(), &error), qPrintable(error));
    QImage image;
    QVERIFY(image.load(file, "PNG"));
    QCOMPARE(image.size(), expected);

    QSet<QRgb> colours;
    qint64 inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The alpha bits are set so that two pixels with the same red, green and blue count as
            // one colour whatever their opacity.
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            colours.insert(pixel);
            if (qGray(pixel) < 128)
                ++inked;
        }
    }
    // These limits apply to the chart without records too, which has just one heading and one row.
    // They must stay low enough for that one and high enough to catch an empty canvas.
    QVERIFY2(colours.size() >= 8, qPrintable(QString::number(colours.size())));
    // Text, axis, legend and bars: well over a thousand dark pixels.
    QVERIFY2(inked > 1000, qPrintable(QString::number(inked)));
}

void TstChart::criticalListIsCapped()
{
    Run run;
    run.at(0.5).request(QStringLiteral("DirectStage"), DirectStage);
    run.started(1);
    // Five more than the list may show. Numbers start at 0, so the last one listed is the limit
    // minus 1 and the first one left out is the limit itself.
    for (int i = 0; i < zudhost::kChartMaxListedCriticals + 5; ++i)
        run.log(QtCriticalMsg, QStringLiteral("[exeSVC] line: 482 failure %1").arg(i));
    // Must not be counted: if it were, the closing entry would read "… and 6 more".
    run.log(QtDebugMsg, QStringLiteral("[exeSVC] not critical"));
    run.finished(1);
    const QList<Record> records = run.records();
    // Two groups (stages and chain) and four rows: construction, DirectStage, resume preparation
    // and DirectStage run. The "… and 5 more" entry takes a line of its own, hence the limit plus
    // 1.
    QCOMPARE(zudhost::chartSize(modelOf(records)).height(),
        zudhost::kChartFixedHeight
            + zudhost::kChartLineHeight * lines(2, 4, zudhost::kChartMaxListedCriticals + 1));

    const QString file = m_dir.filePath(QStringLiteral("capped.svg"));
    QString error;
    QVERIFY2(zudhost::writeChart(modelOf(records), file, QString(), &error), qPrintable(error));
    QStringList texts;
    for (const SvgText& t : svgTexts(file))
        texts.append(t.text);
    QVERIFY(texts.contains(QStringLiteral("[exeSVC] line: 482 failure %1")
                               .arg(zudhost::kChartMaxListedCriticals - 1)));
    QVERIFY(!texts.contains(
        QStringLiteral("[exeSVC] line: 482 failure %1").arg(zudhost::kChartMaxListedCriticals)));
    QVERIFY(texts.contains(QStringLiteral("… and 5 more")));
}

// "shown" lists entries the legend must have, "left" those it must leave out because nothing of
// that kind is drawn. Entries in neither list are not checked. The two kinds of critical line are
// told apart: the resume run has just the expected one, the other two runs just the ordinary one.
void TstChart::legendShowsWhatIsDrawn_data()
{
    QTest::addColumn<QList<Record>>("records");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("resume start-up with a recovery")
        << resumeStartUpWithRecovery()
        << QStringList { "stage requested, queued", "stage running", "stageReady received",
               "module loaded", "service asked to start", "service starting",
               "the wait that held the stage", "service running", "service stopped",
               "recovery window", "module disabled", "expected critical line" }
        << QStringList { "stopped() received", "hibernated", "critical log line (listed below)",
               "module loaded (hollow: failed)", "check saw it running" };
    QTest::newRow("hibernate cycle")
        << hibernateCycle()
        << QStringList { "stage requested, queued", "stage running", "stageReady received",
               "hibernated", "critical log line (listed below)" }
        << QStringList { "module loaded", "service running", "recovery window", "module disabled",
               "expected critical line", "service stopped" };
    QTest::newRow("stopped while waiting")
        << stopWhileWaiting()
        << QStringList { "stopped() received", "stage waits for the service",
               "critical log line (listed below)" }
        << QStringList { "stageReady received", "hibernated", "service running" };
}

void TstChart::legendShowsWhatIsDrawn()
{
    QFETCH(QList<Record>, records);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, left);
    const QString file = m_dir.filePath(QStringLiteral("legend.svg"));
    QString error;
    QVERIFY2(zudhost::writeChart(modelOf(records), file, QString(), &error), qPrintable(error));
    // The legend is between the axis caption and the list of critical lines.
    QStringList legend;
    // Uses document order, not height: texts count from the one after the caption up to the
    // heading of the critical lines. The flag is updated after the append so that the caption
    // itself stays out. Without a caption the legend would be empty and the "shown" entries would
    // fail.
    bool below = false;
    for (const SvgText& t : svgTexts(file)) {
        if (t.text == QLatin1String("Critical log lines"))
            break;
        if (below)
            legend.append(t.text);
        below = below || t.text.startsWith(QLatin1String("milliseconds since"));
    }
    for (const QString& entry : shown)
        QVERIFY2(legend.contains(entry),
            qPrintable(
                entry + QLatin1String(" missing from: ") + legend.join(QLatin1String(" | "))));
    for (const QString& entry : left)
        QVERIFY2(!legend.contains(entry), qPrintable(entry));
}

// Line 482 after a resume stage: a grey mark, and the summary's reason after
// the line in the list.
void TstChart::expectedCriticalLineSaysWhy()
{
    const QString file = m_dir.filePath(QStringLiteral("expected.svg"));
    QString error;
    QVERIFY2(
        zudhost::writeChart(modelOf(resumeStartUpWithRecovery()), file, QString(), &error), qPrintable(error));
    QStringList texts;
    for (const SvgText& t : svgTexts(file))
        texts.append(t.text);
    // The reason is a separate text that directly follows the message, and it is compared with the
    // function the summary takes it from, so the wording may change without touching this test.
    const int at = texts.indexOf(QString::fromLatin1(kStep1Failure));
    QVERIFY(at > 0);
    QCOMPARE(texts.value(at + 1), QStringLiteral("expected: ") + zudhost::expectedCriticalReason());
}

void TstChart::gaveUpSaysWhatTheSummarySays()
{
    const zudhost::RunModel run = modelOf(gaveUpStartUp());
    // Guards the call of first() below, which needs a list that is not empty.
    QCOMPARE(run.stages.size(), 1);
    const QString gaveUp = zudhost::gaveUpText(run.stages.first());
    QCOMPARE(gaveUp, QStringLiteral("gave up waiting at 10010 ms, still waiting for \"ghost\""));
    const QString file = m_dir.filePath(QStringLiteral("gaveup.svg"));
    QString error;
    QVERIFY2(zudhost::writeChart(run, file, QString(), &error), qPrintable(error));
    bool found = false;
    // The text may be part of a longer note, so it is searched for inside each one. The ellipsis
    // test covers the whole chart; it works with this fixture because there are no critical lines
    // and so no "… and more" entry.
    for (const SvgText& t : svgTexts(file)) {
        QVERIFY2(!t.text.contains(QChar(0x2026)), qPrintable(t.text)); // nothing cut
        found = found || t.text.contains(gaveUp);
    }
    QVERIFY(found);
}

void TstChart::longTitleIsShownWhole()
{
    // 107 characters: 12 before the run of d's, 90 of them, and 5 for the ending. The title must
    // be the first text in the SVG and equal to the full string, so neither cutting nor splitting
    // it passes.
    const QString title
        = QStringLiteral("Start-up of ") + QString(90, QLatin1Char('d')) + QStringLiteral(".json");
    const QString file = m_dir.filePath(QStringLiteral("title.svg"));
    QString error;
    QVERIFY2(zudhost::writeChart(modelOf(bareStartUp()), file, title, &error), qPrintable(error));
    QCOMPARE(svgTexts(file).value(0).text, title);
}

void TstChart::badFileNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault");

    QTest::newRow("other ending") << QStringLiteral("chart.jpg") << QStringLiteral(".svg or .png");
    QTest::newRow("no ending") << QStringLiteral("chart") << QStringLiteral(".svg or .png");
    QTest::newRow("missing directory, svg")
        << QStringLiteral("missing/chart.svg") << QStringLiteral("cannot write");
    // The upper-case ending checks that case is ignored: the fault must be the missing directory,
    // not an unknown ending.
    QTest::newRow("missing directory, png")
        << QStringLiteral("missing/chart.PNG") << QStringLiteral("cannot write");
}

void TstChart::badFileNames()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    const QString file = m_dir.filePath(name);
    QString error;
    QVERIFY(!zudhost::writeChart(modelOf(resumeStartUpWithRecovery()), file, QString(), &error));
    // The message has to name the full path as well as the fault, and a refused call must leave no
    // file behind. The names used here must therefore not be ones that another test writes.
    QVERIFY2(error.contains(file) && error.contains(fault), qPrintable(error));
    QVERIFY(!QFile::exists(file));
}

// Each boot stage's wait for each service, in the model the chart draws:
// from its first check to the check that saw it running, the holding
// service's wait marked; from a log (which writes no line for a check that
// finds a service not running), from the stage's start, with a mark where
// the check saw it running ("by T").
QList<Record> logStartUp()
{
    Run run;
    const ThreadLabel other = ThreadLabel::Other;
    // The times given to at() and the clock times inside the messages disagree on purpose or not,
    // but the expected values follow the former: ready is 302 ms, while the clock times are 303 ms
    // apart.
    run.at(0).log(QtDebugMsg,
        QStringLiteral("[exeSVC] exeSvcControl thread  directStageRun 0x7f00 QTime(\"10:00:00.002\")"),
        other);
    run.at(200).log(QtDebugMsg, QStringLiteral("[exeSVC] \"audio\" is running"), other);
    run.at(301).log(QtDebugMsg, QStringLiteral("[exeSVC] \"vehicle\" is running"), other);
    run.at(302).log(QtDebugMsg,
        QStringLiteral("[exeSVC] emit direct stage ready  QTime(\"10:00:00.305\")"), other);
    return run.records();
}

void TstChart::waitsAreDrawnAsTheRecordsTellThem_data()
{
    using zudhost::chartmodel::Bar;
    QTest::addColumn<bool>("fromLog");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("segments"); // "kind from-to", the waits only
    QTest::addColumn<QList<double>>("seen"); // SeenRunning marks
    QTest::addColumn<QString>("stageNote");
    // Both waits start at 0, the stage's start, since a log has no line for a failed check. Audio
    // is seen at 200 ms and vehicle at 301 ms; the later one held the stage, so it is "holding"
    // and audio is "awaited".
    QTest::newRow("log: a wait") << true << "audio" << "awaited 0-200" << QList<double> { 200 }
                                 << "waited for audio, vehicle, held by vehicle · ready 302 ms";
    QTest::newRow("log: the holding wait") << true << "vehicle" << "holding 0-301"
                                           << QList<double> { 301 }
                                           << "waited for audio, vehicle, held by vehicle · ready 302 ms";
    // The wait starts at the first recorded check, 1.1 ms, and no mark is expected: this run has
    // records of the service's own state, so the check need not stand in for them.
    QTest::newRow("run: the holding wait") << false << "vehicle" << "holding 1.1-122" << QList<double> {}
                                           << "waited for vehicle, held by vehicle · ready 122 ms";
}

void TstChart::waitsAreDrawnAsTheRecordsTellThem()
{
    using namespace zudhost::chartmodel;
    QFETCH(bool, fromLog);
    QFETCH(QString, service);
    QFETCH(QString, segments);
    QFETCH(QList<double>, seen);
    QFETCH(QString, stageNote);
    const Model model
        = buildModel(fromLog ? zudtest::logModelOf(logStartUp()) : modelOf(resumeStartUpWithRecovery()));
    // Both pointers refer to rows inside the model, which has to outlive them. The loops take
    // groups and rows by reference for the same reason; a copy would leave the pointers dangling
    // after its iteration.
    const Row* row = nullptr;
    const Row* direct = nullptr;
    for (const Group& group : model.groups) {
        for (const Row& r : group.rows) {
            if (group.title == QLatin1String("Services") && r.label == service)
                row = &r;
            if (group.title == QLatin1String("Stages") && r.label == QLatin1String("DirectStage"))
                direct = &r;
        }
    }
    QVERIFY(row && direct);
    // Segments of other kinds, such as the service running, are skipped. The rest are joined into
    // one string, so a second wait on the same row would make the comparison fail as surely as a
    // wrong time. Whole numbers print without decimals, as in "awaited 0-200".
    QStringList waits;
    for (const Segment& s : row->segments) {
        if (s.kind == Bar::ServiceAwaited || s.kind == Bar::ServiceHolding)
            waits.append(QStringLiteral("%1 %2-%3")
                             .arg(s.kind == Bar::ServiceHolding ? "holding" : "awaited")
                             .arg(s.from)
                             .arg(s.to));
    }
    QCOMPARE(waits.join(QLatin1String(", ")), segments);
    QList<double> marks;
    for (const RowMark& m : row->marks) {
        if (m.kind == Mark::SeenRunning)
            marks.append(m.at);
    }
    QCOMPARE(marks, seen);
    QCOMPARE(direct->note, stageNote);
}

// The comparison chart: each row's verdict beside its label, the overall
// one under the title, the threshold named in the caption; rows whose
// ranges are alike share one axis, and a row far narrower than the rest
// gets its own.
void TstChart::comparisonShowsVerdictsOnOneScale()
{
    using zudhost::DistributionRow;
    using zudhost::DistributionSet;
    // Each array holds five values in ascending order, which the quartiles picked by index below
    // depend on. The sets receive a pointer and a count, so the arrays stay in scope until the
    // chart has been written.
    const float whole[] = { 790, 800, 813, 820, 840 };
    const float wholeB[] = { 860, 870, 878, 900, 950 };
    const float direct[] = { 300, 310, 314, 320, 345 };
    const float directB[] = { 360, 365, 369, 372, 390 };
    const float narrow[] = { 30, 31, 32, 33, 34 };
    // With five sorted values the quartiles and the median fall exactly on indexes 1, 2 and 3. For
    // the first array that gives 800, 813 and 820. Another length would need other indexes.
    auto set = [](const float* v) {
        DistributionSet s;
        s.values = v;
        s.count = 5;
        s.firstQuartile = v[1];
        s.median = v[2];
        s.thirdQuartile = v[3];
        return s;
    };
    DistributionRow a { QStringLiteral("Whole start-up"), { set(whole), set(wholeB) },
        QStringLiteral("slower"), true, false, 40.7 };
    DistributionRow b { QStringLiteral("DirectStage start to ready"), { set(direct), set(directB) },
        QStringLiteral("no change"), false, false, 15.7 };
    DistributionRow c { QStringLiteral("vehicle"), { set(narrow), set(narrow) },
        QStringLiteral("no change"), false, false, 1.6 };
    // The first two rows span 160 and 90 ms over both sets, which is alike enough for one axis.
    // The third spans 4 ms, from 30 to 34, and would shrink to almost nothing beside them, so
    // adding it must turn the answer to false.
    QVERIFY(zudhost::distributionSharesAxis({ a, b }));
    QVERIFY(!zudhost::distributionSharesAxis({ a, b, c }));

    const QString file = m_dir.filePath(QStringLiteral("compare.svg"));
    QString error;
    QVERIFY2(zudhost::writeDistributionChart({ a, b }, { QStringLiteral("A: a"), QStringLiteral("B: b") },
                 file, QStringLiteral("B against A"), QStringLiteral("sets"), &error,
                 QStringLiteral("Verdict: slower (Whole start-up)"), true),
        qPrintable(error));
    QStringList texts;
    for (const SvgText& t : svgTexts(file))
        texts.append(t.text);
    QVERIFY2(texts.contains(QStringLiteral("Verdict: slower (Whole start-up)")), qPrintable(texts.join('|')));
    // Whole texts are counted, so the overall verdict, which also contains the word "slower", does
    // not add to the count. Each row's verdict must appear exactly once.
    QCOMPARE(texts.count(QStringLiteral("slower")), 1);
    QCOMPARE(texts.count(QStringLiteral("no change")), 1);
    // Both phrases must be in the same text, the caption, and the one about the axis must end it.
    // That ending is right for this chart because it is written with the two rows that share an
    // axis.
    QVERIFY2(std::any_of(texts.cbegin(), texts.cend(),
                 [](const QString& t) {
                     return t.contains(QLatin1String("dashed: A's median give or take the threshold"))
                         && t.endsWith(QLatin1String("one axis in ms for every row"));
                 }),
        qPrintable(texts.join('|')));
}

// Drawing text needs fonts and therefore a GUI application object, which this macro creates before
// the tests run.
QTEST_MAIN(TstChart)
#include "tst_chart.moc"
