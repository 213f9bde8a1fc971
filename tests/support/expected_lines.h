// Comparing journal lines with expected ones that hold placeholders for what
// differs from run to run.
#pragma once

#include <QString>
#include <QStringList>

namespace testsupport {

// A thread id as the log writes it: 0x and lower-case hex digits.
QString threadText(Qt::HANDLE id);

// Expected lines are exact, except for these placeholders: {tid} the given
// thread id, {time} a time of day as the log writes it, {n} a number,
// {any} any text.
QString patternFor(const QString& expected, const QString& tid);

// Replaces each actual line that matches its expected counterpart by the
// expected text, so that a QCOMPARE of the result points at the first line
// that really differs.
QStringList normalised(const QStringList& actual, const QStringList& expected, const QString& tid);

} // namespace testsupport
