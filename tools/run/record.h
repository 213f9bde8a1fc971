// The records of one run of the desk host: every log line, every call into
// the stand-in platform, every signal the host received, every simulated
// service state change and every stage request, start and end, in the order
// they happened. Each goes to the --events file and into the run model as it
// comes; none is kept.
#pragma once

#include <exesvc_svc.h>

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace zudhost {

enum class ThreadLabel { Host, Worker, Other };
QString threadLabelName(ThreadLabel thread);

struct Record
{
    enum Kind { Log, Call, Signal, Service, Stage };

    double t = 0; // milliseconds since the host started
    ThreadLabel thread = ThreadLabel::Other;
    Kind kind = Log;

    // Log
    QtMsgType level = QtDebugMsg;
    QString text;
    QString file;
    int line = 0;
    QString function;
    QString category;
    qint64 logLine = 0; // a line read from a device's log: its 1-based number there

    // Call
    QString api;
    QVariantList args;
    QVariant result; // invalid: the operation returns nothing

    // Signal: name "stageReady", "stopped" or "finished"; the stage of
    // stageReady. Service: name and state. Stage: name (the stage's name),
    // stage and phase "requested", "started" or "finished", and the
    // request's number.
    QString name;
    std::optional<SvcControl::ExeStage> stage;
    QString state;
    QString phase;
    int request = -1;
};

QString levelName(QtMsgType type); // "debug", "critical", "warning", "info", "fatal"

// One JSON object per record, as the --events file holds it.
QJsonObject toJson(const Record& record);
// The record toJson() wrote; false for an object that is not one (no known
// "kind", no time, a stage mark without its stage).
bool fromJson(const QJsonObject& object, Record* record);

} // namespace zudhost
