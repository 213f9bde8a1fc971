// Fuzz target of the desk host's description reader: any bytes are handed to
// readDescription as a description file. It must neither crash nor hang, must
// give the same answer twice, and every rejection must carry a message that
// names the file.
#include "description/description.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "broken: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(dropMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray json(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString fileName = QStringLiteral("fuzz.json");

    zudhost::Description first;
    QString firstError;
    const bool accepted = zudhost::readDescription(json, fileName, &first, &firstError);
    if (!accepted) {
        if (firstError.isEmpty())
            fail("rejected without a message", QString::fromUtf8(json.left(200)));
        if (!firstError.startsWith(fileName))
            fail("message does not name the file", firstError);
    }

    zudhost::Description second;
    QString secondError;
    if (zudhost::readDescription(json, fileName, &second, &secondError) != accepted
        || secondError != firstError)
        fail("second reading differs", firstError + QLatin1String(" / ") + secondError);
    if (accepted
        && (first.modules.size() != second.modules.size()
            || first.activities.size() != second.activities.size()
            || first.services.size() != second.services.size()
            || first.events.size() != second.events.size()))
        fail("second reading differs", QString::fromUtf8(json.left(200)));
    return 0;
}
