/*
 * Records Qt messages and platform calls as entries of one list, kept in the order of their
 * sequence numbers. Calls arrive through an observer that captures the journal, while messages
 * arrive through a static handler that has to find it through g_current. Both paths end in add(),
 * and the readers all start from the filtered copy that entries() makes. The hooks live exactly as
 * long as the object.
 */
#include "journal.h"

#include "line_check.h"

#include <QThread>
#include <atomic>

namespace testsupport {
namespace {

// Null while no journal records: the handler then still checks the line but files nothing.
std::atomic<Journal*> g_current { nullptr };
// Held while a message is filed, so that a journal that ends waits for a
// message another thread is filing into it.
std::mutex g_filing;

bool isFetch(const QString& api)
{
    return api.endsWith(QLatin1String("::self"))
        || api == QLatin1String("VXPlatformControl::GetInstance")
        || api == QLatin1String("VXPlatformControl::ReleaseInstance");
}

// The filter is a bit mask and the result is its bit for the entry's kind. With Logs | Calls
// (0x3), a property_get tests 0x3 & 0x8 = 0 and is left out.
bool passes(const Entry& e, int filter)
{
    if (e.kind == Entry::Log)
        return filter & Journal::Logs;
    if (isFetch(e.call.api))
        return filter & Journal::Fetches;
    if (e.call.api == QLatin1String("property_get"))
        return filter & Journal::PropertyReads;
    return filter & Journal::Calls;
}

} // namespace

Journal::Journal()
{
    platformsim::reset();
    Journal* expected = nullptr;
    // Takes the slot only when it is empty, so a journal already recording keeps receiving the
    // messages.
    g_current.compare_exchange_strong(expected, this);
    m_previous = qInstallMessageHandler(&Journal::handler);
    m_observer = platformsim::addCallObserver([this](const platformsim::Call& call) {
        Entry e;
        e.kind = Entry::Call;
        e.seq = call.seq;
        e.call = call;
        add(e);
    });
}

Journal::~Journal()
{
    platformsim::removeCallObserver(m_observer);
    qInstallMessageHandler(m_previous);
    // Taken after the hooks are gone: a handler that already loaded the pointer finishes its add()
    // first, and a later one finds null. Without it, a message could be filed into a destroyed
    // list.
    std::lock_guard<std::mutex> lock(g_filing);
    Journal* expected = this;
    g_current.compare_exchange_strong(expected, nullptr);
}

void Journal::handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Runs before g_filing is taken and whether or not a journal records.
    checkLibraryLine(type, context, text);
    std::lock_guard<std::mutex> lock(g_filing);
    Journal* journal = g_current.load();
    if (!journal)
        return;
    Entry e;
    e.kind = Entry::Log;
    e.seq = platformsim::nextSequence();
    e.message.type = type;
    e.message.file = QString::fromUtf8(context.file);
    e.message.line = context.line;
    e.message.function = QString::fromUtf8(context.function);
    e.message.category = QString::fromUtf8(context.category);
    e.message.text = text;
    e.message.thread = QThread::currentThreadId();
    journal->add(e);
}

void Journal::add(const Entry& entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Keep sequence order even when two threads race between numbering and
    // appending.
    int i = m_entries.size();
    // With 4 and 7 filed, a late 5 steps i from 2 to 1 and lands between them.
    while (i > 0 && m_entries.at(i - 1).seq > entry.seq)
        --i;
    m_entries.insert(i, entry);
}

void Journal::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

QList<Entry> Journal::entries(int filter) const
{
    // The lock covers only the copying, so callers can walk the result while other threads go on
    // filing.
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<Entry> out;
    for (const Entry& e : m_entries) {
        if (passes(e, filter))
            out.append(e);
    }
    return out;
}

// Quotes keep an empty string visible as an argument. A list of a and b becomes ("a", "b").
QString Journal::formatValue(const QVariant& value)
{
    switch (static_cast<int>(value.type())) {
    case QMetaType::QString: return QLatin1Char('"') + value.toString() + QLatin1Char('"');
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QStringList: {
        QStringList parts;
        for (const QString& s : value.toStringList())
            parts << QLatin1Char('"') + s + QLatin1Char('"');
        return QLatin1Char('(') + parts.join(QLatin1String(", ")) + QLatin1Char(')');
    }
    default: return value.toString();
    }
}

QString Journal::format(const Entry& e)
{
    if (e.kind == Entry::Log) {
        static const char* const letters[] = { "D", "W", "C", "F", "I" };
        // The letters stand in the order of QtMsgType's values: QtInfoMsg is 4 and gives "I".
        const int t = static_cast<int>(e.message.type);
        return QLatin1String(t >= 0 && t <= 4 ? letters[t] : "?") + QLatin1Char(' ')
            + e.message.text;
    }
    QStringList args;
    for (const QVariant& a : e.call.args)
        args << formatValue(a);
    return e.call.api + QLatin1Char('(') + args.join(QLatin1String(", ")) + QLatin1Char(')');
}

QStringList Journal::lines(int filter) const
{
    QStringList out;
    for (const Entry& e : entries(filter))
        out << format(e);
    return out;
}

QStringList Journal::texts() const
{
    QStringList out;
    for (const Entry& e : entries(Logs))
        out << e.message.text;
    return out;
}

QList<Message> Journal::messages() const
{
    QList<Message> out;
    for (const Entry& e : entries(Logs))
        out << e.message;
    return out;
}

QList<platformsim::Call> Journal::calls(const QString& api) const
{
    QList<platformsim::Call> out;
    for (const Entry& e : entries(Calls | Fetches | PropertyReads)) {
        // An empty name accepts every call, so count() with one gives the total.
        if (api.isEmpty() || e.call.api == api)
            out << e.call;
    }
    return out;
}

int Journal::count(const QString& api) const
{
    return calls(api).size();
}

} // namespace testsupport
