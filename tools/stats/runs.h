// --runs N: each description run N times by the desk host itself, in
// separate processes, a few at a time (as many as the process may keep
// processors busy, its affinity mask and CPU quota counted; at most N), each
// with --quiet --events into a temporary directory; the records are then
// read as any --events record. The directory goes with the caller's
// QTemporaryDir.
#pragma once

#include "stats/startups.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zudhost {

struct RunOptions
{
    QString host; // the desk host's program
    int runs = 1;
    QStringList extra; // passed to each run: --timeout, --no-debug
    QString directory; // where the records go
    int parallel = 0; // 0: the processors the process may use
};

// One InputFile per run, named "DESCRIPTION run K", a list for each set of
// descriptions; an empty set runs the built-in default device. The sets'
// runs are started in turn, a run of each set's each description, then the
// second of each, and so on (A, B, A, B, ... for --compare), so that what
// changes on the machine meanwhile falls on both sets alike. False with
// *error when a run cannot start or reports bad input (exit status 2, its
// message quoted). A run that timed out (the host's exit status 1) is kept,
// marked timedOut; so is one whose stage gave up (kExitStageGaveUp).
// SIGINT, SIGTERM or SIGHUP stops the runs under way and waits for their
// end: false with *error and *interrupted the exit status the signal gives.
bool runDescriptions(const QList<QStringList>& sets, const RunOptions& options,
    QList<QList<InputFile>>* files, QString* error, int* interrupted);

} // namespace zudhost
