// The desk host's records (record.h) told to a RunBuilder as facts: its
// stage marks, the signals it received, its simulated service states and
// the calls into the stand-in platform, and the log lines beside them
// through LogLines. Once the records mark the stages, the lines that tell
// the same as the marks, calls and service states are left to them, so
// that nothing is counted twice.
#pragma once

#include "run/loglines.h"

namespace zudhost {

class RunBuilder;
struct Record;

class HostRecords
{
public:
    explicit HostRecords(RunBuilder& builder) : m_builder(builder), m_lines(builder) { }

    void add(const Record& record);

private:
    void addStage(const Record& r);
    void addSignal(const Record& r);
    void addService(const Record& r);
    void addCall(const Record& r);

    RunBuilder& m_builder;
    LogLines m_lines;
};

} // namespace zudhost
