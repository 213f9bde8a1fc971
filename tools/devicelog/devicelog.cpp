#include "devicelog.h"

#include "linereader.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zudhost {

namespace {

const char* const kTag = vocabulary::kTag;
// Resume preparation's tracer line: the first line of every start-up.
const QString kBootLine = shapeText(vocabulary::entry(vocabulary::Id::PrepareIn));

// Lines written from two threads reach a log in the order they were written,
// which may differ from the order their times were taken by a little; more
// than this is a log out of time order.
constexpr double kReorderToleranceMs = 1.0;

struct Prefix
{
    bool timed = false;
    double ms = 0; // in the form's own epoch
    QString form;
    double precisionMs = 0;
    bool levelKnown = false;
    QtMsgType level = QtDebugMsg;
    QString function;
    int line = 0;
    bool yearless = false; // month and day only: a new year starts them again
};

constexpr double kDayMs = 86400000.0;
constexpr double kHalfYearMs = 183 * kDayMs;
constexpr double kLeapYearMs = 366 * kDayMs;

// A fraction's digits as milliseconds, and the resolution they give.
double fractionMs(const QString& digits, double* precision)
{
    if (digits.isEmpty()) {
        *precision = 1000;
        return 0;
    }
    *precision = std::pow(10.0, 3 - digits.size());
    return digits.toDouble() * *precision;
}

double dayTimeMs(int h, int m, int s)
{
    return ((h * 60.0 + m) * 60.0 + s) * 1000.0;
}

// A day of a year without a year: the days before it in a leap year, so
// that every month-day pair of any year has its place.
bool dayOfYear(int month, int day, double* days)
{
    const QDate date(2000, month, day);
    if (!date.isValid())
        return false;
    *days = date.dayOfYear() - 1;
    return true;
}

QtMsgType androidLevel(QChar letter, bool* known)
{
    *known = true;
    switch (letter.toLatin1()) {
    case 'I': return QtInfoMsg;
    case 'W': return QtWarningMsg;
    case 'E': return QtCriticalMsg;
    case 'F':
    case 'A': return QtFatalMsg;
    default: return QtDebugMsg; // V and D
    }
}

// The journal's "host identifier[pid]: " after its time.
bool stripJournalSource(QString* rest)
{
    static const QRegularExpression source(QStringLiteral("^\\S+ [^\\s\\[:]+(?:\\[\\d+\\])?: "));
    const QRegularExpressionMatch m = source.match(*rest);
    if (!m.hasMatch())
        return false;
    rest->remove(0, m.capturedLength());
    return true;
}

// The time at the start of a prefix, in one of the forms the header lists;
// false when the prefix starts with none of them. Sets *rest to what follows.
bool readTime(const QString& prefix, Prefix* p, QString* rest)
{
    static const QRegularExpression android(QStringLiteral(
        "^(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d+)\\s+\\d+\\s+\\d+\\s+([VDIWEFA])\\s+"
        "[^:]*?\\s*: ?"));
    // logcat -v time: "12-23 09:14:05.123 D/exesvc(  812): "
    static const QRegularExpression androidTime(QStringLiteral(
        "^(\\d\\d)-(\\d\\d) "
        "(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d+)\\s+([VDIWEFA])/[^(]*\\(\\s*\\d+\\): ?"));
    static const QRegularExpression iso(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d)[T ](\\d\\d):(\\d\\d):(\\d\\d)(?:[.,](\\d+))?"
                       "(Z|[+-]\\d\\d:?\\d\\d)?(?:\\s+|$)"));
    static const QRegularExpression monthDay(
        QStringLiteral("^(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) +(\\d{1,2}) "
                       "(\\d\\d):(\\d\\d):(\\d\\d)(?:\\.(\\d+))?\\s+"));
    static const QRegularExpression bracketed(QStringLiteral("^\\[\\s*(\\d+)\\.(\\d+)\\]\\s*"));
    static const QRegularExpression seconds(QStringLiteral("^\\s*(\\d+)\\.(\\d+)(?:\\s+|$)"));

    QRegularExpressionMatch m = android.match(prefix);
    if (!m.hasMatch())
        m = androidTime.match(prefix);
    if (m.hasMatch()) {
        double days = 0;
        if (!dayOfYear(m.captured(1).toInt(), m.captured(2).toInt(), &days))
            return false;
        p->ms = days * kDayMs
            + dayTimeMs(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt())
            + fractionMs(m.captured(6), &p->precisionMs);
        p->level = androidLevel(m.captured(7).at(0), &p->levelKnown);
        p->form = QStringLiteral("Android logcat");
        p->yearless = true;
        *rest = prefix.mid(m.capturedLength());
        return true;
    }
    m = iso.match(prefix);
    if (m.hasMatch()) {
        const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
        if (!date.isValid())
            return false;
        QDateTime at(date, QTime(0, 0), Qt::UTC);
        const QString zone = m.captured(6);
        if (!zone.isEmpty() && zone != QLatin1String("Z")) {
            const int sign = zone.at(0) == QLatin1Char('-') ? -1 : 1;
            const QString digits = QString(zone).remove(QLatin1Char(':'));
            at = at.addSecs(
                -sign * (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60));
        }
        p->ms = double(at.toMSecsSinceEpoch())
            + dayTimeMs(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
            + fractionMs(m.captured(5), &p->precisionMs);
        *rest = prefix.mid(m.capturedLength());
        p->form = stripJournalSource(rest) ? QStringLiteral("journalctl -o short-iso-precise")
                                           : QStringLiteral("ISO 8601 date-time");
        return true;
    }
    m = monthDay.match(prefix);
    if (m.hasMatch()) {
        static const QStringList months
            = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec")
                  .split(QLatin1Char(' '));
        double days = 0;
        if (!dayOfYear(months.indexOf(m.captured(1)) + 1, m.captured(2).toInt(), &days))
            return false;
        p->ms = days * kDayMs
            + dayTimeMs(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt())
            + fractionMs(m.captured(6), &p->precisionMs);
        *rest = prefix.mid(m.capturedLength());
        stripJournalSource(rest);
        p->form = QStringLiteral("journalctl -o short-precise");
        p->yearless = true;
        return true;
    }
    for (const QRegularExpression* form : { &bracketed, &seconds }) {
        m = form->match(prefix);
        if (!m.hasMatch())
            continue;
        p->ms = m.captured(1).toDouble() * 1000.0 + fractionMs(m.captured(2), &p->precisionMs);
        *rest = prefix.mid(m.capturedLength());
        if (form == &seconds)
            p->form = QStringLiteral("seconds.fraction");
        else if (stripJournalSource(rest))
            p->form = QStringLiteral("journalctl -o short-monotonic");
        else
            p->form = QStringLiteral("[seconds.fraction]");
        return true;
    }
    return false;
}

// Qt's %{type} and "%{function}:%{line}" in what follows the time.
void readLevelAndPlace(QString rest, Prefix* p)
{
    static const QRegularExpression type(
        QStringLiteral("(?:^|\\s)(debug|info|warning|critical|fatal)(?:\\s|$)"));
    static const QRegularExpression place(QStringLiteral("(\\S.*):(\\d+)\\s*$"));
    const QRegularExpressionMatch t = type.match(rest);
    if (t.hasMatch()) {
        static const QStringList names
            = QStringLiteral("debug warning critical fatal info").split(QLatin1Char(' '));
        // In QtMsgType's order.
        p->level = QtMsgType(names.indexOf(t.captured(1)));
        p->levelKnown = true;
        rest = rest.mid(t.capturedEnd());
    }
    const QRegularExpressionMatch m = place.match(rest);
    if (m.hasMatch()) {
        p->function = m.captured(1).trimmed();
        p->line = m.captured(2).toInt();
    }
}

// Something that looks like a time (a clock time or seconds.fraction) that
// readTime() did not take.
bool looksTimed(const QString& prefix)
{
    static const QRegularExpression timeLike(QStringLiteral("\\d:\\d\\d|\\d\\.\\d"));
    return timeLike.match(prefix).hasMatch();
}

// The time of day that entry and ready lines carry, in ms of the day.
bool timeOfDayItem(const QString& text, double* ms)
{
    static const QRegularExpression item(
        QStringLiteral("QTime\\(\"(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3})\"\\)"));
    if (!text.contains(QLatin1String("exeSvcControl thread "))
        && !text.contains(QLatin1String("stage ready")))
        return false;
    const QRegularExpressionMatch m = item.match(text);
    if (!m.hasMatch())
        return false;
    *ms = dayTimeMs(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
        + m.captured(4).toInt();
    return true;
}

QString secondsText(double ms)
{
    return QString::number(ms / 1000.0, 'f', 6);
}

// A start-up as read: every line's own time, or NaN for none.
struct Pending
{
    DeviceBoot boot;
    QList<double> times;
    QList<int> lineNumbers;
};

// Gives every line a time from the start-up's first (see the header), and
// checks the order. False with *error on lines out of time order.
bool place(Pending& pending, const QString& fileName, QString* error)
{
    QList<Record>& records = pending.boot.records;
    double first = NAN;
    for (double t : qAsConst(pending.times)) {
        if (!std::isnan(t)) {
            first = t;
            break;
        }
    }
    double last = std::isnan(first) ? 0 : first;
    int lastLine = 0;
    for (int i = 0; i < records.size(); ++i) {
        double t = pending.times.at(i);
        if (std::isnan(t)) {
            ++pending.boot.placedByOrder;
            t = last;
        } else if (t < last) {
            if (last - t > kReorderToleranceMs) {
                *error = QStringLiteral("%1:%2: lines out of time order: %3 s comes after %4 s "
                                        "(line %5); sort the log by time or capture it again")
                             .arg(fileName)
                             .arg(pending.lineNumbers.at(i))
                             .arg(secondsText(t - first), secondsText(last - first))
                             .arg(lastLine);
                return false;
            }
            t = last; // written by another thread just after it took its time
        } else {
            lastLine = pending.lineNumbers.at(i);
        }
        last = t;
        records[i].t = t - (std::isnan(first) ? 0 : first);
    }
    return true;
}

} // namespace

bool readDeviceLog(
    const QByteArray& data, const QString& fileName, DeviceLog* log, QString* error, int keep)
{
    *log = DeviceLog();
    if (data.isEmpty()) {
        *error = QStringLiteral("%1: empty file").arg(fileName);
        return false;
    }

    // One start-up at a time: placed and checked when the next begins, its
    // records kept only when it is the one asked for.
    Pending boot;
    auto finish = [&](bool last) {
        if (!place(boot, fileName, error))
            return false;
        const int number = log->boots.size() + 1;
        if (!(keep == number || (keep == 0 && last)))
            boot.boot.records.clear();
        log->boots.append(boot.boot);
        boot = Pending();
        return true;
    };
    bool formKnown = false; // from the first sequencer line with a prefix
    double dayBase = 0; // time-of-day items past midnight
    double yearBase = 0; // month-day prefixes past a new year
    double lastTimed = -1;
    double lastDayTime = -1;
    int lineNumber = 0;
    int from = 0;
    while (from < data.size()) {
        int end = data.indexOf('\n', from);
        if (end < 0)
            end = data.size();
        // Found in the bytes: most lines of a device's log are other
        // programs', and only the sequencer's are decoded. The tag is ASCII,
        // so it starts a character however the bytes before it decode.
        const QByteArray line = QByteArray::fromRawData(data.constData() + from, end - from);
        from = end + 1;
        ++lineNumber;

        const int tag = line.indexOf(kTag);
        if (tag < 0) {
            ++log->otherLines;
            continue;
        }
        QString text = QString::fromUtf8(line.constData() + tag, line.size() - tag);
        while (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        const QString prefix = QString::fromUtf8(line.constData(), tag);

        Prefix p;
        QString rest;
        double t = NAN;
        if (readTime(prefix, &p, &rest)) {
            if (!formKnown) {
                formKnown = true;
                log->form = p.form;
            } else if (p.form != log->form) {
                *error = QStringLiteral("%1:%2: time prefix \"%3\" is not in the form of the "
                                        "lines before it (%4)")
                             .arg(fileName)
                             .arg(lineNumber)
                             .arg(prefix.trimmed(), log->form);
                return false;
            }
            log->precisionMs = std::max(log->precisionMs, p.precisionMs);
            t = p.ms + yearBase;
            if (p.yearless && lastTimed >= 0 && t < lastTimed - kHalfYearMs) {
                yearBase += kLeapYearMs; // the days count on from the leap year's last
                t += kLeapYearMs;
            }
            lastTimed = t;
            readLevelAndPlace(rest, &p);
        } else if (looksTimed(prefix)) {
            *error = QStringLiteral("%1:%2: cannot read the time prefix \"%3\" (see --help for "
                                    "the forms read)")
                         .arg(fileName)
                         .arg(lineNumber)
                         .arg(prefix.trimmed());
            return false;
        } else {
            readLevelAndPlace(prefix, &p);
            double dayMs = 0;
            if (!formKnown && timeOfDayItem(text, &dayMs)) {
                if (lastDayTime >= 0 && dayMs + dayBase < lastDayTime - kDayMs / 2)
                    dayBase += kDayMs;
                t = dayMs + dayBase;
                lastDayTime = t;
            }
        }

        Record r;
        r.kind = Record::Log;
        r.text = text;
        r.level = p.level;
        r.logLine = lineNumber;
        const int critical = criticalNumber(text);
        if (!p.levelKnown && critical >= 0)
            r.level = QtCriticalMsg;
        r.function = p.function;
        r.line = p.line;
        if (r.line == 0 && critical >= 0)
            r.line = critical;

        if (text == kBootLine && boot.boot.lines > 0 && !finish(false))
            return false;
        if (boot.boot.lines++ == 0)
            boot.boot.firstLine = lineNumber;
        boot.boot.records.append(r);
        boot.boot.lastLine = lineNumber;
        boot.times.append(t);
        boot.lineNumbers.append(lineNumber);
    }

    if (boot.boot.lines == 0) {
        *error = QStringLiteral("%1: no sequencer line (no line holds \"[exeSVC]\")").arg(fileName);
        return false;
    }
    if (!formKnown) {
        log->form = lastDayTime >= 0 ? QStringLiteral("none (times of day of the stage lines)")
                                     : QStringLiteral("none");
        log->precisionMs = lastDayTime >= 0 ? 1 : 0;
    }
    return finish(true);
}

} // namespace zudhost
