// Every start-up of every input, as a run model, one at a time: the inputs
// of --stats and --compare. An input is a device's log in any form the log
// opener reads (logsource.h's openLog(): text, the journal's files and
// forms, compressed logs, bundles) holding any number of start-ups, an
// --events record of one simulated run, or a directory: its files ending in
// .log, .txt, .jsonl or a compressed or archive ending are read in name
// order, its subdirectories included, and a directory holding journal files
// is one log. Nothing of one start-up is kept once it has been
// handed on.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace zudhost {

struct RunModel;

struct InputFile
{
    QString path;
    QString name; // as messages and the statistics name it; empty: the path
    bool timedOut = false; // a run of --runs that the host's --timeout ended
};

// One start-up of an input, as its run model and where it was read.
struct InputStartUp
{
    const InputFile* input = nullptr;
    int number = 0; // 1-based within the input; 0: the start-up a log begins inside
    bool fromLog = false; // a device log's: --log FILE --boot N opens it
    QString bootId; // where the log gives one
    int inBoot = 0; // 1-based within its journal boot, where the log gives one
    const RunModel* run = nullptr;
    bool preparing = false; // the records stop inside resume preparation
    double firstLineAt = 0; // the first log line's time
    double resolutionMs = 0; // a log's time resolution (1000: to the second)
    // Where a log's wall clock stepped: the start-up is read up to there
    // (clockStepCut()); empty where it did not.
    QString clockStep;

    // The value of --boot that reads it back: "ID:K" in the journal's
    // forms (the K-th start-up of that boot), else its number; empty for an
    // --events record.
    QString bootArgument() const;
};

// The files the inputs name, directories searched; false with *error for an
// input that does not exist or a directory without a file to read.
bool inputFiles(const QStringList& inputs, QList<InputFile>* files, QString* error);

// Hands each start-up of each file to each, in order. False with *error
// (naming the file, and the line where there is one) for a file it cannot
// read; the start-ups handed on before it stand. *warnings gets what a log's
// source passed over. The lines of a log before its first start-up's first
// line (a start-up it begins inside) are handed on as start-up 0.
bool forEachStartUp(const QList<InputFile>& files, const std::function<void(const InputStartUp&)>& each,
    QStringList* warnings, QString* error);

} // namespace zudhost
