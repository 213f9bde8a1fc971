// Every line the library writes while a Journal records, read back through
// the vocabulary of the library's lines as a device log's reader reads it:
// it must read whole as an entry of the level, number and function it was
// written with, and the entry and items read must make its text again. A
// line that does not fails the suite when it ends. Each suite notes the
// entries its lines were, for tst_vocabulary's check that every entry is
// written by some run.
#pragma once

#include <QMessageLogContext>
#include <QString>

namespace testsupport {

void checkLibraryLine(QtMsgType type, const QMessageLogContext& context, const QString& text);

} // namespace testsupport
