/*
 * Turns a --boot value into a choice and opens the log narrowed to it. In a journal file the index
 * finds the boot; elsewhere a positive number is counted while the caller reads, and counting back
 * or finding a boot ID takes one full pass to count and a second to read. On success ChosenLog
 * holds the source, the start-up to keep and two functions, which are to be called after reading
 * and while that source still exists.
 */
#include "devicelog/startupchoice.h"

#include "devicelog/devicelog.h"
#include "devicelog/journalfilesource.h"
#include "devicelog/strayentries.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

namespace zudhost {

namespace {

// Passes on only the entries of one journal boot: the boot ID given, or the
// number-th boot the entries show (from 1). Entries without a boot ID (a text
// log) all pass.
class BootFilter : public LogSource
{
public:
    BootFilter(std::unique_ptr<LogSource> source, const QByteArray& id, qint64 number)
        : m_source(std::move(source)),
          m_id(id),
          m_number(number)
    {
    }

    // Reads the first entry ahead: whether the log carries boot IDs.
    void prime()
    {
        // Must run once, before the first next(), which then hands out the held entry, so that
        // looking ahead loses nothing.
        m_primed = m_source->next(&m_first);
        m_structured = m_primed && !m_first.bootId.isEmpty();
    }

    bool next(LogEntry* entry) override
    {
        for (;;) {
            if (m_primed) {
                *entry = m_first;
                m_primed = false;
            } else if (!m_source->next(entry)) {
                return false;
            }
            // Such entries pass even between two boots' entries; they neither count as a boot nor
            // change m_last.
            if (entry->bootId.isEmpty())
                return true;
            m_structured = true;
            // The list is searched only where the ID changes. For entries of boots A, B, A the
            // index goes 0, 1, 0, so number 1 chooses both runs of A.
            if (entry->bootId != m_last) {
                m_last = entry->bootId;
                m_lastIndex = int(m_seen.indexOf(m_last));
                if (m_lastIndex < 0) {
                    m_lastIndex = m_seen.size();
                    m_seen.append(m_last);
                }
            }
            // A boot's entries wherever they stand, other boots' between them.
            const bool chosen = m_id.isEmpty() ? m_lastIndex + 1 == m_number
                                               : entry->bootId == m_id;
            if (chosen) {
                m_found = true;
                return true;
            }
            ++m_passed;
        }
    }
    QString name() const override { return m_source->name(); }
    QString error() const override { return m_source->error(); }
    QStringList warnings() const override { return m_source->warnings(); }
    bool damaged() const override { return m_source->damaged(); }
    qint64 passedOver() const override { return m_source->passedOver() + m_passed; }
    void stop() override { m_source->stop(); }

    bool structured() const { return m_structured; }
    bool found() const { return m_found; }
    const QList<QByteArray>& seen() const { return m_seen; }

private:
    std::unique_ptr<LogSource> m_source;
    QByteArray m_id;
    qint64 m_number;
    LogEntry m_first;
    bool m_primed = false;
    QByteArray m_last;
    int m_lastIndex = -1; // of m_last in m_seen
    QList<QByteArray> m_seen; // in the order of their first entries
    bool m_structured = false;
    bool m_found = false;
    qint64 m_passed = 0;
};

QString plural(qint64 n, const char* word)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word)).arg(n == 1 ? "" : "s");
}

QString bootText(int index, int count, const QByteArray& id)
{
    return QStringLiteral("boot %1 of %2, %3")
        .arg(index + 1)
        .arg(count)
        .arg(QString::fromLatin1(id));
}

} // namespace

bool StartUpChoice::parse(const QString& text, StartUpChoice* choice)
{
    *choice = StartUpChoice();
    choice->given = true;
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // "-1:2" gives number -1 and inBoot 2; "3:" fails on its empty right part. A colon in first
    // place is no separator: ":2" falls through and fails as a number.
    if (colon > 0) {
        bool ok = false;
        const int k = text.mid(colon + 1).toInt(&ok);
        if (!ok || k < 0 || !parse(text.left(colon), choice))
            return false;
        // Set after the recursive call, which resets *choice and would wipe them.
        choice->inBoot = k;
        choice->hasInBoot = true;
        return true;
    }
    static const QRegularExpression id(QStringLiteral("^[0-9a-fA-F]{32}$"));
    // An ID may be written with dashes. It is kept in lower case because it is later compared byte
    // by byte, and tested before the number, so 32 decimal digits are an ID.
    const QString compact = QString(text).remove(QLatin1Char('-'));
    if (id.match(compact).hasMatch() && text.size() > 20) {
        choice->id = compact.toLower().toLatin1();
        return true;
    }
    bool ok = false;
    choice->number = text.toLongLong(&ok);
    return ok;
}

QString StartUpChoice::text() const
{
    const QString boot = id.isEmpty() ? QString::number(number) : QString::fromLatin1(id);
    return hasInBoot ? QStringLiteral("%1:%2").arg(boot).arg(inBoot) : boot;
}

namespace {

// A boot of the journal's own files, chosen in its index, which lists
// them. option: "--boot N: ", to begin a message.
bool chooseIndexed(std::unique_ptr<LogSource> source, JournalFileSource* journal,
    const StartUpChoice& choice, const QString& option, ChosenLog* chosen, QString* error)
{
    const QString name = source->name();
    const QList<JournalBoot> boots = journal->boots();
    int index = -1;
    if (!choice.id.isEmpty()) {
        for (int i = 0; i < boots.size(); ++i) {
            if (boots.at(i).id == choice.id)
                index = i;
        }
        if (index < 0) {
            *error = option + QStringLiteral("%1 holds no entry of that boot").arg(name);
            return false;
        }
    } else {
        // With 4 boots, 2 gives index 1, 0 gives 3, -1 gives 2, and -4 gives -1, which is refused
        // below. With no boots, 0 gives -1 too.
        index = int(choice.number > 0 ? choice.number - 1 : boots.size() - 1 + choice.number);
        if (index < 0 || index >= boots.size()) {
            *error = option
                + QStringLiteral("%1 holds %2 (journalctl --list-boots)")
                      .arg(name, plural(boots.size(), "boot"));
            return false;
        }
    }
    // The journal is the source or lies inside it, so this narrows what the source hands out; the
    // move below changes the owner, not the object.
    journal->restrictToBoot(boots.at(index).id);
    const QString text = bootText(index, boots.size(), boots.at(index).id);
    chosen->boot = [text] { return text; };
    chosen->keep = choice.inBoot;
    chosen->source = std::move(source);
    return true;
}

// A text log's start-up N, or a stream's boot N, known as it comes.
bool chooseCountingOn(std::unique_ptr<LogSource> source, const StartUpChoice& choice,
    const QString& option, ChosenLog* chosen, QString* error)
{
    const QString name = source->name();
    auto filter = std::make_unique<BootFilter>(std::move(source), QByteArray(), choice.number);
    // Kept for the two functions below: the filter moves into chosen->source but stays at its
    // address, so f is valid only as long as that source lives.
    BootFilter* f = filter.get();
    f->prime();
    if (!f->structured() && choice.hasInBoot) {
        *error = option
            + QStringLiteral("%1 carries no boot IDs (only the journal's forms do): give a "
                             "start-up number")
                  .arg(name);
        return false;
    }
    // The reader keeps start-up N of a text log, the last of the boot in
    // the journal's forms.
    // A number past any count of start-ups (an int) names none.
    chosen->keep = f->structured() ? choice.inBoot : int(std::min<qint64>(choice.number, INT_MAX));
    if (f->structured()) {
        const qint64 number = choice.number;
        // found() guards the index: it is set only once the boot of this number is in seen(). The
        // count covers the boots met so far, so it is final only when the log has been read to its
        // end.
        chosen->boot = [f, number] {
            return f->found()
                ? bootText(int(number - 1), f->seen().size(), f->seen().at(int(number - 1)))
                : QString();
        };
        // For boot 5 of a stream that shows 3 boots, the message ends "holds entries of 3 boots".
        // A text log keeps the default from openChosen, which reports nothing.
        chosen->missing = [f, option, name] {
            return f->found() ? QString()
                              : option
                    + QStringLiteral("%1 holds entries of %2")
                          .arg(name, plural(f->seen().size(), "boot"));
        };
    }
    chosen->source = std::move(filter);
    return true;
}

// Counting back from the last, or a boot ID outside the journal's own
// files: the log is read through once to count, then read again.
bool chooseCountingBack(const QString& path, std::unique_ptr<LogSource> source,
    const StartUpChoice& choice, const QString& option, ChosenLog* chosen, QString* error)
{
    const QString name = source->name();
    // Standard input cannot be read a second time, so it is refused before the first pass consumes
    // it.
    if (path == QLatin1String("-")) {
        *error = option
            + QStringLiteral("counting back from the last start-up or boot, or "
                             "finding a boot, needs a file, not standard input");
        return false;
    }
    // seen() lists the boots met whatever the filter lets pass, so the number 1 does not limit the
    // count; a text log's entries all pass and are counted as start-ups. Keep -1 holds none of
    // them.
    BootFilter counting(std::move(source), choice.id, 1);
    DeviceLog log;
    QString ignored;
    const bool read = readDeviceLog(counting, &log, &ignored, -1);
    QString reopened;
    std::unique_ptr<LogSource> again = openLog(path, &reopened);
    if (!again) {
        *error = QStringLiteral("--log %1: %2").arg(path, reopened);
        return false;
    }
    if (!counting.structured()) {
        if (!choice.id.isEmpty() || choice.hasInBoot) {
            *error = option
                + QStringLiteral("%1 carries no boot IDs (only the journal's forms "
                                 "do): give a start-up number")
                      .arg(name);
            return false;
        }
        // The number is negative here, since openChosen deals with a plain 0 itself: of 5
        // start-ups, -1 keeps the 4th, and -5 gives 0, which is refused.
        const qint64 keep = log.count + choice.number;
        if (read && (keep < 1 || keep > log.count)) {
            *error = option
                + QStringLiteral("%1 holds %2").arg(name, plural(log.count, "start-up"));
            return false;
        }
        chosen->keep = int(keep);
        chosen->source = std::move(again);
        return true;
    }
    const QList<QByteArray>& seen = counting.seen();
    QByteArray id = choice.id;
    int index = int(seen.indexOf(id));
    if (id.isEmpty()) {
        // With 3 boots, -1 gives index 1, and "0:2" gives index 2, whose second start-up is then
        // kept.
        index = int(seen.size() - 1 + choice.number);
        if (index < 0 || index >= seen.size()) {
            *error = option
                + QStringLiteral("%1 holds entries of %2").arg(name, plural(seen.size(), "boot"));
            return false;
        }
        id = seen.at(index);
    } else if (index < 0) {
        *error = option + QStringLiteral("%1 holds no entry of that boot").arg(name);
        return false;
    }
    const QString text = bootText(index, seen.size(), id);
    chosen->boot = [text] { return text; };
    chosen->keep = choice.inBoot;
    // Filtering by ID reads the boot counted above even if the log has gained boots since; the
    // number 0 is not looked at when an ID is set.
    chosen->source = std::make_unique<BootFilter>(std::move(again), id, 0);
    return true;
}

} // namespace

bool openChosen(const QString& path, const StartUpChoice& choice, ChosenLog* chosen, QString* error)
{
    *chosen = ChosenLog();
    chosen->boot = [] { return QString(); };
    chosen->missing = [] { return QString(); };
    QString opened;
    std::unique_ptr<LogSource> source = openLog(path, &opened);
    if (!source) {
        *error = QStringLiteral("--log %1: %2").arg(path, opened);
        return false;
    }
    const QString option = QStringLiteral("--boot %1: ").arg(choice.text());
    // A plain 0 is the same as no choice, as keep stays 0. "0:2" goes on, because its boot must be
    // found first.
    if (!choice.given || (choice.id.isEmpty() && choice.number == 0 && !choice.hasInBoot)) {
        // The last start-up, of the last boot where there are boots.
        chosen->source = std::move(source);
        return true;
    }
    // The journal may sit inside a StrayEntries: its index is reached through inner(), while
    // entries are still read through the outer source.
    auto* stray = dynamic_cast<StrayEntries*>(source.get());
    if (auto* journal = dynamic_cast<JournalFileSource*>(stray ? stray->inner() : source.get()))
        return chooseIndexed(std::move(source), journal, choice, option, chosen, error);
    // Needs no second pass, so a positive number works on standard input too.
    if (choice.id.isEmpty() && choice.number > 0) {
        return chooseCountingOn(std::move(source), choice, option, chosen, error);
    }
    return chooseCountingBack(path, std::move(source), choice, option, chosen, error);
}

} // namespace zudhost
