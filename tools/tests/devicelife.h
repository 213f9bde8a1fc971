// Device lives for the read-back oracle: a random device description and
// what happens to it within one kernel boot (the host process started once
// or several times, one of the runs killed during a stage, the wall clock
// stepped), made from a seed. Each run is a real run of the desk host; its
// --events records are the truth, and its log records, placed on the boot's
// clocks, the device's log. The truth is read from the records here, apart
// from the tools' own run model.
#pragma once

#include <exesvc_svc.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace zudtest {

// What to make of a seed; shrinking takes parts away.
struct LifePlan
{
    quint64 seed = 0;
    QJsonObject description;
    int runs = 1; // host processes within the boot
    int killed = -1; // the run killed during a stage; -1: none
    double killAt = 0.5; // where in that stage, as a share of its time
    qint64 clockStepS = 0; // the wall clock's step (seconds), 0: none
    double clockStepAt = 0.5; // where in the log, as a share of its lines

    QString describe() const; // the plan, one line, and the description
};

LifePlan planFromSeed(quint64 seed);
// The plans one step smaller than this one: a run, an event, a service or
// a module fewer, no kill, no clock step.
QList<LifePlan> smallerPlans(const LifePlan& plan);

// One stage run as it happened.
struct TrueStage
{
    QString name;
    SvcControl::ExeStage stage = SvcControl::ResumeStage;
    double requested = -1, started = -1, finished = -1, ready = -1, launched = -1;
    QStringList seenRunning; // the services its readiness check read as running
};

// One start-up (one host process) as it happened; times in ms from its
// first log line.
struct TrueStartup
{
    QList<TrueStage> stages;
    QMap<QString, QList<double>> startRequests, running, stopped;
    QStringList step1, late; // the services the boot stages wait for
    int criticals = 0;
    bool killed = false;
    bool refused = false; // a hibernation stage refused
    bool complete() const; // the normal stage ready
    bool gaveUp() const; // a boot stage's wait ran out
    bool runningAt(const QString& service, double t) const;
    const TrueStage* stage(const QString& name, int nth = 1) const;
};

struct LifeLine
{
    qint64 monotonicUs = 0; // since the kernel's boot
    qint64 realtimeUs = 0; // the wall clock, stepped where the plan says
    qint64 processUs = 0; // since its process began
    int run = 0;
    int pid = 0;
    QString level; // debug, critical, ...
    QString function;
    int line = 0;
    QString text;
};

struct Life
{
    LifePlan plan;
    QList<TrueStartup> truth; // one per run, in order
    QList<LifeLine> lines; // the boot's log, the sequencer's lines only
    QString error; // the host could not run it
};

// Runs the plan's host processes (at once) in dir.
Life liveLife(const LifePlan& plan, const QString& hostPath, const QString& dir);

} // namespace zudtest
