/*
 * Lays rows out as aligned lines in two passes: the rows are kept as given, and only writing
 * measures their cells for the column widths and then pads each row to them. Writing changes
 * nothing in the table, so rows can be added and it can be written again.
 */
#include "run/texttable.h"

#include <QTextStream>

#include <algorithm>

namespace zudhost {

void TextTable::addRow(const QString& indent, const QStringList& cells)
{
    m_rows.append({ indent, cells });
}

void TextTable::write(QTextStream& out) const
{
    const int count = m_columns.size();
    QList<int> widths;
    for (int c = 0; c < count; ++c) {
        const Column& column = m_columns.at(c);
        // Blanks on the side that meets a neighbour: a text one, a figure
        // (to the right) two, as the headers stand from each other.
        const int gap = column.align == Left ? (c + 1 < count ? 1 : 0)
                                             : (c > 0 && column.lead == 0 ? 2 : 0);
        int width = column.width;
        for (const Row& row : m_rows) {
            const int cell = c < row.cells.size() ? row.cells.at(c).size() : 0;
            // A figure of 8 characters in the second column, with no lead and a least width of 4,
            // makes that column 8 + 2 = 10 wide.
            width = std::max(width, cell + gap + (c == 0 ? row.indent.size() : 0));
        }
        widths.append(width);
    }
    for (const Row& row : m_rows) {
        QString line = row.indent;
        for (int c = 0; c < count; ++c) {
            const Column& column = m_columns.at(c);
            const QString cell = c < row.cells.size() ? row.cells.at(c) : QString();
            // The indent is already on the line, so it comes off the first column's padding;
            // without this, rows indented differently would not line up.
            const int width = widths.at(c) - (c == 0 ? row.indent.size() : 0);
            line += QString(column.lead, QLatin1Char(' '));
            if (column.align == Right)
                line += cell.rightJustified(width);
            else if (c + 1 < count)
                line += cell.leftJustified(width);
            else
                line += cell;
        }
        out << line << '\n';
    }
}

QString TextTable::text() const
{
    QString text;
    QTextStream out(&text);
    write(out);
    out.flush();
    return text;
}

} // namespace zudhost
