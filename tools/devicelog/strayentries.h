// A journal boot's entries with one of another boot among them (a flipped
// byte in its _BOOT_ID, two journals merged): that entry is read as of the
// boot around it, placed by order (its own times are of another boot), and
// named in a warning, so that it neither begins a start-up nor counts as a
// boot. An entry of a boot not seen before is held until the next entry
// says which it is: its boot goes on (a new boot), or the other one does.
#pragma once

#include "devicelog/logsource.h"

#include <QSet>

#include <memory>

namespace zudhost {

class StrayEntries : public LogSource
{
public:
    explicit StrayEntries(std::unique_ptr<LogSource> source);

    // The source read through, for what only it can do (a journal file's
    // index of boots).
    LogSource* inner() const { return m_source.get(); }

    bool next(LogEntry* entry) override;
    QString name() const override { return m_source->name(); }
    QString error() const override { return m_source->error(); }
    QStringList warnings() const override;
    bool damaged() const override { return m_source->damaged(); }
    qint64 passedOver() const override { return m_source->passedOver(); }
    void stop() override { m_source->stop(); }
    void setNoteHandler(std::function<void(const QString&)> note) override
    {
        m_source->setNoteHandler(std::move(note));
    }
    // A text log's entries carry no boot: none is held ahead at its end.
    bool setIdleHandler(std::function<void()> idle) override
    {
        return m_source->setIdleHandler(std::move(idle));
    }

    // Strays named one by one; the rest are counted.
    static constexpr int kNamed = 10;
    // Boot IDs remembered, to tell a boot seen before from a new one.
    static constexpr int kBootsKept = 4096;

private:
    std::unique_ptr<LogSource> m_source;
    QByteArray m_boot; // of the entries read last
    QSet<QByteArray> m_seen;
    LogEntry m_ahead; // read ahead, handed on next
    bool m_hasAhead = false;
    qint64 m_strays = 0;
    QStringList m_named;
};

} // namespace zudhost
