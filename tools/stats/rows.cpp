/*
 * Writes one row per start-up, as JSON Lines or CSV. Each row is built as one JSON object in both
 * forms; JSON Lines sends it straight to the output, while CSV parks it in a temporary file, since
 * its figure and holder columns are known only after the last row. The order is open(), which must
 * return true, then add() for each start-up, then finish(). A failed write sets a flag that makes
 * later add() calls return at once and finish() report the failure.
 */
#include "stats/rows.h"

#include "cli/wholewrite.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace zudhost {

namespace {

// The columns of every CSV, in header order. Each name must match the key add() writes, because
// finish() looks values up by it; a name without a value in a row gives an empty field.
const QStringList& fixedColumns()
{
    static const QStringList columns = { QStringLiteral("set"), QStringLiteral("source"),
        QStringLiteral("startup"), QStringLiteral("boot_id"), QStringLiteral("boot"),
        QStringLiteral("status"),
        QStringLiteral("timed_out"), QStringLiteral("gave_up"), QStringLiteral("cut"),
        QStringLiteral("refused"),
        QStringLiteral("why"), QStringLiteral("critical_lines"),
        QStringLiteral("critical_line_numbers"), QStringLiteral("expected_critical_lines") };
    return columns;
}

// Quotes a field only where a comma, a quote or a line break would split it, doubling the quotes
// inside: 5" disk becomes "5"" disk".
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))
        && !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QLatin1Char('"'), QLatin1String("\"\""))
        + QLatin1Char('"');
}

QString csvValue(const QString& column, const QJsonValue& value)
{
    // The column's name decides the decimals, as JSON has one number type: 12.5 under startup_ms
    // gives 12.500, 1 under timed_out gives 1.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'f', column.endsWith(QLatin1String("_ms")) ? 3 : 0);
    // A key the row lacks arrives as an undefined value, whose toString() is empty, so the field
    // stays empty.
    return csvField(value.toString());
}

// One JSON object written a member at a time, in the order given, its
// times always with three decimals: an engine that types a column from its
// first rows takes them all for decimals, not integers.
class JsonLine
{
public:
    void add(const QString& key, const QString& value) { member(key, quoted(value)); }
    void add(const QString& key, qint64 value) { member(key, QByteArray::number(value)); }
    void addMs(const QString& key, double ms) { member(key, QByteArray::number(ms, 'f', 3)); }
    // The closing brace goes on a copy. At least one member must have been added, as the first one
    // brings the opening brace.
    QByteArray text() const { return m_text + '}'; }

private:
    static QByteArray quoted(const QString& text)
    {
        // A JSON document holds an array or object at its top, so the string is wrapped in an
        // array and the brackets cut off again. The escaping turns a line break into \n, which
        // keeps a row on one line.
        const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    }
    void member(const QString& key, const QByteArray& value)
    {
        m_text += (m_text.isEmpty() ? "{" : ",") + quoted(key) + ':' + value;
    }
    QByteArray m_text;
};

} // namespace

bool RowWriter::open(const QString& fileName, QString* error)
{
    m_fileName = fileName;
    // Only the last suffix counts, in either case: Boots.CSV is CSV.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    m_csv = suffix == QLatin1String("csv");
    if (!m_csv && suffix != QLatin1String("jsonl")) {
        *error = QStringLiteral("--rows %1: the file name must end in .csv or .jsonl").arg(fileName);
        return false;
    }
    m_out.setFileName(fileName);
    // Unbuffered: a buffered write cut short at the end would report it nowhere.
    if (!m_out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("--rows %1: cannot write: %2").arg(fileName, m_out.errorString());
        return false;
    }
    if (m_csv) {
        m_pending = std::make_unique<QTemporaryFile>();
        if (!m_pending->open()) {
            *error = QStringLiteral("--rows %1: cannot make a temporary file: %2")
                         .arg(fileName, m_pending->errorString());
            return false;
        }
    }
    return true;
}

// The failure sticks: after one failed write this returns false for later lines too, even if they
// are written.
bool RowWriter::writeLine(QIODevice& device, const QByteArray& line)
{
    if (!writeWhole(&device, line + '\n'))
        m_failed = true;
    return !m_failed;
}

void RowWriter::add(const QString& set, const QString& source, int number, const QString& bootId,
    const QString& boot, const StartupFigures& f)
{
    if (m_failed)
        return;
    // What is unknown is left out: the set of --stats, a boot ID a log does not give.
    JsonLine row;
    if (!set.isEmpty())
        row.add(QStringLiteral("set"), set);
    row.add(QStringLiteral("source"), source);
    row.add(QStringLiteral("startup"), qint64(number));
    if (!bootId.isEmpty())
        row.add(QStringLiteral("boot_id"), bootId);
    if (!boot.isEmpty())
        row.add(QStringLiteral("boot"), boot);
    row.add(QStringLiteral("status"), f.status());
    row.add(QStringLiteral("timed_out"), qint64(f.timedOut.isEmpty() ? 0 : 1));
    row.add(QStringLiteral("gave_up"), qint64(f.gaveUp.isEmpty() ? 0 : 1));
    row.add(QStringLiteral("cut"), qint64(f.cut.isEmpty() ? 0 : 1));
    row.add(QStringLiteral("refused"), qint64(f.refused.isEmpty() ? 0 : 1));
    QStringList why;
    // One text may stand in more than one of the four; it is given once, in this fixed order.
    for (const QString& reason : { f.timedOut, f.gaveUp, f.cut, f.refused }) {
        if (!reason.isEmpty() && !why.contains(reason))
            why.append(reason);
    }
    row.add(QStringLiteral("why"), why.join(QLatin1String("; ")));
    QStringList lines;
    int expected = 0;
    for (const StartupFigures::Critical& c : f.criticals) {
        lines.append(QString::number(c.line));
        expected += c.expected ? 1 : 0;
    }
    row.add(QStringLiteral("critical_lines"), qint64(f.criticals.size()));
    row.add(QStringLiteral("critical_line_numbers"), lines.join(QLatin1Char(' ')));
    row.add(QStringLiteral("expected_critical_lines"), qint64(expected));
    // A log to the second: its figures are whole seconds, good to a second.
    if (f.resolutionMs >= 1000) {
        // A single such row is enough to give the whole CSV the column; the other rows leave it
        // empty.
        row.addMs(QStringLiteral("resolution_ms"), f.resolutionMs);
        m_resolutionColumn = true;
    }
    for (const Figure& figure : f.figures) {
        // Microseconds: what the finest log prefixes give.
        row.addMs(figure.key, figure.ms);
        // Columns stay sorted by kind, and within a kind in the order first seen. With kinds 0, 2,
        // 2 a new figure of kind 1 steps back from 3 to 1 and gives 0, 1, 2, 2. Both lists are
        // inserted at the same index, as they are read in parallel.
        if (m_csv && !m_figureColumns.contains(figure.key)) {
            int at = m_figureColumns.size();
            while (at > 0 && m_figureKinds.at(at - 1) > figure.kind)
                --at;
            m_figureColumns.insert(at, figure.key);
            m_figureKinds.insert(at, figure.kind);
        }
    }
    for (const StartupFigures::Held& held : f.held) {
        const QString column = columnName(held.stage) + QLatin1String("_held_by");
        row.add(column, held.service);
        if (m_csv && !m_heldColumns.contains(column))
            m_heldColumns.append(column);
    }
    // The cast gives both branches a common type, as the two file classes differ.
    writeLine(m_csv ? static_cast<QIODevice&>(*m_pending) : m_out, row.text());
}

bool RowWriter::finish(QString* error)
{
    auto fail = [&](const QString& why) {
        *error = QStringLiteral("--rows %1: cannot write: %2").arg(m_fileName, why);
        return false;
    };
    // The rows kept for CSV: a row that did not fit, or the rest of the
    // buffer that does not, fails the whole.
    if (m_csv && (!flushWhole(m_pending.get()) || m_failed))
        return fail(m_pending->errorString());
    if (m_failed)
        return fail(m_out.errorString());
    if (m_csv) {
        // The column list is complete only now; the rows below are laid out by the same list, so
        // header and fields line up.
        const QStringList columns = fixedColumns()
            + (m_resolutionColumn ? QStringList { QStringLiteral("resolution_ms") } : QStringList())
            + m_figureColumns + m_heldColumns;
        writeLine(m_out, columns.join(QLatin1Char(',')).toUtf8());
        // The rows were flushed above; reading starts again at the first, one line for each row.
        m_pending->seek(0);
        while (!m_failed && !m_pending->atEnd()) {
            const QJsonObject row = QJsonDocument::fromJson(m_pending->readLine()).object();
            QStringList fields;
            for (const QString& column : columns)
                fields.append(csvValue(column, row.value(column)));
            writeLine(m_out, fields.join(QLatin1Char(',')).toUtf8());
        }
        // Closes and removes the temporary file, which is no longer needed.
        m_pending.reset();
    }
    if (m_failed)
        return fail(m_out.errorString());
    // QSaveFile replaces the target only here; each earlier return leaves it untouched.
    if (!m_out.commit())
        return fail(m_out.errorString());
    return true;
}

} // namespace zudhost
