/*
 * Matches a log line against shapes built from the library's vocabulary and, the other way round,
 * writes a line's text from its entry and items. Table builds one Shape per entry on first use and
 * files it by critical number or first character. readLine() takes its candidates from there,
 * match() walks each one's pieces over the line, and readItem() picks the reader for each item.
 * Each reader answers Whole, Cut or Fail, and a cut candidate counts only if none matches whole.
 * writtenText(), shapeText() and lineName() use the same shapes, so reading and writing follow one
 * description.
 */
#include "run/linereader.h"
#include "run/format.h"

#include <QHash>
#include <QVector>

#include <array>

namespace zudhost {

namespace {

using vocabulary::Frame;
using vocabulary::Item;

// A shape: fixed texts and items, as a line's characters follow one another.
// Fixed texts next to one another are one piece; an item is always followed
// by a fixed text or the line's end.
struct Piece
{
    Item kind = Item::Text;
    QString fixed;
};

struct Shape
{
    const vocabulary::Line* entry = nullptr;
    QVector<Piece> pieces;
};

// The piece after an item is the `next` that tells where a string or list ends, so it has to hold
// the whole fixed text up to the following item.
void addFixed(QVector<Piece>& pieces, const QString& text)
{
    if (!pieces.isEmpty() && pieces.last().kind == Item::Text)
        pieces.last().fixed += text;
    else
        pieces.append({ Item::Text, text });
}

// Lays the pieces out as the line is written: the tag, what the frame puts before the text, then
// the operands, each followed by a blank. A plain entry with the text "a" and an Int gives one
// fixed piece, the tag and "a" with their blanks, and then the Int, whose own blank is dropped at
// the end.
Shape shapeOf(const vocabulary::Line& l)
{
    Shape shape;
    shape.entry = &l;
    QVector<Piece>& p = shape.pieces;
    addFixed(p, QLatin1String(vocabulary::kTag) + QLatin1Char(' '));
    const QString number = QString::number(l.number) + QLatin1Char(' ');
    switch (l.frame) {
    case Frame::Plain: break;
    case Frame::Critical: addFixed(p, QLatin1String("line: ") + number); break;
    case Frame::Traced:
        addFixed(
            p, QLatin1String("--------- ") + QLatin1String(l.method) + QLatin1Char(' ') + number);
        break;
    // The number stands twice in this frame; criticalNumber() reads the first.
    case Frame::TracedCritical:
        addFixed(p,
            QLatin1String("line: ") + number + QLatin1String("--------- ") + QLatin1String(l.method)
                + QLatin1Char(' ') + number);
        break;
    case Frame::TracerIn:
    case Frame::TracerOut:
        addFixed(p,
            QLatin1String("[Debug] ") + QLatin1String(l.method)
                + QLatin1String(l.frame == Frame::TracerIn ? " [--IN--] " : " [--OUT--] "));
        break;
    }
    for (int i = 0; i < l.count; ++i) {
        const vocabulary::Operand& o = l.operands[i];
        if (o.item == Item::Text) {
            addFixed(p, QString::fromUtf8(o.text) + QLatin1Char(' '));
        } else {
            p.append({ o.item, QString() });
            addFixed(p, QStringLiteral(" "));
        }
    }
    // The line's last blank is dropped, and line ends are not read.
    QString& last = p.last().fixed;
    last.chop(1);
    while (last.endsWith(QLatin1Char('\n')))
        last.chop(1);
    // Nothing is left when the entry ends with an item. The item is then the last piece, and
    // match() reads it with an empty `next`, the line's end.
    if (last.isEmpty())
        p.removeLast();
    return shape;
}

struct Table
{
    // Filled by position in kLines but looked up by an entry's id in writtenText() and
    // shapeText(), so an entry's id has to equal its position.
    std::array<Shape, vocabulary::kCount> shapes;
    // Entries by the character after the tag's blank: the first a line can
    // differ in; critical lines by their number.
    QHash<QChar, QVector<int>> byFirst;
    QHash<int, QVector<int>> criticalByNumber;

    Table()
    {
        // sizeof counts the array's closing null, which makes up for the blank.
        const int tagged = int(sizeof(vocabulary::kTag)); // the tag and its blank
        for (int i = 0; i < vocabulary::kCount; ++i) {
            const vocabulary::Line& l = vocabulary::kLines[i];
            shapes[size_t(i)] = shapeOf(l);
            const Piece& first = shapes[size_t(i)].pieces.first();
            // An entry with an item right after the tag has no fixed character to be filed by. It
            // goes under a quote, the character a string opens with.
            const QChar key = first.fixed.size() > tagged ? first.fixed.at(tagged) : QChar('"');
            if (l.frame == Frame::Critical || l.frame == Frame::TracedCritical)
                criticalByNumber[l.number].append(i);
            else
                byFirst[key].append(i);
        }
    }
};

const Table& table()
{
    // Built at the first call, which C++ guards when several threads arrive at once, and constant
    // from then on.
    static const Table t;
    return t;
}

// Cut means that the line ended where more was due, Fail that it does not fit the shape.
enum class Result { Whole, Cut, Fail };

// A strict prefix: a text as long as `of` does not count, so a complete text is not taken for a
// cut one.
bool isPrefixOf(QStringView text, const QString& of)
{
    return text.size() < of.size() && of.startsWith(text);
}

// Whether `next` (empty: the line's end) follows at `at`.
bool followed(QStringView s, int at, const QString& next)
{
    return next.isEmpty() ? at == s.size() : s.mid(at).startsWith(next);
}

// Each kind of item at `pos`, as readItem() reads it. A string in quotes;
// nothing is escaped: it ends at the quote that `next` follows.
Result readString(QStringView s, int pos, const QString& next, LineItem* item, int* end)
{
    const QStringView rest = s.mid(pos);
    if (rest.isEmpty())
        return Result::Cut;
    if (rest.front() != QLatin1Char('"'))
        return Result::Fail;
    // With " c" as `next`, the input "a"b" c gives the string a"b: the quote after a is followed
    // by b, so it belongs to the string. If no quote fits up to the line's end, the string counts
    // as cut.
    for (int at = pos + 1; at < s.size(); ++at) {
        at = s.indexOf(QLatin1Char('"'), at);
        if (at < 0)
            break;
        if (followed(s, at + 1, next)) {
            item->text = s.mid(pos + 1, at - pos - 1).toString();
            *end = at + 1;
            return Result::Whole;
        }
    }
    return Result::Cut;
}

// A string list, ("a", "b"), or a module map, QMap(("key", true)("key",
// false)); the elements kept only where keepElements asks for them.
Result readList(QStringView s, int pos, bool map, const QString& next, bool keepElements,
    LineItem* item, int* end)
{
    const QStringView rest = s.mid(pos);
    const QLatin1String open(map ? "QMap(" : "(");
    if (!rest.startsWith(open))
        return isPrefixOf(rest, open) || rest.isEmpty() ? Result::Cut : Result::Fail;
    int at = pos + open.size();
    // The empty list or map, which closes before any element.
    if (at < s.size() && s.at(at) == QLatin1Char(')') && followed(s, at + 1, next)) {
        *end = at + 1;
        return Result::Whole;
    }
    // Map: ("key", true)("key", false)   List: ("a", "b")
    const QLatin1String elementOpen(map ? "(\"" : "\"");
    // `at` stands at an element's opening. For ("a", "b") read from position 0 it goes from 1 to
    // 6, the quote that opens b, and *end becomes 10, just past the parenthesis.
    while (at < s.size()) {
        const QStringView element = s.mid(at);
        if (!element.startsWith(elementOpen))
            return isPrefixOf(element, elementOpen) ? Result::Cut : Result::Fail;
        const int from = at + elementOpen.size();
        int close = from;
        int after = -1; // where the next element or the closing parenthesis starts
        bool done = false;
        // Looks for the quote that ends this element. Nothing is escaped, so a quote without a
        // separator, a map value or the list's end behind it is part of the text, and the search
        // goes on after it.
        for (;; ++close) {
            close = s.indexOf(QLatin1Char('"'), close);
            if (close < 0)
                return Result::Cut;
            const QStringView tail = s.mid(close);
            if (map) {
                for (const char* value : { "\", true)", "\", false)" }) {
                    if (tail.startsWith(QLatin1String(value))) {
                        after = close + int(qstrlen(value));
                        // The character at index 3 is the first letter of true or false. held
                        // grows here and list below, once per key, so one index fits both.
                        if (keepElements)
                            item->held.append(value[3] == 't');
                        break;
                    }
                }
                if (after >= 0) {
                    const bool closes = after < s.size() && s.at(after) == QLatin1Char(')');
                    // Without this test, a line that ends in the text after the map would go round
                    // again, meet the closing parenthesis where an element should open, and fail.
                    if (closes && !next.isEmpty() && isPrefixOf(s.mid(after + 1), next))
                        return Result::Cut; // cut just after the map
                    done = closes && followed(s, after + 1, next);
                    break;
                }
            } else if (tail.startsWith(QLatin1String("\", \""))) {
                after = close + 3;
                break;
            } else if (tail.startsWith(QLatin1String("\")")) && followed(s, close + 2, next)) {
                after = close + 1;
                done = true;
                break;
            }
        }
        if (keepElements)
            item->list.append(s.mid(from, close - from).toString());
        if (done) {
            *end = after + 1;
            return Result::Whole;
        }
        at = after;
    }
    return Result::Cut;
}

Result readInt(QStringView s, int pos, LineItem* item, int* end)
{
    int at = pos;
    if (at < s.size() && s.at(at) == QLatin1Char('-'))
        ++at;
    const int digits = at;
    while (at < s.size() && s.at(at).isDigit())
        ++at;
    // A line that ends before the first digit, even after a minus, is cut; any other character
    // there is a failure.
    if (at == digits)
        return at == s.size() ? Result::Cut : Result::Fail;
    item->number = s.mid(pos, at - pos).toLongLong();
    *end = at;
    return Result::Whole;
}

Result readBool(QStringView s, int pos, LineItem* item, int* end)
{
    const QStringView rest = s.mid(pos);
    for (const char* value : { "true", "false" }) {
        const QLatin1String v(value);
        if (rest.startsWith(v)) {
            item->number = v.size() == 4 ? 1 : 0;
            *end = pos + v.size();
            return Result::Whole;
        }
        if (isPrefixOf(rest, v))
            return Result::Cut;
    }
    return Result::Fail;
}

// Kept as text with its 0x, so that writtenText() gives it back as it stood. Letters are taken in
// lower case only; the first other character ends the item.
Result readPointer(QStringView s, int pos, LineItem* item, int* end)
{
    const QStringView rest = s.mid(pos);
    const QLatin1String hex("0x");
    if (!rest.startsWith(hex))
        return isPrefixOf(rest, hex) || rest.isEmpty() ? Result::Cut : Result::Fail;
    int at = pos + 2;
    while (at < s.size()
        && (s.at(at).isDigit() || (s.at(at) >= QLatin1Char('a') && s.at(at) <= QLatin1Char('f'))))
        ++at;
    if (at == pos + 2)
        return at == s.size() ? Result::Cut : Result::Fail;
    item->text = s.mid(pos, at - pos).toString();
    *end = at;
    return Result::Whole;
}

Result readTime(QStringView s, int pos, LineItem* item, int* end)
{
    const QStringView rest = s.mid(pos);
    // As Qt's debug stream writes it: QTime("17:30:18.932"), QTime(Invalid).
    const QLatin1String invalid("QTime(Invalid)");
    if (rest.startsWith(invalid)) {
        item->number = -1;
        *end = pos + invalid.size();
        return Result::Whole;
    }
    const QLatin1String open("QTime(\"");
    // Both spellings begin with QTime(, so a short rest is compared with both.
    if (!rest.startsWith(open))
        return isPrefixOf(rest, open) || isPrefixOf(rest, invalid) || rest.isEmpty() ? Result::Cut
                                                                                     : Result::Fail;
    const QStringView value = rest.mid(open.size(), 12);
    const QStringView close = rest.mid(open.size() + 12, 2);
    if (value.size() < 12 || close.size() < 2)
        return Result::Cut;
    if (close != QLatin1String("\")") || value.at(2) != QLatin1Char(':')
        || value.at(5) != QLatin1Char(':') || value.at(8) != QLatin1Char('.'))
        return Result::Fail;
    bool ok[4] = {};
    const int h = value.mid(0, 2).toInt(&ok[0]);
    const int m = value.mid(3, 2).toInt(&ok[1]);
    const int sec = value.mid(6, 2).toInt(&ok[2]);
    const int ms = value.mid(9, 3).toInt(&ok[3]);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3])
        return Result::Fail;
    // Milliseconds of the day: 17:30:18.932 is ((17 * 60 + 30) * 60 + 18) * 1000 + 932 = 63018932.
    item->number = ((h * 60LL + m) * 60 + sec) * 1000 + ms;
    *end = pos + open.size() + 14;
    return Result::Whole;
}

// An item at `pos`, followed by `next` (empty: the line's end). Sets *end
// just past it.
Result readItem(QStringView s, int pos, Item kind, const QString& next, bool keepElements,
    LineItem* item, int* end)
{
    // writtenText() decides by this kind how to write the item.
    item->kind = kind;
    switch (kind) {
    case Item::String: return readString(s, pos, next, item, end);
    case Item::StringList:
    case Item::ModuleMap:
        return readList(s, pos, kind == Item::ModuleMap, next, keepElements, item, end);
    case Item::Int: return readInt(s, pos, item, end);
    case Item::Bool: return readBool(s, pos, item, end);
    case Item::Pointer: return readPointer(s, pos, item, end);
    case Item::Time: return readTime(s, pos, item, end);
    // match() compares fixed texts itself and does not ask for one here.
    case Item::Text: break;
    }
    return Result::Fail;
}

// Walks the pieces from left to right without going back; the first that does not read whole
// decides the result. Items read before that stay in `out`, which is why it is cleared here for
// each candidate.
Result match(const Shape& shape, QStringView s, bool keepElements, ReadLine* out)
{
    out->items.clear();
    int pos = 0;
    const QVector<Piece>& pieces = shape.pieces;
    for (int k = 0; k < pieces.size(); ++k) {
        const Piece& piece = pieces.at(k);
        if (piece.kind == Item::Text) {
            const QStringView rest = s.mid(pos);
            if (rest.startsWith(piece.fixed))
                pos += piece.fixed.size();
            else if (isPrefixOf(rest, piece.fixed))
                return Result::Cut;
            else
                return Result::Fail;
            continue;
        }
        static const QString none;
        const QString& next = k + 1 < pieces.size() ? pieces.at(k + 1).fixed : none;
        LineItem item;
        int end = pos;
        const Result r = readItem(s, pos, piece.kind, next, keepElements, &item, &end);
        if (r != Result::Whole)
            return r;
        out->items.append(item);
        pos = end;
    }
    // Characters left over once the shape is used up mean that the line is not this entry's.
    return pos == s.size() ? Result::Whole : Result::Fail;
}

// shapeOf() drops an entry's closing line ends too, so both sides are compared without them.
QStringView withoutLineEnds(QStringView s)
{
    while (!s.isEmpty() && (s.back() == QLatin1Char('\n') || s.back() == QLatin1Char('\r')))
        s.chop(1);
    return s;
}

} // namespace

int criticalNumber(QStringView message)
{
    static const QString frame = QLatin1String(vocabulary::kTag) + QLatin1String(" line: ");
    if (!message.startsWith(frame))
        return -1;
    int at = frame.size();
    const int from = at;
    while (at < message.size() && message.at(at).isDigit())
        ++at;
    // Nine digits always fit an int; a longer run is taken as no number.
    if (at == from || at - from > 9)
        return -1;
    return message.mid(from, at - from).toInt();
}

ReadLine readLine(QStringView message, const ListsKept* lists)
{
    ReadLine out;
    const QStringView s = withoutLineEnds(message);
    const QLatin1String tag(vocabulary::kTag);
    if (!s.startsWith(tag)) {
        // An empty line shows no part of a tag and stays NotSequencer.
        if (isPrefixOf(s, QString(tag)) && !s.isEmpty())
            out.state = ReadLine::Cut; // too short to tell whose
        return out;
    }
    const Table& t = table();
    const int tagged = tag.size() + 1;
    if (s.size() <= tagged) {
        // The tag and at most its blank: cut, by which line nothing tells.
        out.state = s.size() == tag.size() || s.at(tag.size()) == QLatin1Char(' ')
            ? ReadLine::Cut
            : ReadLine::Unknown;
        return out;
    }
    // Stays empty when no entry has the line's number or first character. The line then ends as
    // Unknown, unless it stops inside or right after a critical frame's number.
    QVector<int> candidates;
    const int number = criticalNumber(s);
    if (number >= 0)
        candidates = t.criticalByNumber.value(number);
    else if (s.at(tag.size()) == QLatin1Char(' '))
        candidates = t.byFirst.value(s.at(tagged));
    // A critical frame cut inside its number: any critical line.
    const QLatin1String criticalFrame(" line: ");
    if (number < 0 && isPrefixOf(s.mid(tag.size()), criticalFrame)) {
        out.state = ReadLine::Cut;
        return out;
    }
    const vocabulary::Line* cut = nullptr;
    bool severalCut = false;
    // The first whole match wins, even after a cut one: a line can be complete for one entry and
    // also the beginning of a longer entry's line.
    for (int i : qAsConst(candidates)) {
        const Shape& shape = t.shapes[size_t(i)];
        const Result r = match(shape, s, !lists || lists->test(size_t(shape.entry->id)), &out);
        if (r == Result::Whole) {
            out.state = ReadLine::Whole;
            out.entry = shape.entry;
            return out;
        }
        if (r == Result::Cut) {
            // `cut` is still null at the first cut candidate, so this turns true from the second
            // on. The line then fits several entries and is reported without one.
            severalCut = cut != nullptr;
            if (!cut)
                cut = shape.entry;
        }
    }
    // A cut or unknown line hands out no items, whatever the last candidate had read.
    out.items.clear();
    // Cut just after a critical frame's number: which line, nothing tells.
    const bool endsInNumber = number >= 0 && !s.back().isSpace()
        && s.size() == tagged + criticalFrame.size() - 1 + QString::number(number).size();
    // A line that stops right after "line: 21" may be the start of one numbered 215, so it is cut
    // even when no entry has the number 21. The length above takes one off because the tag's
    // length and the frame both count the blank between them.
    if (cut || endsInNumber) {
        out.state = ReadLine::Cut;
        out.entry = severalCut ? nullptr : cut;
        return out;
    }
    out.state = ReadLine::Unknown;
    return out;
}

// Puts the items back between the shape's fixed texts. The line must have been read with its
// entry's lists kept; otherwise a list or map that had elements is written as an empty one.
QString writtenText(const ReadLine& line)
{
    if (line.state != ReadLine::Whole || !line.entry)
        return QString();
    QString text;
    int next = 0;
    for (const Piece& piece : table().shapes[size_t(line.entry->id)].pieces) {
        if (piece.kind == Item::Text) {
            text += piece.fixed;
            continue;
        }
        // match() stored one item for each piece that is not fixed, in the same order, so a
        // counter that moves only here finds the right one.
        const LineItem& item = line.items.at(next++);
        switch (item.kind) {
        case Item::String: text += quoted(item.text); break;
        case Item::StringList: {
            QStringList parts;
            for (const QString& s : item.list)
                parts.append(quoted(s));
            text += QLatin1Char('(') + parts.join(QLatin1String(", ")) + QLatin1Char(')');
            break;
        }
        case Item::ModuleMap:
            text += QLatin1String("QMap(");
            for (int i = 0; i < item.list.size(); ++i)
                text += QLatin1Char('(') + quoted(item.list.at(i)) + QLatin1String(", ")
                    + QLatin1String(item.held.value(i) ? "true" : "false") + QLatin1Char(')');
            text += QLatin1Char(')');
            break;
        case Item::Int: text += QString::number(item.number); break;
        case Item::Bool: text += QLatin1String(item.number ? "true" : "false"); break;
        case Item::Pointer: text += item.text; break;
        case Item::Time: {
            if (item.number < 0) {
                text += QLatin1String("QTime(Invalid)");
                break;
            }
            // The reverse of readTime(): 63018932 gives 17 hours, 1050 % 60 = 30 minutes, 63018 %
            // 60 = 18 seconds and 932 milliseconds, each padded with zeros.
            const qint64 ms = item.number;
            text += QStringLiteral("QTime(\"%1:%2:%3.%4\")")
                        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
                        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
            break;
        }
        case Item::Text: break;
        }
    }
    // Line ends that the entry's last text writes, which reading ignores.
    const vocabulary::Line& l = *line.entry;
    if (l.count > 0 && l.operands[l.count - 1].item == Item::Text) {
        // shapeOf() took the closing line ends off the piece, so they come from the operand's own
        // text.
        for (const char* c = l.operands[l.count - 1].text; *c; ++c) {
            if (*c == '\n')
                text += QLatin1Char('\n');
        }
    }
    return text;
}

QString shapeText(const vocabulary::Line& entry)
{
    const Shape& shape = table().shapes[size_t(entry.id)];
    QString text;
    for (const Piece& piece : shape.pieces)
        text += piece.kind == Item::Text ? piece.fixed : QStringLiteral("…");
    return text;
}

QString lineName(const vocabulary::Line& entry)
{
    QString text = shapeText(entry);
    text.remove(0, int(sizeof(vocabulary::kTag)));
    // The text goes in last, so that a percent sign and digit inside it are not taken for a
    // placeholder.
    return entry.number > 0 ? QStringLiteral("line %1 \"%2\"").arg(entry.number).arg(text)
                            : QStringLiteral("\"%1\"").arg(text);
}

} // namespace zudhost
