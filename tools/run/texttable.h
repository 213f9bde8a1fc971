// The tools' tables of text (the summary's stages and services, the
// statistics, the comparison): columns at least as wide as the ordinary
// figures need, and wider where a cell is, so that a large figure never runs
// into the next ("1 ms  10800173 ms", not "1 ms10800173 ms").
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QTextStream;

namespace zudhost {

class TextTable
{
public:
    enum Align { Left, Right };
    struct Column
    {
        Align align = Left;
        // The least width. The first column's counts its rows' indent, so
        // that a header indented less than the rows lines up with them.
        int width = 0;
        int lead = 0; // blanks always put before it
    };

    explicit TextTable(const QList<Column>& columns) : m_columns(columns) { }

    // A row: its indent, and a cell per column (missing ones empty).
    void addRow(const QString& indent, const QStringList& cells);
    // Each row a line. A column is as wide as its widest cell and the
    // blanks between it and its neighbour (one after a text to the left,
    // two before a figure to the right); a last column to the left is not
    // padded.
    void write(QTextStream& out) const;
    QString text() const;

private:
    struct Row
    {
        QString indent;
        QStringList cells;
    };
    QList<Column> m_columns;
    QList<Row> m_rows;
};

} // namespace zudhost
