/*
 * Reads each line the library logged back through the vocabulary and compares the entry found with
 * how the line was really written. Results gather in one static object, under its mutex because
 * any thread may log. Its destructor, run as the process exits, writes the ids of the entries met
 * and turns any fault into a failing exit status.
 */
#include "line_check.h"

#include "run/linereader.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

extern char* program_invocation_short_name; // glibc: the test's executable

namespace testsupport {
namespace {

// Noted as lines come; written out, and faults reported, as the suite ends.
struct Seen
{
    std::mutex mutex;
    std::set<int> entries;
    QStringList faults;

    ~Seen()
    {
        QDir().mkpath(QStringLiteral(ZUD_VOCABULARY_DIR));
        // One file per executable, replaced on each run; the set makes the ids unique and
        // ascending.
        QFile file(QStringLiteral(ZUD_VOCABULARY_DIR "/%1.seen")
                       .arg(QString::fromLocal8Bit(program_invocation_short_name)));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (int id : entries)
                file.write(QByteArray::number(id) + '\n');
        }
        if (faults.isEmpty())
            return;
        for (const QString& fault : qAsConst(faults))
            std::fprintf(stderr,
                "FAIL!  : a line the library wrote is not its entry in the "
                "vocabulary: %s\n",
                fault.toLocal8Bit().constData());
        std::fflush(stderr);
        // Exit is already under way here, so the status can no longer be changed by returning or
        // by calling exit(). _Exit sets it to 1 and need not flush streams, hence the fflush
        // before it.
        std::_Exit(1);
    }
};

Seen& seen()
{
    // Made on first use: a suite that never logs a library line writes no file.
    static Seen s;
    return s;
}

bool libraryLine(const QMessageLogContext& context, const QString& text)
{
    const QLatin1String file(context.file ? context.file : "");
    if (file == QLatin1String("src/exesvc_svc.cpp"))
        return true;
    // The tracer's lines, written by the framework's header for the library.
    return file == QLatin1String("framework/include/utils/clog")
        && text.startsWith(QLatin1String(vocabulary::kTag));
}

// "Class::method": the method, as a signature names it after "::" (the
// tests' reference copies of the library's functions are in a namespace of
// their own).
QString methodOf(const char* function)
{
    // Expects a "::" in the name: "A::run" gives "run".
    const QString f = QString::fromUtf8(function);
    return f.mid(f.lastIndexOf(QLatin1String("::")) + 2);
}

} // namespace

void checkLibraryLine(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (!libraryLine(context, text))
        return;
    // The tests run in order and the first mismatch is the one reported. Whole comes first because
    // the later ones read line.entry.
    const zudhost::ReadLine line = zudhost::readLine(text);
    QString fault;
    const QString function = QString::fromUtf8(context.function ? context.function : "");
    if (line.state != zudhost::ReadLine::Whole) {
        fault = QStringLiteral("no entry's whole shape");
    } else if (line.entry->level != type) {
        fault = QStringLiteral("written at another level");
    } else if (line.entry->number != 0 && line.entry->number != context.line) {
        // An entry with number 0 accepts any line number.
        fault = QStringLiteral("written with number %1").arg(context.line);
    } else if (!function.contains(
                   QLatin1String("::") + methodOf(line.entry->function) + QLatin1Char('('))) {
        // For "A::run" the signature must contain "::run(", so neither "::rerun(" nor "::runAll("
        // passes.
        fault = QStringLiteral("written by %1").arg(function);
    } else if (zudhost::writtenText(line) != text) {
        fault = QStringLiteral("its items make \"%1\"").arg(zudhost::writtenText(line));
    }
    // Taken only for noting the result; the reading and comparing above need no shared state.
    std::lock_guard<std::mutex> lock(seen().mutex);
    if (fault.isEmpty())
        seen().entries.insert(int(line.entry->id));
    else
        seen().faults.append(QStringLiteral("\"%1\" (%2:%3): %4")
                                 .arg(text, QString::fromUtf8(context.file ? context.file : ""))
                                 .arg(context.line)
                                 .arg(fault));
}

} // namespace testsupport
