// A real data race in instrumented code, on the sequencer's own threads: the
// worker thread writes a plain bool when the direct stage reports ready, and
// the host thread reads it with nothing ordering the two. Run under
// ThreadSanitizer with ignore_noninstrumented_modules=1, this must be reported
// (scripts/sanitizers.sh expects the report); a run that passes means the
// sanitizer set-up hides races in the project's code.
#include "exesvc_svc_p.h"

#include <platformsim/platformsim.h>

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

namespace {
bool g_ready = false; // deliberately neither atomic nor guarded
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qputenv("SDK_STEP1_START", "planted.svc");
    platformsim::presetProperty(QStringLiteral("planted.svc"), QStringLiteral("running"));

    SvcControl control;
    // Direct connection: the lambda runs in the worker thread.
    QObject::connect(
        SvcControlPrivate::worker(control), &ExeSvcControl::stageReady,
        SvcControlPrivate::worker(control), [](SvcControl::ExeStage) { g_ready = true; },
        Qt::DirectConnection);
    control.exeStage(SvcControl::DirectStage, false);

    int polls = 0;
    while (!g_ready && polls < 2000000) { // the racy read
        QThread::yieldCurrentThread();
        ++polls;
    }
    control.stop(true);
    std::printf("planted race: ready=%d after %d polls; no report means the race was missed\n",
        g_ready ? 1 : 0, polls);
    return 0;
}
