// A sequencer line read through the library's vocabulary (src/vocabulary_p.h):
// which entry it is and its items, or that it is cut, or that no entry
// describes it. Every reader of the sequencer's lines reads them here.
//
// A line is whole when it is its entry's whole shape; it is cut when it ends
// inside a shape (in a fixed text or an item), wherever the cut came from:
// a logger's limit on a line's length, the journal's split of a long line,
// a log that ends in the middle of a line. Only a trailing number or thread
// id could be cut and still read as a whole shape: the lines that end with a
// number are short, and the thread id that ends the state change line is not
// read (the vocabulary checks both at compile time), so that what a line
// that reads whole tells is whole.
#pragma once

#include <vocabulary_p.h>

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <QVector>

#include <bitset>

namespace zudhost {

struct LineItem
{
    vocabulary::Item kind = vocabulary::Item::Text;
    QString text; // String, Pointer
    QStringList list; // StringList; ModuleMap: its keys, in the map's order
    QVector<bool> held; // ModuleMap: whether each key holds a record
    qint64 number = 0; // Int; Bool 0 or 1; Time: ms of the day, -1 invalid
};

struct ReadLine
{
    enum State {
        NotSequencer, // no tag at its start
        Whole,
        Cut, // ends inside the shape of `entry` (null: of which, the line is too short to tell)
        Unknown, // tagged, but no entry's shape
    };
    State state = NotSequencer;
    const vocabulary::Line* entry = nullptr;
    QVarLengthArray<LineItem, 4> items; // whole lines: one per item operand, in order

    bool is(vocabulary::Id id) const { return state == Whole && entry && entry->id == id; }
    const QString& string(int i) const { return items.at(i).text; }
    const QStringList& list(int i) const { return items.at(i).list; }
};

// The entries whose lists and maps a reader keeps the elements of.
using ListsKept = std::bitset<vocabulary::kCount>;

// Reads a line's text from the tag on; line ends are ignored. Lists and maps
// are always read whole (a cut shows there), but their elements are kept
// only for the entries `lists` has (null: for every entry): line 304 alone
// holds the whole load order after each dependency.
ReadLine readLine(QStringView message, const ListsKept* lists = nullptr);

// An entry's whole text with placeholders for its items ("final:  QMap(…) (…)"),
// and how a message names it: "line 215 \"final:  …\"" or, for an entry
// without a number of its own, its text alone.
QString shapeText(const vocabulary::Line& entry);
QString lineName(const vocabulary::Line& entry);

// The text a whole line's entry and items make, as the library writes it:
// the same as the line read, for every line the library writes.
QString writtenText(const ReadLine& line);

// The number after "line: " of a critical line's frame, or -1.
int criticalNumber(QStringView message);

} // namespace zudhost
