// Where the suites find systemd-journal-remote, which makes their journal
// files: Debian keeps it out of PATH.
#pragma once

#include <QFile>
#include <QStandardPaths>
#include <QString>

inline QString journalRemote()
{
    for (const QString& path : { QStringLiteral("/lib/systemd/systemd-journal-remote"),
             QStringLiteral("/usr/lib/systemd/systemd-journal-remote") }) {
        if (QFile::exists(path))
            return path;
    }
    return QStandardPaths::findExecutable(QStringLiteral("systemd-journal-remote"));
}
