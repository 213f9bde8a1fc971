// Whether this machine runs a Qt event loop at all: an application and a
// worker thread, each with its own loop, one queued call there and one back.
// It uses nothing of zudurered, so that under an emulator a failure here is
// told from a failure of the library.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QThread worker;
    QObject inWorker;
    inWorker.moveToThread(&worker);
    worker.start();
    QMetaObject::invokeMethod(&inWorker, [&app] {
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    const int code = app.exec();
    worker.quit();
    worker.wait();
    return code;
}
