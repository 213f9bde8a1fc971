/*
 * Feeds start-ups' records into run models, either from a start-up already kept whole or live
 * through the reader's three handlers. The handlers share one map of unfinished runs, which lives
 * as long as they do; the resolution is set before the first record is added.
 */
#include "devicelog/startupruns.h"

#include <map>
#include <memory>

namespace zudhost {

StartUpRun::StartUpRun(const StartUp& startUp)
{
    setResolution(startUp.precisionMs);
    for (const Record& record : startUp.records)
        add(record);
}

void buildStartUpRuns(DeviceLogReader* reader,
    std::function<void(int number, const StartUp& startUp, const StartUpRun& run)> onEnd)
{
    // By number: a start-up set aside while another boot's entries come
    // between its own goes on later (DeviceLogReader).
    auto building = std::make_shared<std::map<int, std::unique_ptr<StartUpRun>>>();
    reader->onBegin = [building](int number, const StartUp& startUp) {
        (*building)[number] = std::make_unique<StartUpRun>();
        building->at(number)->setResolution(startUp.precisionMs);
    };
    reader->onRecord = [building](int number, const StartUp&, const Record& record) {
        building->at(number)->add(record);
    };
    reader->onEnd = [building, onEnd = std::move(onEnd)](int number, const StartUp& startUp) {
        // Taken out of the map before the callback, so a finished run holds no memory afterwards;
        // the callback's reference is valid only during the call.
        const std::unique_ptr<StartUpRun> run = std::move(building->at(number));
        building->erase(number);
        onEnd(number, startUp, *run);
    };
}

} // namespace zudhost
