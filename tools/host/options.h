// The host's command line: every option in one table (the parser, --help
// and the check against repetition are made from it), checked against the
// others, into the mode to run and what it needs.
#pragma once

#include "host/readback.h"
#include "host/statistics.h"

#include <QString>
#include <QStringList>

namespace zudhost {

enum class Mode {
    Help, // print helpText
    Version,
    Stats, // --stats, --runs, --compare
    ReadBack, // --log
    Follow, // --log --follow
    Check, // --check
    Run, // a simulated start-up
};

struct Command
{
    Mode mode = Mode::Run;
    QString helpText;
    QStringList files; // the device description: none or one
    StatsOptions stats;
    ReadBackOptions log;
    bool quiet = false;
    bool debug = false; // --check --debug
    bool strict = false;
    bool noDebug = false;
    double timeoutSeconds = 0;
    QString chart; // each checked to be writable
    QString trace;
    bool events = false; // --events given, to eventsFile
    QString eventsFile;
};

// The command line (arguments() of the application, the program first) into
// *command; false with *error, the message of exit status 2, when it is bad.
bool readCommandLine(const QStringList& commandLine, Command* command, QString* error);

} // namespace zudhost
