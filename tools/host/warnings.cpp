/*
 * Collects what would stall a start-up or hide a record, as plain lines, and prints such lines
 * together on stderr. The wait variables of the two boot stages come first, and the names gathered
 * there are reused when listed services that nothing brings up are reported, so those two passes
 * must keep their order. Stop events for unlisted services and repeated names follow. A preset
 * property can silence a wait finding or a never-runs finding.
 */
#include "host/warnings.h"

#include "cli/message.h"
#include "run/summary.h"

#include <boot_wait_p.h>

#include <QSet>

#include <cstdio>

namespace zudhost {

namespace {

// "services: "x" is listed twice ..." for every name after its first record.
template <typename List> void duplicates(const List& list, const char* key, QStringList* out)
{
    QSet<QString> seen;
    seen.reserve(list.size());
    for (int i = 0; i < list.size(); ++i) {
        const QString& name = list.at(i).name;
        const int before = seen.size();
        seen.insert(name); // one lookup a record: a large device lists 100,000 modules
        // A set that did not grow already held the name: for a, b, a the sizes run 1, 2, 2, so
        // index 2 is reported. Each further copy gets its own line.
        if (seen.size() == before)
            out->append(QStringLiteral("%1[%2]: %3 is listed again; the first record of the "
                                       "name counts and this one is ignored")
                            .arg(QLatin1String(key))
                            .arg(i)
                            .arg(quoted(name)));
    }
}

// The property key is the bare service name, and the first match decides even if a later property
// repeats the key. Callers pass an empty name to ask about the service that an empty wait entry
// stands for.
bool presetRunning(const Description& d, const QString& name)
{
    for (const auto& property : d.properties) {
        if (property.first == name)
            return property.second == QLatin1String("running");
    }
    return false;
}

} // namespace

QStringList deviceWarnings(const Description& d)
{
    QStringList out;
    QSet<QString> listed;
    for (const ServiceDescription& s : d.services)
        listed.insert(s.name);
    QSet<QString> awaited;

    for (const SvcControl::ExeStage bootStage : { stages::DirectStage, stages::NormalStage }) {
        const QLatin1String stage(stages::name(bootStage));
        const QString variable = QLatin1String(stages::waitVariable(bootStage));
        QString value;
        if (!d.environmentValue(variable, &value))
            value = qEnvironmentVariable(stages::waitVariable(bootStage));
        // Handled apart because splitting an empty string with KeepEmptyParts still gives one
        // empty name, which would be reported below in the wrong words.
        if (value.isEmpty()) {
            if (!presetRunning(d, QString()))
                out.append(QStringLiteral("%1 is unset or empty: %2 waits for a service with an "
                                          "empty name, about %3 s")
                               .arg(variable, stage)
                               .arg(bootwait::kAboutSeconds));
            continue;
        }
        // Empty parts are kept so that "a;;b" or a trailing ";" shows up. The flag then gives one
        // line a variable, however many empty names it holds.
        const QStringList names = value.split(QLatin1Char(';'), Qt::KeepEmptyParts);
        bool empty = false;
        for (const QString& name : names) {
            if (name.isEmpty()) {
                empty = true;
                continue;
            }
            // Noted before the check against the listed services, because the never-runs pass
            // below looks up listed names here.
            awaited.insert(name);
            if (!listed.contains(name) && !presetRunning(d, name))
                out.append(QStringLiteral("%1 names %2, which is not among services: %3 waits "
                                          "for it, about %4 s")
                               .arg(variable, quoted(name), stage)
                               .arg(bootwait::kAboutSeconds));
        }
        if (empty && !presetRunning(d, QString()))
            out.append(QStringLiteral("%1 %2 holds an empty name: %3 waits for it, about %4 s")
                           .arg(variable, quoted(value), stage)
                           .arg(bootwait::kAboutSeconds));
    }

    // A listed service that nothing brings up.
    QSet<QString> requested;
    for (const ModuleDescription& m : d.modules) {
        for (const QString& name : m.dependServices)
            requested.insert(name);
    }
    QSet<QString> checked;
    for (const ServiceDescription& s : d.services) {
        // Only the first record of a name is judged, in line with duplicates(): a later copy with
        // a running time does not silence the finding.
        if (checked.contains(s.name))
            continue;
        checked.insert(s.name);
        // Zero is a valid running time, only a negative one means none. needRestart counts only
        // when hasNeedRestart is set as well.
        if (s.runningAtMs >= 0 || requested.contains(s.name) || (s.hasNeedRestart && s.needRestart)
            || presetRunning(d, s.name))
            continue;
        out.append(QStringLiteral("service %1 never runs: it has no runningAtMs, no module asks "
                                  "for it to start and it is not restarted%2")
                       .arg(quoted(s.name),
                           awaited.contains(s.name) ? QStringLiteral(", yet a stage waits for it")
                                                    : QString()));
    }

    for (int i = 0; i < d.events.size(); ++i) {
        const TimedEvent& e = d.events.at(i);
        if (e.kind == TimedEvent::Stop && !listed.contains(e.service))
            out.append(QStringLiteral("events[%1]: stop of %2, which is not among services")
                           .arg(i)
                           .arg(quoted(e.service)));
    }

    duplicates(d.activities, "activities", &out);
    duplicates(d.modules, "modules", &out);
    duplicates(d.services, "services", &out);
    return out;
}

void printWarnings(const QStringList& warnings)
{
    // Standard error is unbuffered: one write for them all, not one per
    // warning (a large device has tens of thousands).
    QByteArray text;
    for (const QString& warning : counted(warnings))
        text += messageLine("warning: ", warning);
    std::fflush(stdout); // after what came before them, as printMessage()
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

} // namespace zudhost
