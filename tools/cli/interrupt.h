// SIGINT, SIGTERM and SIGHUP (the terminal went away) as a Qt signal: the
// handler only writes the signal's number into a pipe, and a socket notifier
// reads it in the event loop, so nothing but write() runs in the handler.
// Each handler runs once; the same signal again has its default effect.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace zudhost {

class Interrupts : public QObject
{
    Q_OBJECT
public:
    explicit Interrupts(QObject* parent = nullptr);
    ~Interrupts() override; // restores the default actions

signals:
    void received(int signal); // SIGINT, SIGTERM or SIGHUP

private:
    QSocketNotifier* m_notifier = nullptr;
};

// The exit status of a process ended by this signal's default action.
int exitCodeForSignal(int signal);
QString signalName(int signal);

} // namespace zudhost
