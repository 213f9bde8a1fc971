#include "devicelog/devicelog.h"

#include "devicelog/textlogsource.h"
#include "run/linereader.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace zudhost {

namespace {

const char* const kTag = vocabulary::kTag;
// Lines cut at the source's bound, named per start-up.
constexpr int kCutLinesKept = 1000;
// Start-ups of other boots set aside at once (boots merged by wall clock).
constexpr int kParkedLimit = 16;
// Resume preparation's tracer line: the first line of every start-up.
const QString kStartUpLine = shapeText(vocabulary::entry(vocabulary::Id::PrepareIn));

// Lines written from two threads reach a log in the order they were written,
// which may differ from the order their times were taken by a little; more
// than this is a log out of time order.
constexpr double kReorderToleranceMs = 1.0;

// The longest a boot stage runs without a line: its readiness wait is at
// most 1001 reads 10 ms apart, with room for slow reads. A wall clock that
// moves on more than this between two of its lines has stepped.
constexpr double kLongestSilenceMs = 15000;

// The prefix forms on the wall clock, which a device sets while it runs
// (from the network, at boot).
bool onWallClock(const QString& form)
{
    return form == QLatin1String("journalctl -o short-precise")
        || form == QLatin1String("journalctl -o short")
        || form == QLatin1String("journalctl -o short-iso-precise")
        || form == QLatin1String("journalctl -o short-iso")
        || form == QLatin1String("ISO 8601 date-time") || form == QLatin1String("Android logcat");
}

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

// A month-day time (captures 2 to 6: day, hours, minutes, seconds and
// fraction) of the month given, from the start of a leap year; false for a
// day no year has.
bool yearlessTime(const QRegularExpressionMatch& m, int month, Prefix* p)
{
    double days = 0;
    if (!dayOfYear(month, m.captured(2).toInt(), &days))
        return false;
    p->ms = days * kDayMs
        + dayTimeMs(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt())
        + fractionMs(m.captured(6), &p->precisionMs);
    p->yearless = true;
    return true;
}

// An ISO 8601 date-time (captures 1 to 6: date, hours, minutes, seconds,
// fraction and zone), the journal's or a bare one; false for no such date.
bool isoTime(const QRegularExpressionMatch& m, const QString& prefix, Prefix* p, QString* rest)
{
    const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
    if (!date.isValid())
        return false;
    QDateTime at(date, QTime(0, 0), Qt::UTC);
    const QString zone = m.captured(6);
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const int sign = zone.at(0) == QLatin1Char('-') ? -1 : 1;
        const QString digits = QString(zone).remove(QLatin1Char(':'));
        at = at.addSecs(-sign * (digits.mid(1, 2).toInt() * 3600 + digits.mid(3, 2).toInt() * 60));
    }
    p->ms = double(at.toMSecsSinceEpoch())
        + dayTimeMs(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt())
        + fractionMs(m.captured(5), &p->precisionMs);
    *rest = prefix.mid(m.capturedLength());
    // Whole seconds: journalctl's -o short-iso, named apart from its precise form.
    const bool journal = stripJournalSource(rest);
    p->form = !journal ? QStringLiteral("ISO 8601 date-time")
        : m.captured(5).isEmpty() ? QStringLiteral("journalctl -o short-iso")
                                  : QStringLiteral("journalctl -o short-iso-precise");
    return true;
}

// seconds.fraction, bare or in brackets (the journal's monotonic form has
// its source after them); false when the prefix starts with neither.
bool readSeconds(const QString& prefix, Prefix* p, QString* rest)
{
    static const QRegularExpression bracketed(QStringLiteral("^\\[\\s*(\\d+)\\.(\\d+)\\]\\s*"));
    static const QRegularExpression seconds(QStringLiteral("^\\s*(\\d+)\\.(\\d+)(?:\\s+|$)"));
    for (const QRegularExpression* form : { &bracketed, &seconds }) {
        const QRegularExpressionMatch m = form->match(prefix);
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

// The time at the start of a prefix, in one of the forms the header lists;
// false when the prefix starts with none of them. Sets *rest to what follows.
bool readTime(const QString& prefix, Prefix* p, QString* rest)
{
    static const QRegularExpression android(QStringLiteral(
        "^(\\d\\d)-(\\d\\d) (\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d+)\\s+(?:[\\w.]+\\s+)?\\d+\\s+\\d+\\s+"
        "([VDIWEFA])\\s+"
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

    QRegularExpressionMatch m = android.match(prefix);
    if (!m.hasMatch())
        m = androidTime.match(prefix);
    if (m.hasMatch()) {
        if (!yearlessTime(m, m.captured(1).toInt(), p))
            return false;
        p->level = androidLevel(m.captured(7).at(0), &p->levelKnown);
        p->form = QStringLiteral("Android logcat");
        *rest = prefix.mid(m.capturedLength());
        return true;
    }
    m = iso.match(prefix);
    if (m.hasMatch())
        return isoTime(m, prefix, p, rest);
    m = monthDay.match(prefix);
    if (m.hasMatch()) {
        static const QStringList months
            = QStringLiteral("Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec")
                  .split(QLatin1Char(' '));
        if (!yearlessTime(m, months.indexOf(m.captured(1)) + 1, p))
            return false;
        *rest = prefix.mid(m.capturedLength());
        stripJournalSource(rest);
        // Whole seconds: journalctl's default form, -o short.
        p->form = m.captured(6).isEmpty() ? QStringLiteral("journalctl -o short")
                                          : QStringLiteral("journalctl -o short-precise");
        return true;
    }
    return readSeconds(prefix, p, rest);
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

// The time of day that entry and ready lines carry (their QTime item), in
// ms of the day.
bool timeOfDayItem(const QString& text, double* ms)
{
    static const ListsKept none;
    const ReadLine line = readLine(text, &none);
    if (line.state != ReadLine::Whole)
        return false;
    for (const LineItem& item : line.items) {
        if (item.kind == vocabulary::Item::Time && item.number >= 0) {
            *ms = double(item.number);
            return true;
        }
    }
    return false;
}

QString secondsText(double ms)
{
    return QString::number(ms / 1000.0, 'f', 6);
}

// The journal's syslog priority as a Qt message type (see the header).
QtMsgType priorityLevel(int priority)
{
    if (priority <= 1)
        return QtFatalMsg;
    if (priority <= 3)
        return QtCriticalMsg;
    if (priority == 4)
        return QtWarningMsg;
    if (priority <= 6)
        return QtInfoMsg;
    return QtDebugMsg;
}

// A sequencer line's record, decoded whole: its level (the prefix's, a
// structured entry's priority, else critical for a numbered critical line)
// and its place in the source.
Record decodedRecord(const LogEntry& entry, const QString& text, const QString& rest, Prefix p)
{
    readLevelAndPlace(rest, &p);
    if (entry.structured && entry.priority >= 0) {
        p.level = priorityLevel(entry.priority);
        p.levelKnown = true;
    }
    Record r;
    r.kind = Record::Log;
    r.text = text;
    r.level = p.level;
    r.logLine = entry.position;
    const int critical = criticalNumber(text);
    if (!p.levelKnown && critical >= 0)
        r.level = QtCriticalMsg;
    r.function = p.function;
    r.line = p.line;
    if (r.line == 0 && critical >= 0)
        r.line = critical;
    return r;
}

} // namespace

struct DeviceLogReader::State
{
    QString name;
    int keep = 0;
    DeviceLog log;
    QString error;
    qint64 entries = 0;

    // The start-up being read: placed line by line, its records kept while
    // it may be the one asked for.
    int number = -1; // -1: none yet; 0: the fragment the log begins inside
    StartUp startUp;
    double first = NAN; // its first line's own time
    double last = 0;
    qint64 lastInOrder = 0; // the last line with a time of its own in order
    qint64 lastLineOfBoot = 0; // the start-up's line before this one
    bool stepped = false; // its wall clock stepped: no time from there on
    bool bootStageOpen = false; // between a boot stage's entry and its end

    bool formKnown = false; // from the first sequencer line with a prefix
    double dayBase = 0; // time-of-day items past midnight
    double yearBase = 0; // month-day prefixes past a new year
    double lastTimed = -1;
    double lastDayTime = -1;
    QByteArray bootId;

    bool fail(qint64 line, const QString& text)
    {
        error = QStringLiteral("%1:%2: %3").arg(name).arg(line).arg(text);
        return false;
    }
    bool keeps(int n, bool lastOne) const
    {
        // With the last asked for, a start-up is kept until a later one ends:
        // a bundle's next log may begin with a fragment, and end with one.
        return n == 0 ? keep == 0 && lastOne && log.startUps.isEmpty() : keep == n || keep == 0;
    }
    void settleForm()
    {
        if (formKnown)
            return;
        log.form = lastDayTime >= 0 ? QStringLiteral("none (times of day of the stage lines)")
                                    : QStringLiteral("none");
        log.precisionMs = lastDayTime >= 0 ? 1 : 0;
    }
    // The first timed line gives the log's form; false for a later one of
    // another form.
    bool sameForm(const QString& form)
    {
        if (formKnown)
            return form == log.form;
        formKnown = true;
        log.form = form;
        return true;
    }
    // A sequencer line's time (NaN: none of its own), by the kind of line: a
    // structured entry, a line with a time prefix, or one without. *p: what
    // the prefix gave; *rest: the prefix after the time.
    bool lineTime(const LogEntry& entry, const QString& prefix, const QString& text, Prefix* p,
        QString* rest, double* t)
    {
        if (entry.structured) {
            *rest = prefix;
            return entryTime(entry, t);
        }
        if (readTime(prefix, p, rest))
            return prefixTime(*p, prefix, entry.position, t);
        if (looksTimed(prefix))
            return fail(entry.position,
                QStringLiteral("cannot read the time prefix \"%1\" (see --help log for the forms read)")
                    .arg(prefix.trimmed()));
        *rest = prefix;
        *t = dayItemTime(text);
        return true;
    }
    // A structured entry's monotonic time, else its wall-clock time.
    bool entryTime(const LogEntry& entry, double* t)
    {
        const bool monotonic = entry.monotonicUs >= 0;
        if (!monotonic && entry.realtimeUs < 0)
            return true;
        if (!sameForm(monotonic ? QStringLiteral("journal entries, monotonic clock")
                                : QStringLiteral("journal entries, wall clock")))
            return fail(entry.position,
                QStringLiteral("the entry's time is not of the kind of the entries before it (%1)")
                    .arg(log.form));
        *t = double(monotonic ? entry.monotonicUs : entry.realtimeUs) / 1000.0;
        log.precisionMs = std::max(log.precisionMs, 0.001);
        return true;
    }
    bool prefixTime(const Prefix& p, const QString& prefix, qint64 line, double* t)
    {
        if (!sameForm(p.form))
            return fail(line,
                QStringLiteral("time prefix \"%1\" is not in the form of the lines before it (%2)")
                    .arg(prefix.trimmed(), log.form));
        log.precisionMs = std::max(log.precisionMs, p.precisionMs);
        *t = p.ms + yearBase;
        if (p.yearless && lastTimed >= 0 && *t < lastTimed - kHalfYearMs) {
            yearBase += kLeapYearMs; // the days count on from the leap year's last
            *t += kLeapYearMs;
        }
        lastTimed = *t;
        return true;
    }
    // The time of day that a stage line without a prefix carries, counted on
    // past midnight; NaN for any other line, and once a prefix gave the form.
    double dayItemTime(const QString& text)
    {
        double dayMs = 0;
        if (formKnown || !timeOfDayItem(text, &dayMs))
            return NAN;
        if (lastDayTime >= 0 && dayMs + dayBase < lastDayTime - kDayMs / 2)
            dayBase += kDayMs;
        lastDayTime = dayMs + dayBase;
        return lastDayTime;
    }
    // A start-up of another boot, set aside while entries of other boots
    // come between its own (two journals merged by their wall clocks).
    struct Open
    {
        int number = 0;
        StartUp startUp;
        double first = NAN;
        double last = 0;
        qint64 lastInOrder = 0;
    };
    QHash<QByteArray, Open> parked;
    int begun = 0; // whole start-ups numbered so far

    void park()
    {
        if (parked.size() >= kParkedLimit) {
            // Too many boots at once to be a merge: the longest set aside ends.
            auto oldest = parked.begin();
            for (auto it = parked.begin(); it != parked.end(); ++it) {
                if (it->number < oldest->number)
                    oldest = it;
            }
            Open kept = swapOut();
            swapIn(parked.take(oldest.key()));
            endHere(false);
            swapIn(std::move(kept));
        }
        const QByteArray id = startUp.bootId;
        parked.insert(id, swapOut());
    }
    Open swapOut()
    {
        Open o { number, std::move(startUp), first, last, lastInOrder };
        startUp = StartUp();
        first = NAN;
        last = 0;
        lastInOrder = 0;
        return o;
    }
    void swapIn(Open o)
    {
        number = o.number;
        startUp = std::move(o.startUp);
        first = o.first;
        last = o.last;
        lastInOrder = o.lastInOrder;
    }
    DeviceLogReader* self = nullptr;
    void endHere(bool lastOne) { end(*self, lastOne); }
    // Every start-up open in this log ended, in the order they began.
    void endAll(bool lastOne)
    {
        QList<Open> open = parked.values();
        parked.clear();
        std::sort(open.begin(), open.end(),
            [](const Open& a, const Open& b) { return a.number < b.number; });
        if (startUp.lines > 0) {
            Open current = swapOut();
            // The start-up read last stays the last one ended.
            open.append(std::move(current));
        }
        for (int i = 0; i < open.size(); ++i) {
            swapIn(std::move(open[i]));
            end(*self, lastOne && i == open.size() - 1);
        }
    }

    // A start-up begins with resume preparation's first line, or with a new
    // boot of the device; what comes before the first such line is the
    // fragment of one the log begins inside. Ends the start-up before it,
    // or sets it aside where the next entry is of another boot: a boot's
    // entries are one start-up wherever they stand.
    void beginStartUp(DeviceLogReader& reader, const LogEntry& entry, const QString& text)
    {
        const bool startUpLine = text == kStartUpLine;
        const bool newBoot = !entry.bootId.isEmpty() && !bootId.isEmpty() && entry.bootId != bootId;
        if (!entry.bootId.isEmpty())
            bootId = entry.bootId;
        if (newBoot && number >= 0 && startUp.lines > 0) {
            park();
            number = -2; // no fragment: a boot begins
            if (parked.contains(entry.bootId))
                swapIn(parked.take(entry.bootId));
        }
        if (number >= 0 && startUpLine && startUp.lines > 0)
            end(reader, false);
        if (startUp.lines == 0) {
            number = number == -1 && !startUpLine ? 0 : ++begun;
            startUp.firstLine = entry.position;
            startUp.bootId = entry.bootId;
            if (number > 0 && keep == 0) {
                // Only the last start-up's records are kept.
                for (Open& o : parked)
                    o.startUp.records.clear();
            }
        }
    }
    // The wall clock moved by byMs between the start-up's last line and
    // this one, which the sequencer cannot have done: it stepped.
    void clockStep(double byMs, qint64 line)
    {
        stepped = true;
        startUp.steppedAfter = lastLineOfBoot;
        const QString where = byMs < 0
            ? QString()
            : QStringLiteral(", where the sequencer never goes %1 s without a line")
                  .arg(kLongestSilenceMs / 1000);
        startUp.clockSteps.append(QStringLiteral("the wall clock goes %1 by %2 s between lines "
                                                 "%3 and %4%5: it stepped; the start-up is read "
                                                 "up to line %3, what comes after is unknown")
                                      .arg(QLatin1String(byMs < 0 ? "back" : "forward"))
                                      .arg(std::abs(byMs) / 1000, 0, 'f', 3)
                                      .arg(lastLineOfBoot)
                                      .arg(line)
                                      .arg(where));
        if (self->onClockStep)
            self->onClockStep(number, startUp, startUp.clockSteps.last());
    }
    // Takes t (NaN: none of its own) to the start-up's time, checks the
    // order; *skipped for a line after the wall clock stepped,
    // which no time of the start-up's can be put on.
    bool place(Record& r, double t, qint64 line, bool* skipped)
    {
        *skipped = stepped;
        if (stepped)
            return true;
        if (onWallClock(log.form) && !std::isnan(t) && !std::isnan(first)
            && (last - t > kReorderToleranceMs || (bootStageOpen && t - last > kLongestSilenceMs))) {
            clockStep(t - last, line);
            *skipped = true;
            return true;
        }
        if (std::isnan(t)) {
            ++startUp.placedByOrder;
            r.t = std::isnan(first) ? 0 : last - first;
            return true;
        }
        if (std::isnan(first))
            first = last = t;
        if (t < last) {
            if (last - t > kReorderToleranceMs)
                return fail(line,
                    QStringLiteral("lines out of time order: %1 s comes after %2 s (line %3); "
                                   "sort the log by time or capture it again")
                        .arg(secondsText(t - first), secondsText(last - first))
                        .arg(lastInOrder));
            t = last; // written by another thread just after it took its time
        } else {
            lastInOrder = line;
        }
        last = t;
        r.t = t - first;
        return true;
    }
    void end(DeviceLogReader& reader, bool lastOne)
    {
        settleForm();
        startUp.source = name;
        startUp.form = log.form;
        startUp.precisionMs = log.precisionMs;
        if (reader.onEnd)
            reader.onEnd(number, startUp);
        if (!keeps(number, lastOne))
            startUp.records.clear();
        // Each log of a bundle may begin inside a start-up (a log rotated
        // while one ran): none is numbered, the first is the one shown.
        startUp.number = number;
        if (number != 0) {
            // In the order they began (one set aside may end after a later one).
            int at = log.startUps.size();
            while (at > 0 && log.startUps.at(at - 1).number > number)
                --at;
            const bool latest = at == log.startUps.size();
            if (keep == 0) {
                if (!latest)
                    startUp.records.clear(); // a later one is the last
                else if (!log.startUps.isEmpty())
                    log.startUps.last().records.clear(); // no longer the last
            }
            ++log.count;
            // Past the index, the last one stands in for those before it
            // (but the one asked for stays).
            if (log.startUps.size() >= DeviceLog::kIndexed && latest
                && log.startUps.last().number > DeviceLog::kIndexed
                && log.startUps.last().number != keep)
                log.startUps.removeLast();
            if (log.startUps.size() < DeviceLog::kIndexed || latest || number == keep)
                log.startUps.insert(at, startUp);
        } else if (log.fragment.lines == 0) {
            log.fragment = startUp;
        }
        startUp = StartUp();
        first = NAN;
        last = 0;
        lastInOrder = 0;
        lastLineOfBoot = 0;
        stepped = false;
        bootStageOpen = false;
    }
};

const StartUp* DeviceLog::find(int number) const
{
    for (int i = startUps.size() - 1; i >= 0; --i) {
        if (startUps.at(i).number == number)
            return &startUps.at(i);
    }
    return nullptr;
}

DeviceLogReader::DeviceLogReader(const QString& name, int keep) : d(new State)
{
    d->name = name;
    d->keep = keep;
    d->self = this;
}

DeviceLogReader::~DeviceLogReader() = default;

void DeviceLogReader::beginLog(const QString& name)
{
    d->endAll(false);
    d->number = -1; // what comes before this log's first start-up is a fragment
    d->name = name;
    d->formKnown = false;
    d->log.form.clear();
    d->log.precisionMs = 0;
    d->dayBase = 0;
    d->yearBase = 0;
    d->lastTimed = -1;
    d->lastDayTime = -1;
    d->bootId.clear();
}

QString DeviceLogReader::error() const
{
    return d->error;
}

const DeviceLog& DeviceLogReader::log() const
{
    return d->log;
}

bool DeviceLogReader::add(const LogEntry& entry)
{
    ++d->entries;
    // Decoded only when it is the sequencer's: most lines of a device's log
    // are other programs'. The tag is ASCII, so it starts a character however
    // the bytes before it decode.
    const QByteArray& line = entry.text;
    const int tag = line.indexOf(kTag);
    if (tag < 0) {
        ++d->log.otherLines;
        return true;
    }
    const qint64 lineNumber = entry.position;
    QString text = QString::fromUtf8(line.constData() + tag, line.size() - tag);
    while (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    const QString prefix = QString::fromUtf8(line.constData(), tag);

    Prefix p;
    QString rest;
    double t = NAN;
    if (!d->lineTime(entry, prefix, text, &p, &rest, &t))
        return false;
    d->beginStartUp(*this, entry, text);
    // Decoded whole only where it may be kept or is looked at: a start-up
    // not asked for needs only its times and where it ends.
    Record r;
    // With the last asked for, only the last begun may be it.
    const bool kept = d->keep == d->number
        || (d->keep == 0 && (d->number == 0 || d->number == d->begun));
    if (onRecord || kept)
        r = decodedRecord(entry, text, rest, p);

    bool skipped = false;
    if (!d->place(r, t, lineNumber, &skipped))
        return false;
    if (skipped)
        return true;
    d->lastLineOfBoot = lineNumber;
    // Where the sequencer works without waiting on anything but a readiness
    // check, for the wall clock's steps: resume preparation, the early
    // stages and the boot stages, each from its entry line to its end.
    if (onWallClock(d->log.form)) {
        static const ListsKept none;
        const ReadLine read = readLine(text, &none);
        if (read.state == ReadLine::Whole && read.entry) {
            switch (read.entry->id) {
            case vocabulary::Id::PrepareIn:
            case vocabulary::Id::ResumeRunIn:
            case vocabulary::Id::HighPriorityRunIn:
            case vocabulary::Id::DirectEntry:
            case vocabulary::Id::NormalEntry: d->bootStageOpen = true; break;
            case vocabulary::Id::PrepareOut:
            case vocabulary::Id::ResumeRunOut:
            case vocabulary::Id::HighPriorityRunOut:
            case vocabulary::Id::DirectReady:
            case vocabulary::Id::NormalReady: d->bootStageOpen = false; break;
            default: break;
            }
        }
    }
    if (d->startUp.lines++ == 0 && onBegin) {
        d->startUp.precisionMs = d->log.precisionMs; // as its first line's time has it
        onBegin(d->number, d->startUp);
    }
    d->startUp.lastLine = lineNumber;
    if (entry.cut && d->startUp.cutLines.size() < kCutLinesKept)
        d->startUp.cutLines.append(lineNumber);
    if (onRecord)
        onRecord(d->number, d->startUp, r);
    // A start-up not asked for is not kept; with the last asked for, any may be it.
    if (kept && !onRecord) // a view takes each from onRecord
        d->startUp.records.append(r);
    return true;
}

bool DeviceLogReader::finish(const LogSource& source)
{
    const qint64 passedOver = source.passedOver();
    d->log.otherLines += passedOver;
    if (d->entries == 0 && passedOver == 0) {
        d->error = !source.warnings().isEmpty()
            ? QStringLiteral("%1: nothing but what the warnings name as passed over").arg(d->name)
            : QStringLiteral("%1: empty file").arg(d->name);
        return false;
    }
    if (d->number < 0) {
        d->error
            = QStringLiteral("%1: no sequencer line (no line holds \"[exeSVC]\")").arg(d->name);
        return false;
    }
    d->endAll(true);
    return true;
}

QString clockStepCut(const StartUp& startUp)
{
    if (startUp.steppedAfter <= 0)
        return QString();
    return QStringLiteral("the wall clock steps after line %1: what comes after is unknown")
        .arg(startUp.steppedAfter);
}

QString secondsOnlyWarning(const QString& name, const QString& form, double precisionMs)
{
    if (precisionMs < 1000)
        return QString();
    return QStringLiteral("%1: its times are to the second (%2): every time and figure read "
                          "from it is good to a second at most (journalctl -o short-precise or "
                          "-o short-monotonic gives microseconds)")
        .arg(name, form);
}

bool readEntries(LogSource& source, DeviceLogReader& reader, QString* error)
{
    LogEntry entry;
    bool ok = true;
    bool first = true;
    while (ok && source.next(&entry)) {
        // A bundle's source is named after the member it reads.
        if (first || entry.newLog)
            reader.beginLog(source.name());
        first = false;
        ok = reader.add(entry);
    }
    if (ok && !source.error().isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(source.name(), source.error());
        return false;
    }
    ok = ok && reader.finish(source);
    if (!ok)
        *error = reader.error();
    return ok;
}

bool readDeviceLog(LogSource& source, DeviceLog* log, QString* error, int keep)
{
    DeviceLogReader reader(source.name(), keep);
    const bool ok = readEntries(source, reader, error);
    *log = reader.log();
    log->warnings = source.warnings();
    return ok;
}

bool readDeviceLog(
    const QByteArray& data, const QString& fileName, DeviceLog* log, QString* error, int keep)
{
    TextLogSource source(data, fileName);
    return readDeviceLog(source, log, error, keep);
}

} // namespace zudhost
