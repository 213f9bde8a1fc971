// zudurered-host --log: a start-up read back from a device's log, printed as
// the same summary a simulated run gets, and drawn and traced as one.
#pragma once

#include "devicelog/startupchoice.h"

#include <QString>

class QTextStream;

namespace zudhost {

struct ReadBackOptions
{
    QString log; // the device's log
    StartUpChoice startUp; // not given: the last start-up in the log
    QString chart; // .svg or .png, or empty
    QString trace; // .json, or empty
    bool quiet = false; // the summary only
    bool fromStart = false; // --follow on a file: from its start, not its end
};

// Exit status: 0 a complete start-up, 1 a truncated one or one with lines
// cut or of no known shape (summarized, with a warning naming each), 2 input
// it cannot read, kExitUnwritten a chart or trace it cannot write (each with
// a message on stderr), kExitStageGaveUp (in place of 0 and 1) a start-up in
// which a boot stage gave up or a hibernation stage was refused or failed.
int readBack(const ReadBackOptions& options, QTextStream& out);

} // namespace zudhost
