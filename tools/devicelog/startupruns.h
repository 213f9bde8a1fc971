// Where a start-up read from a log becomes a run model, for every mode that
// reads a log (--log, --log --follow, --stats): its records go through the
// adapter of log lines (run/loglines.h) into a run model as they are placed.
#pragma once

#include "devicelog/devicelog.h"
#include "run/loglines.h"
#include "run/runmodel.h"

#include <functional>

namespace zudhost {

// One start-up's run model, built from its records as they come.
class StartUpRun
{
public:
    StartUpRun() = default;
    // A start-up the reader kept whole.
    explicit StartUpRun(const StartUp& startUp);
    StartUpRun(const StartUpRun&) = delete;
    StartUpRun& operator=(const StartUpRun&) = delete;

    void add(const Record& record) { m_lines.add(record); }
    void setResolution(double ms) { m_lines.setResolution(ms); }
    // The model so far (RunBuilder::building()) and the whole model.
    const RunModel& building() const { return m_builder.building(); }
    RunModel model() const { return m_builder.model(); }
    // Whether the records end inside resume preparation.
    bool preparing() const { return m_builder.preparing(); }

private:
    RunBuilder m_builder;
    LogLines m_lines { m_builder };
};

// Builds each start-up the reader reads into a run model as its records are
// placed, so the reader need keep none of them (DeviceLogReader's keep -1),
// and hands it over at the start-up's end. Takes the reader's onBegin,
// onRecord and onEnd.
void buildStartUpRuns(DeviceLogReader* reader,
    std::function<void(int number, const StartUp& startUp, const StartUpRun& run)> onEnd);

} // namespace zudhost
