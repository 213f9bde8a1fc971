/*
 * Turns a list of inputs into start-ups handed one by one to a callback. inputFiles() expands
 * directories into files to read; forEachStartUp() then tells an events record from a log by its
 * first line that is not blank and passes it to the matching reader. Each reader builds a run
 * model on its own stack and points the InputStartUp at it, so the callback must copy whatever it
 * wants to keep. The first input that fails ends the walk.
 */
#include "stats/startups.h"

#include "devicelog/devicelog.h"
#include "devicelog/logsource.h"
#include "devicelog/startupruns.h"
#include "run/hostrecords.h"
#include "run/runmodel.h"
#include "run/record.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

namespace zudhost {

namespace {

// Enough of a first line to tell a record of the host's from a log's line.
constexpr qint64 kFirstLineLimit = 1 << 16;

QString nameOf(const InputFile& file)
{
    return file.name.isEmpty() ? file.path : file.name;
}

// The record of one simulated run, a line at a time.
bool readEvents(const InputFile& input, QFile& file,
    const std::function<void(const InputStartUp&)>& each, QString* error)
{
    // The builder collects the records through HostRecords, and its model is taken once the whole
    // file is read; a bad line means that nothing of this file is handed on.
    RunBuilder builder;
    HostRecords records(builder);
    double firstLine = -1;
    int lineNumber = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // Counted before blank lines are skipped, so that the message names the line an editor
        // shows.
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        Record r;
        if (!fromJson(QJsonDocument::fromJson(line).object(), &r)) {
            *error = QStringLiteral("%1:%2: not a record of an --events file")
                         .arg(nameOf(input))
                         .arg(lineNumber);
            return false;
        }
        // Only the first log line sets the time; -1 marks that none was seen, and becomes 0 below.
        if (r.kind == Record::Log && firstLine < 0)
            firstLine = r.t;
        records.add(r);
    }
    // Reading can also stop on an error, which must not pass for the end of a complete record.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("%1: cannot read: %2").arg(nameOf(input), file.errorString());
        return false;
    }
    const RunModel run = builder.model();
    InputStartUp s;
    s.input = &input;
    s.number = 1;
    s.run = &run;
    s.preparing = builder.preparing();
    s.firstLineAt = std::max(0.0, firstLine);
    each(s);
    return true;
}

// The log read as a stream: each start-up's records go into a run model as
// they are placed, and none is kept by the reader.
bool readLog(const InputFile& input, const std::function<void(const InputStartUp&)>& each,
    QStringList* warnings, QString* error)
{
    const std::unique_ptr<LogSource> source = openLog(input.path, error);
    if (!source) {
        *error = QStringLiteral("%1: %2").arg(nameOf(input), *error);
        return false;
    }
    DeviceLogReader reader(nameOf(input), -1);
    QByteArray lastBoot;
    int inBoot = 0;
    // The callback is set up before readEntries() feeds the reader. lastBoot and inBoot live
    // outside it, as they carry the count from one start-up to the next.
    buildStartUpRuns(&reader, [&](int number, const StartUp& startUp, const StartUpRun& built) {
        const RunModel run = built.model();
        for (const QString& step : startUp.clockSteps)
            warnings->append(QStringLiteral("%1, start-up %2: %3").arg(nameOf(input)).arg(number).arg(step));
        InputStartUp s;
        s.input = &input;
        s.number = number;
        s.fromLog = true;
        s.bootId = QString::fromLatin1(startUp.bootId);
        // Counts start-ups within a boot, starting again when the boot ID changes: IDs X, X, Y
        // give 1, 2, 1. Start-up 0 is not counted and keeps inBoot 0, so bootArgument() falls back
        // to its number.
        if (number > 0 && !startUp.bootId.isEmpty()) {
            inBoot = startUp.bootId == lastBoot ? inBoot + 1 : 1;
            lastBoot = startUp.bootId;
            s.inBoot = inBoot;
        }
        s.run = &run;
        s.preparing = built.preparing();
        s.clockStep = clockStepCut(startUp);
        s.resolutionMs = startUp.precisionMs;
        each(s);
    });
    if (!readEntries(*source, reader, error))
        return false;
    *warnings += source->warnings();
    const QString seconds
        = secondsOnlyWarning(nameOf(input), reader.log().form, reader.log().precisionMs);
    if (!seconds.isEmpty())
        warnings->append(seconds);
    return true;
}

// The files a directory search reads: logs (plain or compressed, archives,
// the journal's export and JSON forms as .jsonl) and --events records. Not
// .json, which the example descriptions are.
bool readable(const QString& path)
{
    static const QStringList suffixes = { QStringLiteral("log"), QStringLiteral("txt"),
        QStringLiteral("jsonl"), QStringLiteral("gz"), QStringLiteral("xz"), QStringLiteral("zst"),
        QStringLiteral("bz2"), QStringLiteral("tar"), QStringLiteral("tgz"), QStringLiteral("zip") };
    // Only the last suffix is looked at: boot.tar.gz passes as gz, boot.log.1 does not pass.
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

bool isJournalFile(const QString& path)
{
    return path.endsWith(QLatin1String(".journal")) || path.endsWith(QLatin1String(".journal~"));
}

} // namespace

// The second start-up of boot ab12 gives "ab12:2"; without a boot ID or a place in the boot,
// start-up 3 gives "3".
QString InputStartUp::bootArgument() const
{
    if (!fromLog)
        return QString();
    if (!bootId.isEmpty() && inBoot > 0)
        return QStringLiteral("%1:%2").arg(bootId).arg(inBoot);
    return QString::number(number);
}

// Appends to *files without clearing it. A file named directly is taken whatever its ending;
// endings matter only in a directory search.
bool inputFiles(const QStringList& inputs, QList<InputFile>* files, QString* error)
{
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        if (!info.exists()) {
            *error = QStringLiteral("%1: no such file or directory").arg(input);
            return false;
        }
        if (!info.isDir()) {
            files->append({ input, QString() });
            continue;
        }
        // A directory of journal files is one log, read as the journal reads it.
        QStringList found;
        QDirIterator it(input, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString journal = QFileInfo(path).path();
            // The directory is listed in place of its journal files, once: a second journal file
            // falls through to readable(), which does not accept its ending.
            if (isJournalFile(path) && !found.contains(journal))
                found.append(journal);
            else if (readable(path))
                found.append(path);
        }
        if (found.isEmpty()) {
            *error = QStringLiteral("%1: a directory without a log or an events record (files "
                                    "ending in .log, .txt, .jsonl, .journal or a compressed "
                                    "or archive ending)")
                         .arg(input);
            return false;
        }
        // QDirIterator promises no order; sorting makes the order of the start-ups repeatable.
        std::sort(found.begin(), found.end());
        for (const QString& path : qAsConst(found))
            files->append({ path, QString() });
    }
    return true;
}

bool forEachStartUp(const QList<InputFile>& files, const std::function<void(const InputStartUp&)>& each,
    QStringList* warnings, QString* error)
{
    for (const InputFile& input : files) {
        // A directory here is a journal directory found by inputFiles(), and is opened as one log.
        if (QFileInfo(input.path).isDir()) {
            if (!readLog(input, each, warnings, error))
                return false;
            continue;
        }
        QFile file(input.path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: cannot read: %2").arg(nameOf(input), file.errorString());
            return false;
        }
        // An --events record's first line is a JSON object of a record.
        QByteArray first;
        while (!file.atEnd() && first.trimmed().isEmpty())
            first = file.readLine(kFirstLineLimit);
        Record record;
        // The brace alone does not decide, since a log in JSON form starts with one too; the line
        // must also read as a record. A line cut at the 65536 byte limit does not parse, so its
        // file is read as a log.
        const bool events = first.trimmed().startsWith('{')
            && fromJson(QJsonDocument::fromJson(first).object(), &record);
        if (events) {
            // The test has used up the first line, which readEvents() needs as a record and for
            // its line count.
            file.seek(0);
            if (!readEvents(input, file, each, error))
                return false;
            continue;
        }
        // readLog() opens the input by its path, so this handle is no longer needed.
        file.close();
        if (!readLog(input, each, warnings, error))
            return false;
    }
    return true;
}

} // namespace zudhost
