// The start-up summary: what a timeline says about the stages, the modules,
// the services and the recoveries of one run. Times are milliseconds since
// the host started; -1 where something did not happen.
#pragma once

#include "timeline.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zudhost {

struct StageSummary
{
    int request = -1;
    int stage = -1;
    QString name;
    double requestedAt = -1;
    double startedAt = -1; // the worker took the request up
    double finishedAt = -1; // the stage run returned
    double readyAt = -1; // the host received stageReady for it
};

struct TimedName
{
    double at = -1;
    QString name;
    QString detail;
};

struct ServiceSummary
{
    QString name;
    QList<double> startRequests;
    QList<double> running;
    QList<double> stopped;
};

struct RecoverySummary
{
    QString service;
    double stoppedAt = -1; // the simulated stop, when there was one
    double beganAt = -1; // the worker asked which modules depend on it
    QStringList disabled;
    double restartAt = -1;
    double runningAt = -1;
    QStringList enabled;
    double endedAt = -1;
    bool open() const { return endedAt < 0; }
};

struct Summary
{
    QList<StageSummary> stages; // in request order
    QList<TimedName> modules; // loadModule calls: name is the load name
    QList<TimedName> launches; // launchActivity calls
    QList<TimedName> plugins; // loadPlugins calls: name is the directory
    QList<ServiceSummary> services; // in order of first appearance
    QList<RecoverySummary> recoveries;

    const StageSummary* runningStage() const; // started and not finished
    const RecoverySummary* openRecovery() const;
};

Summary summarize(const QList<Record>& records);
QString formatSummary(const Summary& summary);
QString formatMs(double ms);

} // namespace zudhost
