// --boot: which start-up of a log to read back. A number counts as
// journalctl -b does: 1 the first, 2 the second, ...; 0 the last, -1 the one
// before it, ... In a text log it counts start-ups; in the journal's forms,
// which carry boot IDs, it counts the journal's boots (every boot the
// journal holds, as journalctl --list-boots lists them, where the journal's
// index gives them; the boots its entries show, in a JSON or export stream),
// and the last start-up of that boot is read. A journal boot ID (32 hex
// digits) names a boot of the journal's forms. In those forms "BOOT:K" reads
// the K-th start-up of the boot (the host process started again within one
// kernel boot): 1 the first, 0 the last.
#pragma once

#include "devicelog/logsource.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace zudhost {

struct StartUpChoice
{
    bool given = false;
    qint64 number = 0;
    QByteArray id; // set: a boot ID, and number is not used
    int inBoot = 0; // the start-up within the journal's boot, from 1; 0: the last
    bool hasInBoot = false; // given as BOOT:K

    // False for a value that is neither a number nor a boot ID.
    static bool parse(const QString& text, StartUpChoice* choice);
    QString text() const;
};

struct ChosenLog
{
    std::unique_ptr<LogSource> source; // the log, narrowed to the boot chosen
    int keep = 0; // the start-up the reader keeps (DeviceLogReader)
    // After reading: the journal's boot read, as the header names it
    // (empty: none), and why the choice named nothing in the log (empty: it
    // did).
    std::function<QString()> boot;
    std::function<QString()> missing;
};

// Opens the log (openLog) for the choice. False with *error ("--boot ...:
// ..." or the opener's words) when the choice names nothing in it.
bool openChosen(const QString& path, const StartUpChoice& choice, ChosenLog* chosen, QString* error);

} // namespace zudhost
