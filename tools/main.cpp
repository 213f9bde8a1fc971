// zudurered-host: runs a device's start-up on a desk. The device comes from
// a JSON description (the built-in default device without one); the real
// SvcControl drives the stand-in platform configured from it.
#include "check.h"
#include "description.h"
#include "host.h"
#include "readback.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The ":/" prefix makes QFile read from the resources built into the program, so the default
// device needs no file on disk.
const char kDefaultResource[] = ":/zudurered-host/default.json";

// Returns the status so that a caller can print and leave main() in one statement; 2 is the "bad
// input" of the help text.
int badInput(const QString& text)
{
    std::fprintf(stderr, "zudurered-host: %s\n", text.toLocal8Bit().constData());
    return 2;
}

// Drawing text needs a GUI application object; everything else runs on a
// plain one, which needs no display and says nothing about one.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char* argv[])
{
    // Scans the raw arguments because the kind of application must be settled before the parser
    // runs: the parser takes its arguments from the application object.
    for (int i = 1; i < argc; ++i) {
        // Eight characters cover "--chart=" with its equals sign, so "--chart=run.svg" matches and
        // a longer option such as "--charts" does not.
        if (std::strcmp(argv[i], "--chart") == 0 || std::strncmp(argv[i], "--chart=", 8) == 0) {
            // Must come before the constructor below, which loads the platform plugin. A platform
            // the user has set is kept.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            // Qt keeps the reference to argc and the argv pointer, so both must outlive the
            // object; those of main() do.
            return std::make_unique<QGuiApplication>(argc, argv);
        }
    }
    return std::make_unique<QCoreApplication>(argc, argv);
}

} // namespace

// Options are checked first, then the description is loaded, and last comes one of three endings:
// --check, --log or a real run. Each failure on the way returns 2 through badInput().
int main(int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after the files, streams and host below.
    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zudurered-host"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZUD_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Runs a device's start-up with the sequencer against the stand-in platform.\n"
        "Without FILE, runs the built-in default device (examples/default.json).\n"
        "Exit status: 0 start-up complete, 1 timed out, 2 bad input."));
    const QCommandLineOption help(QStringList { QStringLiteral("h"), QStringLiteral("help") },
        QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(
        QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    const QCommandLineOption events(QStringLiteral("events"),
        QStringLiteral("Write a JSON Lines record of the run to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption check(QStringLiteral("check"),
        QStringLiteral("Validate the description, print the load orders "
                       "resume preparation builds, the missing modules "
                       "and the cycles it cuts; run no start-up."));
    const QCommandLineOption quiet(
        QStringLiteral("quiet"), QStringLiteral("Print only the summary."));
    // The default value means value(timeout) is never missing, so the number check below needs no
    // isSet().
    const QCommandLineOption timeout(QStringLiteral("timeout"),
        QStringLiteral("Give up after SECONDS (default 60), exit 1."), QStringLiteral("SECONDS"),
        QStringLiteral("60"));
    const QCommandLineOption chart(QStringLiteral("chart"),
        QStringLiteral("Draw the run as a timeline into FILE (.svg or .png)."),
        QStringLiteral("FILE"));
    parser.addOptions({ help, version, events, check, quiet, timeout, chart });
    const QCommandLineOption log(QStringLiteral("log"),
        QStringLiteral("Read a start-up back from a device's log (journalctl, logcat, kernel "
                       "style or Qt's output under QT_MESSAGE_PATTERN) instead of running one; "
                       "exit 1 when the log's start-up is truncated."),
        QStringLiteral("FILE"));
    const QCommandLineOption boot(QStringLiteral("boot"),
        QStringLiteral("With --log: read the Nth start-up in the log (default: the last)."),
        QStringLiteral("N"));
    const QCommandLineOption trace(QStringLiteral("trace"),
        QStringLiteral("Write the run in the Trace Event Format into FILE.json, for Perfetto's "
                       "UI or Chromium's trace viewer."),
        QStringLiteral("FILE.json"));
    parser.addOptions({ log, boot, trace });
    parser.addPositionalArgument(QStringLiteral("FILE"),
        QStringLiteral("Device description (JSON)."), QStringLiteral("[FILE]"));

    // parse() and not process(), which would print its own message and end the program itself;
    // this way a wrong option gives status 2 like other bad input.
    if (!parser.parse(QCoreApplication::arguments()))
        return badInput(parser.errorText() + QLatin1String(" (see --help)"));
    // Help and version are answered before the other checks, so they work even beside arguments
    // that would be refused.
    if (parser.isSet(help)) {
        std::fputs(parser.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("zudurered-host %s\n", ZUD_VERSION);
        return 0;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return badInput(QStringLiteral("one device description at most, got %1").arg(files.size()));
    if (parser.isSet(log) && (!files.isEmpty() || parser.isSet(check) || parser.isSet(events)))
        return badInput(QStringLiteral("--log reads a start-up from a log: it takes no device "
                                       "description, --check or --events"));
    // 0 means that no start-up was asked for. It cannot clash with a request, since --boot accepts
    // numbers from 1 only.
    int bootNumber = 0;
    if (parser.isSet(boot)) {
        bool number = false;
        bootNumber = parser.value(boot).toInt(&number);
        // toInt() clears the flag for text such as "two" and for a number too large for an int, so
        // both end here.
        if (!parser.isSet(log) || !number || bootNumber < 1)
            return badInput(QStringLiteral("--boot: expected a start-up number from 1 with "
                                           "--log, got \"%1\"")
                                .arg(parser.value(boot)));
    }
    if (parser.isSet(trace) && !parser.value(trace).endsWith(QLatin1String(".json")))
        return badInput(
            QStringLiteral("--trace %1: the file name must end in .json").arg(parser.value(trace)));

    bool ok = false;
    const double timeoutSeconds = parser.value(timeout).toDouble(&ok);
    if (!ok || !(timeoutSeconds > 0) || timeoutSeconds > 2000000)
        return badInput(
            QStringLiteral("--timeout: expected a positive number of seconds, got \"%1\"")
                .arg(parser.value(timeout)));

    QString fileName;
    QByteArray json;
    if (files.isEmpty()) {
        // A label for messages only; the data comes from the resource opened next.
        fileName = QStringLiteral("default device (examples/default.json)");
        QFile resource { QString::fromLatin1(kDefaultResource) };
        if (!resource.open(QIODevice::ReadOnly))
            return badInput(QStringLiteral("the built-in default device is missing"));
        json = resource.readAll();
    } else {
        fileName = files.first();
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return badInput(
                QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
        json = file.readAll();
        // readAll() has no way to report an error and returns what it got so far. Without this
        // check a failed read would surface as a confusing complaint about the JSON.
        if (file.error() != QFileDevice::NoError)
            return badInput(
                QStringLiteral("%1: cannot read: %2").arg(fileName, file.errorString()));
    }

    zudhost::Description description;
    QString error;
    if (!zudhost::readDescription(json, fileName, &description, &error))
        return badInput(error);

    if (parser.isSet(check)) {
        QTextStream out(stdout);
        return zudhost::runCheck(description, out);
    }

    const QString chartFile = parser.value(chart);
    // The suffix is tested only when the option is given, since the value is empty otherwise and
    // would be refused.
    if (parser.isSet(chart) && !chartFile.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)
        && !chartFile.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return badInput(
            QStringLiteral("--chart %1: the file name must end in .svg or .png").arg(chartFile));

    if (parser.isSet(log)) {
        // Leaving the block destroys the stream, which flushes it to stdout after the status has
        // been worked out.
        QTextStream out(stdout);
        return zudhost::readBack(
            { parser.value(log), bootNumber, chartFile, parser.value(trace) }, out);
    }

    // Lives outside the if below and ahead of the host, because the options carry a pointer to it
    // and it has to stay open until the host is gone.
    QFile eventsFile;
    zudhost::HostOptions options;
    options.quiet = parser.isSet(quiet);
    options.timeoutSeconds = timeoutSeconds;
    options.chart = chartFile;
    options.trace = parser.value(trace);
    if (parser.isSet(events)) {
        eventsFile.setFileName(parser.value(events));
        // Opening truncates, so it waits until the options and the description have been accepted:
        // a mistyped option does not wipe an earlier record.
        if (!eventsFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return badInput(QStringLiteral("--events %1: cannot write: %2")
                                .arg(eventsFile.fileName(), eventsFile.errorString()));
        options.events = &eventsFile;
    }

    zudhost::Host host(description, options);
    return host.run();
}
