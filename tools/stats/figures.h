// What one start-up contributes to the statistics: its timings, each a named
// figure in milliseconds, what held each boot stage, its critical lines, and
// whether it gave up, was cut short or was refused. Made from a run model and
// then the model is dropped: the statistics and the rows keep only this.
#pragma once

#include <QList>
#include <QString>

namespace zudhost {

struct RunModel;

struct Figure
{
    // In the order the statistics list them.
    enum Kind { Whole, Stage, Early, Service };
    Kind kind = Whole;
    QString key; // the row column: "DirectStage_start_to_ready_ms"
    QString label; // "DirectStage start to ready"
    double ms = 0;
};

struct StartupFigures
{
    QList<Figure> figures; // every timing the records give
    // The records' time resolution: 1000 for a log to the second, whose
    // figures are whole seconds and good to a second.
    double resolutionMs = 0;
    struct Held
    {
        QString stage; // the stage's label, "DirectStage", "DirectStage #2"
        // The awaited service seen running last; of a stage that gave up,
        // the services it still waited for (";" between, as the stage's
        // variable lists them); empty: none
        QString service;
    };
    QList<Held> held; // boot stages that became ready
    struct Critical
    {
        int line = -1; // -1: a critical line without a source line
        bool expected = false;
    };
    QList<Critical> criticals;
    // Why the start-up is not in the timings; empty when it is.
    QString gaveUp; // "DirectStage gave up waiting at 10012 ms, still waiting for "ghost""
    QString cut; // "it ends while DirectStage runs"
    QString refused; // "HibernateStage refused (line 614)"
    QString timedOut; // a run of --runs that the host's --timeout ended
    // The log begins inside it: cut, but no failure of the start-up.
    bool begunInside = false;

    bool complete() const
    {
        return gaveUp.isEmpty() && cut.isEmpty() && refused.isEmpty() && timedOut.isEmpty();
    }
    // complete, timed_out, gave_up, cut or refused: the first that applies.
    QString status() const;
};

// A label as a column name: letters, digits and '_' for the others, one at
// a time ("DirectStage #2" -> "DirectStage_2").
QString columnName(const QString& label);

// The figures of one start-up. preparing: the records stop inside resume
// preparation; firstLineAt: the time of the first log line, where the whole
// start-up begins (0 for a device log, whose times count from it).
StartupFigures startupFigures(const RunModel& run, bool preparing, double firstLineAt);

} // namespace zudhost
