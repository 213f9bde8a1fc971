// --rows: one row per start-up, for a data engine to load. CSV (a header of
// column names, then one line per start-up) or JSON Lines (one object per
// start-up, what is unknown left out). The columns:
//
//   set                      A or B with --compare; none with --stats
//   source                   the log or events file (or "FILE run N" of --runs)
//   startup                  the start-up's number in it, from 1 (--log FILE --boot N)
//   boot_id                  the log's boot ID, where it gives one
//   boot                     the value of --boot that reads it back (ID:K in the journal's forms)
//   status                   complete, timed_out, gave_up, cut or refused (the
//                            first that applies)
//   timed_out, gave_up, cut, refused    1 or 0
//   why                      what timed out, gave up, where it was cut, what was refused
//   critical_lines           how many critical lines the start-up wrote
//   critical_line_numbers    their source lines, blank-separated, in order
//   expected_critical_lines  of them, those expected (482 on a resume boot)
//   resolution_ms            1000 where the log's times are to the second (journalctl
//                            -o short): its figures are then whole seconds, good to a
//                            second; absent (an empty CSV column, or none) otherwise
//   startup_ms               first line to the normal stage's ready
//   <Stage>_request_to_start_ms, <Stage>_start_to_ready_ms    boot stages
//   <Stage>_request_to_launch_ms                              early stages
//   service_<name>_ms        the service's first start request to running
//   restart_<name>_ms        its first restart (a start request after it
//                            stopped) to running
//   <Stage>_held_by          the service that held the boot stage; of one that
//                            gave up, those it still waited for (";" between)
//
// <Stage> is the stage's label with '_' for other characters (DirectStage,
// DirectStage_2 for the second run of it); times are milliseconds with three
// decimals in both forms, empty (CSV) or absent (JSON) where the records
// do not tell.
// CSV needs every column before the first row: the rows are kept in a
// temporary file as JSON until the last, then written out. The file appears
// only when finish() succeeds; until then one written before stays as it was.
#pragma once

#include "stats/figures.h"

#include <QSaveFile>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace zudhost {

class RowWriter
{
public:
    // fileName ends in .csv or .jsonl; false with *error otherwise or when
    // it cannot be written.
    bool open(const QString& fileName, QString* error);
    void add(const QString& set, const QString& source, int number, const QString& bootId,
        const QString& boot,
        const StartupFigures& figures);
    bool finish(QString* error);

private:
    bool writeLine(QIODevice& device, const QByteArray& line);

    QString m_fileName;
    bool m_csv = false;
    QSaveFile m_out;
    std::unique_ptr<QTemporaryFile> m_pending; // CSV: the rows as JSON until finish()
    bool m_resolutionColumn = false; // a row to the second: the CSV has its column
    QStringList m_figureColumns;
    QList<int> m_figureKinds;
    QStringList m_heldColumns;
    bool m_failed = false;
};

} // namespace zudhost
