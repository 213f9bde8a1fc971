// A host on the device links zudurered alone: the platform libraries that
// zudurered.so.1 needs are found next to it, at link time and at run time.
// Constructing SvcControl resolves the activity to resume and reports
// application-ready through them.
#include <exesvc_svc.h>

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SvcControl control;
    std::printf("bare host: resume mode %s\n", control.isResumeMode() ? "on" : "off");
    return 0;
}
