// One ordered record of everything the sequencer does: every message handed
// to Qt's message output and every call into the stand-in platform.
#pragma once

#include <platformsim/platformsim.h>

#include <QList>
#include <mutex>
#include <QString>
#include <QStringList>

namespace testsupport {

struct Message
{
    QtMsgType type = QtDebugMsg;
    QString file;
    int line = 0;
    QString function;
    QString category;
    QString text;
    Qt::HANDLE thread = nullptr;
};

struct Entry
{
    enum Kind { Log, Call } kind = Log;
    quint64 seq = 0;
    Message message; // kind == Log
    platformsim::Call call; // kind == Call
};

class Journal
{
public:
    enum Filter {
        Logs = 0x1,
        Calls = 0x2, // every call but the two below
        Fetches = 0x4, // <Manager>::self, GetInstance, ReleaseInstance
        PropertyReads = 0x8, // property_get
        Everything = 0xf,
    };

    // Resets the stand-in platform, installs the message handler and starts
    // recording; only one Journal records at a time.
    Journal();
    ~Journal();

    void clear();
    QList<Entry> entries(int filter = Everything) const;

    // "D <text>", "C <text>", "W <text>", "I <text>" for messages and
    // "api(arg, arg)" for calls, strings quoted.
    QStringList lines(int filter = Logs | Calls) const;
    QStringList texts() const; // message texts only
    QList<Message> messages() const;
    QList<platformsim::Call> calls(const QString& api = QString()) const;
    int count(const QString& api) const;

    static QString format(const Entry& entry);
    static QString formatValue(const QVariant& value);

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    void add(const Entry& entry);

    mutable std::mutex m_mutex;
    QList<Entry> m_entries;
    int m_observer = 0;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
