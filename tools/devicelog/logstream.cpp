#include "logstream.h"

#include "archivesource.h"
#include "journalexportsource.h"
#include "journaljsonsource.h"
#include "textlinesource.h"

#include <QIODevice>

namespace zudhost {

namespace {

// Enough for a first line in any form, and for every magic number.
constexpr int kHeadSize = 64 * 1024;
// Archives inside archives inside archives: no more.
constexpr int kMaxDepth = 3;

} // namespace

const char kJournalFileMagic[9] = "LPKSHHRH";

std::unique_ptr<LogSource> openLogStream(
    QIODevice* device, const QString& name, const QString& member, int depth, QString* why)
{
    const QByteArray head = device->peek(kHeadSize);
    if (head.startsWith(kJournalFileMagic)) {
        *why = QStringLiteral("a journal file, which the journal's API reads only as a file of "
                              "its own: unpack it and read it with --log");
        return nullptr;
    }
    if (JournalExportSource::recognises(head))
        return std::make_unique<JournalExportSource>(device, name);
    if (JournalJsonSource::recognises(head))
        return std::make_unique<JournalJsonSource>(device, name);
    if (ArchiveSource::recognises(head)) {
        if (depth >= kMaxDepth) {
            *why = QStringLiteral("an archive inside %1 others: not read").arg(depth);
            return nullptr;
        }
        return std::make_unique<ArchiveSource>(device, name, depth);
    }
    if (head.contains('\0')) {
        *why = QStringLiteral("binary data, no log");
        return nullptr;
    }
    if (!member.isEmpty() && BugReportSource::isMainText(member))
        return std::make_unique<BugReportSource>(device, name);
    return std::make_unique<TextLineSource>(device, name);
}

} // namespace zudhost
