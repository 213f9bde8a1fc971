/*
 * Expected lines become anchored regular expressions with the given thread id filled in, and each
 * actual line is tested only against the pattern at its own index, so one extra or missing line
 * shifts every later pair.
 */
#include "expected_lines.h"

#include <QRegularExpression>

namespace testsupport {

QString threadText(Qt::HANDLE id)
{
    return QStringLiteral("0x") + QString::number(reinterpret_cast<quintptr>(id), 16);
}

QString patternFor(const QString& expected, const QString& tid)
{
    QString pattern = QRegularExpression::escape(expected);
    // The line is already escaped, so placeholders are sought in escaped form: {n} stands there as
    // \{n\}.
    const auto placeholder
        = [](const char* name) { return QRegularExpression::escape(QLatin1String(name)); };
    pattern.replace(placeholder("{tid}"), QRegularExpression::escape(tid));
    pattern.replace(
        placeholder("{time}"), QStringLiteral("QTime\\(\"\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\"\\)"));
    pattern.replace(placeholder("{n}"), QStringLiteral("\\d+"));
    pattern.replace(placeholder("{any}"), QStringLiteral(".*"));
    return QRegularExpression::anchoredPattern(pattern);
}

QStringList normalised(const QStringList& actual, const QStringList& expected, const QString& tid)
{
    QStringList out = actual;
    // Lines past the shorter list stay unchanged, so a difference in length survives.
    for (int i = 0; i < out.size() && i < expected.size(); ++i) {
        const QRegularExpression re(
            patternFor(expected.at(i), tid), QRegularExpression::DotMatchesEverythingOption);
        if (re.match(out.at(i)).hasMatch())
            out[i] = expected.at(i);
    }
    return out;
}

} // namespace testsupport
