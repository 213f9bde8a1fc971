// The host's own messages on the terminal: whatever of the input they
// quote (a name, a key, a time prefix) is shown, never acted on by the
// terminal, and never at full length when it runs long.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zudhost {

// Characters of a message past which its middle is left out: the start
// (the file and the position) and the end (what is wrong) stay.
constexpr int kMessageLimit = 1000;

// A character that would drive a terminal rather than show: the C0 and C1
// controls, DEL, and the bidirectional controls that reorder what follows
// them (a name ending in U+202E shows the rest of its line backwards).
inline bool isTerminalControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f
        || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

namespace detail {

inline void appendEscaped(QString* out, char32_t c)
{
    if (c == '\n')
        *out += QLatin1String("\\n");
    else if (c == '\t')
        *out += QLatin1String("\\t");
    else if (c == '\r')
        *out += QLatin1String("\\r");
    else if (c < 0x100)
        *out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        *out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

inline bool plainText(const QString& text, bool keepLines)
{
    return std::none_of(text.cbegin(), text.cend(), [keepLines](QChar c) {
        return isTerminalControl(c.unicode()) && !(keepLines && c == QLatin1Char('\n'));
    });
}

// Every terminal control of text escaped ("\n", "\t", "\r", "\xNN",
// "\uNNNN"), from `from` to `to`; line ends kept as they are with keepLines.
inline void appendPrintable(QString* out, const QString& text, int from, int to, bool keepLines)
{
    for (int i = from; i < to; ++i) {
        const QChar c = text.at(i);
        if (isTerminalControl(c.unicode()) && !(keepLines && c == QLatin1Char('\n')))
            appendEscaped(out, c.unicode());
        else
            *out += c;
    }
}

} // namespace detail

// Control characters escaped ("\n", "\t", "\r", "\xNN", "\uNNNN": see
// isTerminalControl()), and a message longer than kMessageLimit shortened in
// its middle, saying by how much. Whatever of a log, a file name or an
// archive member's name reaches the terminal goes through here or through
// terminalText().
inline QString printable(const QString& text)
{
    // Most messages have nothing to escape: shared, not copied character
    // by character (a large device's --check warns tens of thousands of
    // times).
    if (text.size() <= kMessageLimit && detail::plainText(text, false))
        return text;
    QString out;
    out.reserve(qMin(text.size(), kMessageLimit + 64));
    const int keep = kMessageLimit / 2;
    if (text.size() <= kMessageLimit) {
        detail::appendPrintable(&out, text, 0, text.size(), false);
        return out;
    }
    detail::appendPrintable(&out, text, 0, keep, false);
    out += QStringLiteral(" [... %1 characters ...] ")
               .arg(QLocale(QLocale::English).toString(text.size() - 2 * keep));
    detail::appendPrintable(&out, text, text.size() - keep, text.size(), false);
    return out;
}

// A whole output of lines (a summary, a report) as printable() makes a
// message: its line ends kept, every other control escaped, nothing left out.
inline QString terminalText(const QString& text)
{
    if (detail::plainText(text, true))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    detail::appendPrintable(&out, text, 0, text.size(), true);
    return out;
}

// "<prefix><message>\n", the message made printable.
inline QByteArray messageLine(const char* prefix, const QString& text)
{
    const QByteArray message = printable(text).toLocal8Bit();
    QByteArray line;
    line.reserve(int(std::strlen(prefix)) + message.size() + 1); // one allocation a line
    line += prefix;
    line += message;
    line += '\n';
    return line;
}

// One message line on standard error. What went to standard output before
// it is flushed first, so that where both go to one file or pipe (a CI job's
// log, 2>&1) they stand in the order a terminal shows.
inline void printMessage(const char* prefix, const QString& text)
{
    const QByteArray line = messageLine(prefix, text);
    std::fflush(stdout);
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// Each warning once, in the order of its first appearance; one given more
// than once says how often: "... (1,000 times)".
inline QStringList counted(const QStringList& warnings)
{
    QStringList order;
    QHash<QString, int> times;
    times.reserve(warnings.size());
    for (const QString& warning : warnings) {
        if (times[warning]++ == 0)
            order.append(warning);
    }
    QStringList out;
    for (const QString& warning : qAsConst(order)) {
        const int n = times.value(warning);
        out.append(n == 1 ? warning
                          : QStringLiteral("%1 (%2 times)")
                                .arg(warning, QLocale(QLocale::English).toString(n)));
    }
    return out;
}

} // namespace zudhost
