// Bundles, read through libarchive as they stream: a tar (a compressed one
// reaches here through its decompressor), zip, 7z or cpio archive, every
// regular member read in turn (a compressed member or an archive inside one
// as well). No member is unpacked to disk or held
// whole: its data reaches the line reader in blocks.
//
// Each member is a log of its own, named "bundle:member": its entries carry
// their own positions, and the first of each member after the first has
// LogEntry::newLog set. What a member holds is recognised by its content
// (openLogStream); binary members are passed over.
#pragma once

#include "devicelog/logsource.h"

#include <QStringList>

#include <memory>

class QIODevice;

namespace zudhost {

class ArchiveSource : public LogSource
{
public:
    // depth: how many archives this one is inside.
    ArchiveSource(QIODevice* device, const QString& name, int depth = 0);
    ~ArchiveSource() override;

    // Whether a stream that begins with these bytes is one libarchive reads
    // here: a compressed stream's or an archive's magic number.
    static bool recognises(const QByteArray& head);

    // Warnings of its members named, the rest counted.
    static constexpr int kWarningsNamed = 100;

    bool next(LogEntry* entry) override;
    QString name() const override;
    QString error() const override { return m_error; }
    QStringList warnings() const override;
    bool damaged() const override;
    qint64 passedOver() const override;

private:
    struct Archive;
    bool nextMember();
    void endMember();
    void warnOf(const QString& warning);

    std::unique_ptr<Archive> m_archive;
    QString m_name;
    int m_depth;
    bool m_opened = false;
    bool m_ended = false;
    int m_members = 0; // members read
    qint64 m_passed = 0; // by the members read
    bool m_newLog = false;
    bool m_memberDamaged = false; // the last member's data ended early
    QString m_error;
    QStringList m_warnings;
    bool m_damaged = false; // by the members read, or the archive itself
    qint64 m_notNamed = 0; // warnings past kWarningsNamed
};

} // namespace zudhost
