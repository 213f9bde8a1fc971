#include "startups.h"

#include "devicelog.h"
#include "runmodel.h"
#include "timeline.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace zudhost {

namespace {

// Resume preparation's tracer line, with which every start-up begins.
const QByteArray kBootLine("[exeSVC] [Debug] prepare4ActivityResume [--IN--]");

QString nameOf(const InputFile& file)
{
    return file.name.isEmpty() ? file.path : file.name;
}

// The first line that is not blank: an --events record's lines are JSON
// objects with a "kind" and a time.
bool isEventsRecord(const QByteArray& data)
{
    int from = 0;
    while (from < data.size()) {
        int end = data.indexOf('\n', from);
        if (end < 0)
            end = data.size();
        const QByteArray line = data.mid(from, end - from).trimmed();
        from = end + 1;
        if (line.isEmpty())
            continue;
        if (!line.startsWith('{'))
            return false;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        return o.contains(QLatin1String("kind")) && o.contains(QLatin1String("t"));
    }
    return false;
}

bool readEvents(const InputFile& input, const QByteArray& data,
    const std::function<void(const Startup&)>& each, QString* error)
{
    RunBuilder builder;
    double firstLine = -1;
    int lineNumber = 0;
    int from = 0;
    while (from < data.size()) {
        int end = data.indexOf('\n', from);
        if (end < 0)
            end = data.size();
        const QByteArray line = QByteArray::fromRawData(data.constData() + from, end - from);
        from = end + 1;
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
        if (r.kind == Record::Log && firstLine < 0)
            firstLine = r.t;
        builder.add(r);
    }
    const RunModel run = builder.model();
    Startup s;
    s.input = &input;
    s.number = 1;
    s.run = &run;
    s.preparing = builder.preparing();
    s.firstLineAt = std::max(0.0, firstLine);
    each(s);
    return true;
}

// Where each start-up's lines begin: the lines holding the boot line. The
// first part, before the first boot line, is a start-up of its own only
// when it holds a sequencer line, as the log reader counts them.
QList<int> startupOffsets(const QByteArray& data)
{
    QList<int> offsets { 0 };
    for (int at = data.indexOf(kBootLine); at >= 0; at = data.indexOf(kBootLine, at + 1)) {
        const int lineStart = data.lastIndexOf('\n', at) + 1;
        int lineEnd = data.indexOf('\n', at);
        if (lineEnd < 0)
            lineEnd = data.size();
        int textEnd = at + kBootLine.size();
        while (textEnd < lineEnd && data.at(textEnd) == '\r')
            ++textEnd;
        if (textEnd == lineEnd && lineStart > 0)
            offsets.append(lineStart);
    }
    if (offsets.size() > 1 && data.left(offsets.at(1)).indexOf("[exeSVC]") < 0)
        offsets.removeFirst();
    return offsets;
}

// Today's log reader keeps one start-up's records a pass: each start-up's
// lines are read on their own, so that a log is read once in all.
bool readLog(const InputFile& input, const QByteArray& data,
    const std::function<void(const Startup&)>& each, QString* error)
{
    const QList<int> offsets = startupOffsets(data);
    for (int i = 0; i < offsets.size(); ++i) {
        const int end = i + 1 < offsets.size() ? offsets.at(i + 1) : data.size();
        DeviceLog log;
        if (!readDeviceLog(QByteArray::fromRawData(data.constData() + offsets.at(i),
                               end - offsets.at(i)),
                nameOf(input), &log, error)) {
            // The whole log's reading names the line where it failed.
            DeviceLog whole;
            readDeviceLog(data, nameOf(input), &whole, error, i + 1);
            return false;
        }
        RunBuilder builder;
        for (const Record& record : qAsConst(log.boots.last().records))
            builder.add(record);
        const RunModel run = builder.model();
        Startup s;
        s.input = &input;
        s.number = i + 1;
        s.fromLog = true;
        s.run = &run;
        s.preparing = builder.preparing();
        each(s);
    }
    return true;
}

bool readable(const QString& path)
{
    static const QStringList suffixes = { QStringLiteral("log"), QStringLiteral("txt"),
        QStringLiteral("jsonl") };
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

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
        QStringList found;
        QDirIterator it(input, QDir::Files | QDir::Readable, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (readable(path))
                found.append(path);
        }
        if (found.isEmpty()) {
            *error = QStringLiteral("%1: a directory without a log or an events record (files "
                                    "ending in .log, .txt or .jsonl)")
                         .arg(input);
            return false;
        }
        std::sort(found.begin(), found.end());
        for (const QString& path : qAsConst(found))
            files->append({ path, QString() });
    }
    return true;
}

bool forEachStartup(const QList<InputFile>& files, const std::function<void(const Startup&)>& each,
    QString* error)
{
    for (const InputFile& input : files) {
        QFile file(input.path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("%1: cannot read: %2").arg(nameOf(input), file.errorString());
            return false;
        }
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            *error = QStringLiteral("%1: cannot read: %2").arg(nameOf(input), file.errorString());
            return false;
        }
        if (data.trimmed().isEmpty()) {
            *error = QStringLiteral("%1: empty file").arg(nameOf(input));
            return false;
        }
        const bool read = isEventsRecord(data) ? readEvents(input, data, each, error)
                                               : readLog(input, data, each, error);
        if (!read)
            return false;
    }
    return true;
}

} // namespace zudhost
