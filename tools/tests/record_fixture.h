// Records shaped like the desk host's, built in time order for the tests of
// the run model and the chart: each record 0.01 ms after the one before
// unless at() sets the time.
#pragma once

#include "run/hostrecords.h"
#include "run/loglines.h"
#include "run/runmodel.h"
#include "run/stages.h"
#include "run/record.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace zudtest {

using zudhost::Record;
using zudhost::ThreadLabel;

// Builds a record list in time order, as the host appends them.
class Run
{
public:
    // Sets the time of the next record only; those after it go on from there. Nothing checks the
    // order, so a test must not step back if it wants its records in time order.
    Run& at(double t)
    {
        m_t = t;
        return *this;
    }
    // Requests are numbered from 1 in the order of these calls. That number is what started() and
    // finished() take.
    Run& request(const QString& name, SvcControl::ExeStage stage)
    {
        ++m_lastRequest;
        m_stageOf.insert(m_lastRequest, stage);
        m_nameOf.insert(m_lastRequest, name);
        return stageRecord(m_lastRequest, QStringLiteral("requested"), ThreadLabel::Host);
    }
    Run& started(int request) { return stageRecord(request, QStringLiteral("started")); }
    Run& finished(int request) { return stageRecord(request, QStringLiteral("finished")); }
    Run& call(const QString& api, const QVariantList& args, const QVariant& result = QVariant(0),
        ThreadLabel thread = ThreadLabel::Worker)
    {
        Record r = next(Record::Call, thread);
        r.api = api;
        r.args = args;
        r.result = result;
        m_records.append(r);
        return *this;
    }
    Run& service(const QString& name, const QString& state)
    {
        Record r = next(Record::Service, ThreadLabel::Host);
        r.name = name;
        r.state = state;
        m_records.append(r);
        return *this;
    }
    Run& signal(const QString& name, std::optional<SvcControl::ExeStage> stage = std::nullopt)
    {
        Record r = next(Record::Signal, ThreadLabel::Host);
        r.name = name;
        r.stage = stage;
        m_records.append(r);
        return *this;
    }
    // The record's function and line are not set here, so a test that needs the source line has to
    // put it in the text.
    Run& log(QtMsgType level, const QString& text, ThreadLabel thread = ThreadLabel::Worker)
    {
        Record r = next(Record::Log, thread);
        r.level = level;
        r.text = text;
        r.file = QStringLiteral("src/exesvc_svc.cpp");
        r.category = QStringLiteral("default");
        m_records.append(r);
        return *this;
    }
    QList<Record> records() const { return m_records; }

private:
    // Stamps the record, then moves the clock on: after at(5), three records are at 5, 5.01 and
    // 5.02. The caller fills in the rest and appends it.
    Record next(Record::Kind kind, ThreadLabel thread)
    {
        Record r;
        r.kind = kind;
        r.t = m_t;
        r.thread = thread;
        m_t += 0.01;
        return r;
    }
    Run& stageRecord(int request, const QString& phase, ThreadLabel thread = ThreadLabel::Worker)
    {
        Record r = next(Record::Stage, thread);
        // The name and stage come from the request, so a test gives them once. A number never
        // requested raises no error: it yields an empty name and a stage of value 0.
        r.name = m_nameOf.value(request);
        r.stage = m_stageOf.value(request);
        r.phase = phase;
        r.request = request;
        m_records.append(r);
        return *this;
    }

    double m_t = 0;
    int m_lastRequest = 0;
    QHash<int, SvcControl::ExeStage> m_stageOf;
    QHash<int, QString> m_nameOf;
    QList<Record> m_records;
};

// The model of the host's records, or of a device's log lines alone.
template <typename Adapter> zudhost::RunModel modelThrough(const QList<Record>& records)
{
    // The adapter is built on the builder and feeds it, so the builder has to be declared first
    // and thus outlive it. Records go in one by one in list order, and the model is taken after
    // the last.
    zudhost::RunBuilder builder;
    Adapter adapter(builder);
    for (const Record& record : records)
        adapter.add(record);
    return builder.model();
}

inline zudhost::RunModel modelOf(const QList<Record>& records)
{
    // Both this and logModelOf take the same kind of list, so a test can build one run and compare
    // what the two readers make of it.
    return modelThrough<zudhost::HostRecords>(records);
}

inline zudhost::RunModel logModelOf(const QList<Record>& records)
{
    return modelThrough<zudhost::LogLines>(records);
}

// stages::DirectStage, ...: the tools' one stage table.
namespace stages = zudhost::stages;

} // namespace zudtest
