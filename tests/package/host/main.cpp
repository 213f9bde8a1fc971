// A host as a user of the installed package writes it: it links zudurered
// (and, to shape the simulated device, the stand-in platform's simulation
// control), brings the system up with the two boot stages and exits 0 once
// both have reported ready, in request order.
#include <exesvc_svc.h>
#include <platformsim/platformsim.h>
#include <utils/clog>

#include <QCoreApplication>
#include <QList>
#include <QTimer>

#include <cstdio>

static const char* stageName(SvcControl::ExeStage stage)
{
    switch (stage) {
    case SvcControl::DirectStage: return "DirectStage";
    case SvcControl::NormalStage: return "NormalStage";
    default: return "another stage";
    }
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);

    // The simulated device runs one service, which both boot stages wait for.
    platformsim::presetProperty("demo.service", "running");
    qputenv("SDK_STEP1_START", "demo.service");
    qputenv("SDK_LATE_START", "demo.service");

    QList<SvcControl::ExeStage> ready;
    SvcControl control;
    QObject::connect(&control, &SvcControl::stageReady, &app, [&](SvcControl::ExeStage stage) {
        CLOG_AT(QtDebugMsg, "host/main.cpp", __LINE__, Q_FUNC_INFO)
            << "[host] stage ready" << stageName(stage);
        ready << stage;
        if (stage == SvcControl::NormalStage)
            app.quit();
    });
    control.exeStage(SvcControl::DirectStage, false);
    control.exeStage(SvcControl::NormalStage, false);

    // A stage that never reports would otherwise leave the host waiting for ever.
    QTimer::singleShot(60000, &app, [&] {
        std::fprintf(stderr, "consumer host: no stageReady(NormalStage)\n");
        app.exit(2);
    });
    const int status = app.exec();
    if (status != 0)
        return status;

    const QList<SvcControl::ExeStage> expected { SvcControl::DirectStage, SvcControl::NormalStage };
    if (ready != expected) {
        std::fprintf(stderr, "consumer host: %d stageReady, not DirectStage then NormalStage\n",
            int(ready.size()));
        return 1;
    }
    std::printf("consumer host: DirectStage and NormalStage ready\n");
    return 0;
}
