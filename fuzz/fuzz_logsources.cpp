// Fuzz target of the desk host's log sources: any bytes are read as a
// device's log by content, as --log reads a file: a text log, the journal's
// JSON and export forms, a compressed stream (through its form's library),
// an archive (through libarchive, from memory), each member in turn, and the
// reader that finds the start-ups in what they give. It must neither crash
// nor hang nor take memory without bound, every failure must carry a
// message, and a second reading must give the same.
#include "devicelog/devicelog.h"
#include "devicelog/logstream.h"
#include "devicelog/strayentries.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "broken: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) { }

struct Reading
{
    bool opened = false;
    bool read = false;
    QString message;
    int startUps = 0;
    int fragmentLines = 0;
    qint64 otherLines = 0;
    QStringList warnings;
};

Reading readOnce(const QByteArray& bytes)
{
    Reading r;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QString why;
    std::unique_ptr<zudhost::LogSource> source
        = zudhost::openLogStream(&buffer, QStringLiteral("fuzz.log"), QString(), 0, &why);
    if (!source) {
        if (why.isEmpty())
            fail("refused without a reason", QString());
        r.message = why;
        return r;
    }
    r.opened = true;
    zudhost::StrayEntries entries(std::move(source));
    zudhost::DeviceLog log;
    r.read = zudhost::readDeviceLog(entries, &log, &r.message);
    if (!r.read && r.message.isEmpty())
        fail("failed without a message", QString());
    r.startUps = log.count;
    r.fragmentLines = log.fragment.lines;
    r.otherLines = log.otherLines;
    r.warnings = log.warnings;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(dropMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const Reading first = readOnce(bytes);
    const Reading second = readOnce(bytes);
    if (first.opened != second.opened || first.read != second.read
        || first.message != second.message || first.startUps != second.startUps
        || first.fragmentLines != second.fragmentLines || first.otherLines != second.otherLines
        || first.warnings != second.warnings)
        fail("second reading differs", first.message + QLatin1String(" / ") + second.message);
    return 0;
}
