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

// Control characters escaped ("\n", "\t", "\r", "\xNN"), and a message
// longer than kMessageLimit shortened in its middle, saying by how much.
inline QString printable(const QString& text)
{
    // Most messages have nothing to escape: shared, not copied character
    // by character (a large device's --check warns tens of thousands of
    // times).
    const bool plain = text.size() <= kMessageLimit
        && std::none_of(text.cbegin(), text.cend(),
            [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
    if (plain)
        return text;
    QString out;
    out.reserve(qMin(text.size(), kMessageLimit + 64));
    const int keep = kMessageLimit / 2;
    const bool shorten = text.size() > kMessageLimit;
    for (int i = 0; i < text.size(); ++i) {
        if (shorten && i == keep) {
            const int left = text.size() - 2 * keep;
            out += QStringLiteral(" [... %1 characters ...] ")
                       .arg(QLocale(QLocale::English).toString(left));
            i += left - 1;
            continue;
        }
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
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

// One message line on standard error.
inline void printMessage(const char* prefix, const QString& text)
{
    const QByteArray line = messageLine(prefix, text);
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
