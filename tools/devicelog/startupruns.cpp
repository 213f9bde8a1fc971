#include "devicelog/startupruns.h"

#include <memory>

namespace zudhost {

StartUpRun::StartUpRun(const StartUp& startUp)
{
    for (const Record& record : startUp.records)
        add(record);
}

void buildStartUpRuns(DeviceLogReader* reader,
    std::function<void(int number, const StartUp& startUp, const StartUpRun& run)> onEnd)
{
    auto building = std::make_shared<std::unique_ptr<StartUpRun>>();
    reader->onBegin = [building](int, const StartUp&) {
        *building = std::make_unique<StartUpRun>();
    };
    reader->onRecord
        = [building](int, const StartUp&, const Record& record) { (*building)->add(record); };
    reader->onEnd = [building, onEnd = std::move(onEnd)](int number, const StartUp& startUp) {
        onEnd(number, startUp, **building);
    };
}

} // namespace zudhost
