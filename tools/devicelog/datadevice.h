// A stream of a log's data that may end before its end: a decompressed
// stream, an archive's member. What reads it asks failure() at the end, for
// the warning that names what is lost.
#pragma once

#include <QIODevice>
#include <QString>

namespace zudhost {

class DataDevice : public QIODevice
{
public:
    bool isSequential() const override { return true; }
    // Why the data ended before the stream's end, or is not what was
    // written; empty: it did not.
    QString failure() const { return m_failure; }

protected:
    void setFailure(const QString& why) { m_failure = why; }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QString m_failure;
};

} // namespace zudhost
