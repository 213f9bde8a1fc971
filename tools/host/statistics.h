// zudurered-host --stats, --runs and --compare: the statistics over many
// start-ups, an A/B comparison with a verdict, their distribution chart and
// the rows for a data engine.
#pragma once

#include "stats/abgate.h"

#include <QString>
#include <QStringList>

class QTextStream;

namespace zudhost {

struct StatsOptions
{
    QStringList stats; // --stats inputs (descriptions with --runs)
    QStringList compare; // --compare: set A
    QStringList with; // --with: set B
    bool comparing = false;
    int runs = 0; // 0: the inputs are logs and records
    QStringList runArguments; // for each run: --timeout, --no-debug
    QString host; // this program, for --runs
    GateOptions gate; // --threshold, --max-failures, --allow-missing
    QString rows; // .csv or .jsonl, or empty
    QString chart; // .svg or .png, or empty
};

// Exit status: 0 done (with --compare: B passes the gate), 1 with --compare
// B fails it (stats/abgate.h: fails more often, a boot stage, an early stage or the
// whole start-up slower, or one of them missing), 2 input it
// cannot read, no start-up in a set, or a --rows file it cannot open,
// kExitUnwritten a --rows or --chart file it could not write in full (each
// with a message on stderr; the statistics are still printed).
int runStats(const StatsOptions& options, QTextStream& out);

} // namespace zudhost
