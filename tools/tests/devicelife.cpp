/*
 * Makes a random device and its life from a seed, has the desk host live it, and turns the host's
 * records into both a log to read back and the truth to hold that reading against. planFromSeed
 * draws the plan, liveLife runs it, and smallerPlans gives the variants for shrinking it. In
 * liveLife the hosts run side by side, but their records are worked through in run order, since a
 * run's place on the boot's clock depends on the end of the one before. One record list, already
 * cut at a kill, feeds both truthOf and the log lines, so the two agree on where a run ends.
 */
#include "devicelife.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <random>

namespace zudtest {

namespace {

const QStringList kServicePool = { "audio", "vehicle", "media", "radio", "camera", "storage",
    "tts", "location" };
const QStringList kModulePool = { "gauges", "theme", "player", "mapView", "voice", "chime",
    "cameraView" };

// The plan's one source of chance. Each call moves the engine on, so adding, removing or
// reordering a draw changes what the draws after it give, and with them the plan an old seed
// stands for.
class Dice
{
public:
    explicit Dice(quint64 seed)
        : m_engine(seed)
    {
    }
    int between(int low, int high) // inclusive
    {
        // The distribution is made anew for each call, so no state but the engine's carries over.
        // low must not be above high.
        return std::uniform_int_distribution<int>(low, high)(m_engine);
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_engine) < p; }
    // Stays off 0 and 1, so a kill or a clock step does not fall at the very edge of its range.
    double share() { return std::uniform_real_distribution<double>(0.05, 0.95)(m_engine); }
    // The list must not be empty: between(0, -1) is no valid range.
    template <typename T> T pick(const QList<T>& list) { return list.at(between(0, list.size() - 1)); }
    // Draws once for each item and keeps their order. The result may be empty, so a caller that
    // needs at least one name adds it itself.
    QStringList some(const QStringList& from, double p)
    {
        QStringList out;
        for (const QString& s : from) {
            if (chance(p))
                out.append(s);
        }
        return out;
    }

private:
    std::mt19937_64 m_engine;
};

QJsonArray array(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

QStringList strings(const QJsonValue& v)
{
    QStringList out;
    for (const QJsonValue& s : v.toArray())
        out.append(s.toString());
    return out;
}

// The name out of the list under key of each record of the description's
// array that has one.
void dropName(QJsonObject* description, const char* records, const char* key, const QString& name)
{
    // toArray() and toObject() give copies, so a changed record has to be put back into the list,
    // and the list into the description. A list that loses its last name stays as an empty array.
    QJsonArray list = description->value(QLatin1String(records)).toArray();
    for (int j = 0; j < list.size(); ++j) {
        QJsonObject o = list.at(j).toObject();
        if (!o.contains(QLatin1String(key)))
            continue;
        QStringList names = strings(o.value(QLatin1String(key)));
        names.removeAll(name);
        o.insert(QLatin1String(key), array(names));
        list.replace(j, o);
    }
    // Without this test a description that lacks the array would gain an empty one.
    if (description->contains(QLatin1String(records)))
        description->insert(QLatin1String(records), list);
}

// Draws two to five services and as many modules, then links them by name. Links are drawn from
// the chosen names, apart from the ghost modules, so the other names always have a record of their
// own.
QJsonObject makeDescription(Dice& dice)
{
    QStringList services = kServicePool;
    // The shuffle has an engine of its own, seeded by a single draw, so the number of draws it
    // needs does not disturb the dice.
    std::shuffle(services.begin(), services.end(), std::mt19937_64(dice.between(0, 1 << 30)));
    services = services.mid(0, dice.between(2, 5));
    QStringList modules = kModulePool;
    std::shuffle(modules.begin(), modules.end(), std::mt19937_64(dice.between(0, 1 << 30)));
    modules = modules.mid(0, dice.between(2, 5));

    QJsonArray moduleArray;
    for (const QString& m : modules) {
        QJsonObject o { { "name", m }, { "loadName", "lib" + m.toLower() + ".so" } };
        QStringList depends = dice.some(modules, 0.25); // itself or back: a cycle
        // With its own name out, a cycle takes two modules or more.
        depends.removeAll(m);
        if (dice.chance(0.15))
            depends.append("ghost" + m); // a missing module
        if (!depends.isEmpty())
            o.insert("dependModules", array(depends));
        const QStringList needs = dice.some(services, 0.3);
        if (!needs.isEmpty())
            o.insert("dependServices", array(needs));
        moduleArray.append(o);
    }
    QJsonArray serviceArray;
    for (const QString& s : services) {
        QJsonObject o { { "name", s } };
        // Of 100 values, 0 to 49 give a delay after the start request, 50 to 91 a fixed running
        // time, 92 to 95 both, and 96 to 99 neither.
        const int kind = dice.between(0, 99);
        if (kind < 50)
            o.insert("startDelayMs", dice.between(0, 250));
        else if (kind < 92)
            o.insert("runningAtMs", dice.between(0, 600));
        else if (kind < 96) {
            o.insert("startDelayMs", dice.between(0, 250));
            o.insert("runningAtMs", dice.between(0, 600));
        } // else: runs only when asked to start, at once
        if (dice.chance(0.4)) {
            const QStringList dependents = dice.some(modules, 0.4);
            o.insert("dependentModules", array(dependents));
        }
        // Three cases come out of this: the key missing, true, or false but present.
        if (dice.chance(0.3))
            o.insert("needRestart", dice.chance(0.7));
        serviceArray.append(o);
    }
    // One or two services from the front of the shuffled list. The late ones are drawn from the
    // whole list, so a service may be waited for by both boot stages.
    const QStringList step1 = services.mid(0, dice.between(1, std::min(2, int(services.size()))));
    QStringList late = dice.some(services, 0.4);
    if (late.isEmpty())
        late.append(services.last());

    QJsonArray activities;
    QStringList mainModules = dice.some(modules, 0.5);
    if (mainModules.isEmpty())
        mainModules.append(modules.first());
    activities.append(QJsonObject {
        { "name", "main" }, { "launchName", "com.device.main" }, { "dependModules", array(mainModules) } });
    QJsonObject d { { "resumeActivity", "main" },
        { "environment",
            QJsonObject { { "SDK_STEP1_START", step1.join(';') }, { "SDK_LATE_START", late.join(';') } } },
        { "modules", moduleArray }, { "services", serviceArray } };
    if (dice.chance(0.3)) {
        activities.append(QJsonObject { { "name", "rear" }, { "launchName", "com.device.rear" },
            { "dependModules", array({ dice.pick(modules) }) } });
        d.insert("highPriorityActivity", "rear");
    }
    d.insert("activities", activities);

    QJsonArray events;
    const int stops = dice.between(0, 3);
    for (int i = 0; i < stops; ++i) {
        const QString s = dice.pick(services);
        // Half the stops fall early, at 20 to 700 ms, and half late, at 900 to 1600 ms. Events are
        // appended as drawn, not sorted by time.
        const int at = dice.chance(0.5) ? dice.between(20, 700) : dice.between(900, 1600);
        events.append(QJsonObject { { "atMs", at }, { "stop", s } });
        if (dice.chance(0.25)) // several stops in a row
            events.append(QJsonObject { { "atMs", at + dice.between(10, 150) }, { "stop", s } });
    }
    if (dice.chance(0.15)) {
        const int at = dice.between(1000, 1500);
        events.append(QJsonObject { { "atMs", at }, { "stage", "HibernateStage" } });
        events.append(QJsonObject { { "atMs", at + dice.between(100, 400) }, { "stage", "HibernateResumeStage" } });
        // The resume comes at most 400 ms after the first hibernation, so a second one at 600 ms
        // always follows it.
        if (dice.chance(0.3))
            events.append(QJsonObject { { "atMs", at + 600 }, { "stage", "HibernateStage" } });
    }
    if (!events.isEmpty())
        d.insert("events", events);
    return d;
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The records of one run, up to the kill.
struct RunRecords
{
    QList<QJsonObject> records;
};

QList<QJsonObject> readRecords(const QString& fileName)
{
    QList<QJsonObject> out;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.trimmed().isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
}

// Where a kill at that share of a boot stage's time falls (the host's ms):
// inside the longer of the two, away from its ends, so that the log's last
// line is one of the stage's (a kill between two stages leaves a log that
// cannot tell it from an end); -1 when neither is long enough.
double killTime(const QList<QJsonObject>& records, double share)
{
    // Holds the first start and the first finish of each boot stage; a later run of the same stage
    // does not move them.
    QMap<QString, QPair<double, double>> span;
    for (const QJsonObject& r : records) {
        if (r.value("kind") != "stage")
            continue;
        const QString name = r.value("name").toString();
        if (name != "DirectStage" && name != "NormalStage")
            continue;
        if (!span.contains(name))
            span.insert(name, { -1, -1 });
        const double t = r.value("t").toDouble();
        if (r.value("phase") == "started" && span[name].first < 0)
            span[name].first = t;
        if (r.value("phase") == "finished" && span[name].second < 0)
            span[name].second = t;
    }
    double from = -1, to = -1;
    for (const auto& s : span) {
        // Stages that never started or never finished drop out here. As from and to begin equal,
        // the first stage with any length is taken, and the second only if it is longer.
        if (s.first >= 0 && s.second > s.first && s.second - s.first > to - from) {
            from = s.first;
            to = s.second;
        }
    }
    constexpr double kMarginMs = 5;
    // The stage must last 20 ms, which leaves at least 10 ms between the margins.
    if (from < 0 || to - from < 4 * kMarginMs)
        return -1;
    // For a stage from 100 to 300 ms and a share of 0.5 this is 100 + 5 + 0.5 * 190 = 200 ms.
    return from + kMarginMs + share * (to - from - 2 * kMarginMs);
}

// Reads the records once, in their order, and shifts their times so that the first log line is at
// 0. A finish or a ready signal that never came stays at -1, which is how a killed run shows.
TrueStartup truthOf(const QList<QJsonObject>& records, double firstLog, const QJsonObject& description)
{
    TrueStartup s;
    const QJsonObject env = description.value("environment").toObject();
    s.step1 = env.value("SDK_STEP1_START").toString().split(';', Qt::SkipEmptyParts);
    s.late = env.value("SDK_LATE_START").toString().split(';', Qt::SkipEmptyParts);
    // From a request's number to its index in s.stages. An index stays good when the list grows; a
    // pointer into it might not.
    QMap<int, int> ofRequest;
    // Index of the stage between its started and finished records, -1 when there is none. Calls
    // carry no request number here, so this decides which stage they are counted for.
    int open = -1;
    for (const QJsonObject& r : records) {
        const QString kind = r.value("kind").toString();
        const double t = r.value("t").toDouble() - firstLog;
        if (kind == "stage") {
            const int request = r.value("request").toInt();
            const QString phase = r.value("phase").toString();
            if (phase == "requested") {
                TrueStage st;
                st.name = r.value("name").toString();
                st.stage = SvcControl::ExeStage(r.value("stage").toInt());
                st.requested = t;
                ofRequest.insert(request, s.stages.size());
                s.stages.append(st);
            } else if (ofRequest.contains(request)) {
                TrueStage& st = s.stages[ofRequest.value(request)];
                if (phase == "started") {
                    st.started = t;
                    open = ofRequest.value(request);
                } else if (phase == "finished") {
                    st.finished = t;
                    open = -1;
                }
            }
        } else if (kind == "signal" && r.value("name") == "stageReady") {
            const auto stage = SvcControl::ExeStage(r.value("stage").toInt());
            // The signal is matched by its stage value: the latest run of that stage which has
            // started and is not ready yet. It does not use open, so a signal noted after the
            // finished record still finds its stage.
            for (int i = s.stages.size() - 1; i >= 0; --i) {
                TrueStage& st = s.stages[i];
                if (st.stage == stage && st.started >= 0 && st.ready < 0) {
                    st.ready = t;
                    break;
                }
            }
        } else if (kind == "call") {
            const QString api = r.value("api").toString();
            // Start requests count whether or not a stage is open; launches and property reads
            // only inside one, and of the launches only the first.
            if (api == "ServiceManager::startService")
                s.startRequests[r.value("args").toArray().at(0).toString()].append(t);
            else if (api == "ActivityManager::launchActivity" && open >= 0 && s.stages[open].launched < 0)
                s.stages[open].launched = t;
            else if (api == "property_get" && open >= 0 && r.value("result") == "running")
                s.stages[open].seenRunning.append(r.value("args").toArray().at(0).toString());
        } else if (kind == "service") {
            const QString state = r.value("state").toString();
            if (state == "running")
                s.running[r.value("name").toString()].append(t);
            else if (state == "stopped")
                s.stopped[r.value("name").toString()].append(t);
        } else if (kind == "log" && r.value("level") == "critical") {
            ++s.criticals;
            // A hibernation stage's refusal, as the library notes it.
            static const QRegularExpression refusal("\\bline: (614|638)\\b");
            const int line = r.value("line").toInt();
            if (line == 614 || line == 638 || refusal.match(r.value("text").toString()).hasMatch())
                s.refused = true;
        }
    }
    return s;
}

} // namespace

bool TrueStartup::complete() const
{
    // Looks at the first normal stage only; one that runs again later in the start-up does not
    // count.
    const TrueStage* normal = stage("NormalStage");
    return normal && normal->ready >= 0;
}

// The latest change at or before t decides, and the times need not be sorted. With running at 100
// and 500 and stopped at 300, the answer is no at 400 and yes at 600. A stop at the very time of a
// start loses to it, and a service without records is not running.
bool TrueStartup::runningAt(const QString& service, double t) const
{
    double last = -1;
    bool running = false;
    for (double r : this->running.value(service)) {
        if (r <= t && r >= last) {
            last = r;
            running = true;
        }
    }
    for (double s : stopped.value(service)) {
        if (s <= t && s > last) {
            last = s;
            running = false;
        }
    }
    return running;
}

bool TrueStartup::gaveUp() const
{
    // A boot stage gave up waiting (and is ready all the same) when its
    // readiness check never read a service it waits for as running (it
    // reads each until it sees it running once).
    for (const TrueStage& st : stages) {
        // A stage cut off by a kill has neither time and is passed over: its wait was broken off,
        // so an unseen service proves nothing.
        const double end = st.ready >= 0 ? st.ready : st.finished;
        if (end < 0 || st.started < 0 || (st.name != "DirectStage" && st.name != "NormalStage"))
            continue;
        // The test above lets only the two boot stages through, so anything but the direct stage
        // is the normal one here. An empty list means there was nothing to wait for.
        for (const QString& service : st.name == "DirectStage" ? step1 : late) {
            if (!st.seenRunning.contains(service))
                return true;
        }
    }
    return false;
}

// nth counts from 1 and goes down only on a matching name; with 0 or less nothing is found. The
// pointer leads into stages, so it must not outlive this object or a change to the list.
const TrueStage* TrueStartup::stage(const QString& name, int nth) const
{
    for (const TrueStage& st : stages) {
        if (st.name == name && --nth == 0)
            return &st;
    }
    return nullptr;
}

// Each arg() fills the lowest marker left in the text, so the order of the calls matters, and the
// kill and clock parts pass an empty string to use up theirs. Runs are counted from 1 here, as in
// the runN.jsonl names.
QString LifePlan::describe() const
{
    return QStringLiteral("seed %1: %2 host run(s)%3%4\n  description: %5")
        .arg(seed)
        .arg(runs)
        .arg(killed >= 0 ? QStringLiteral(", run %1 killed at %2 of its boot stages").arg(killed + 1).arg(killAt, 0, 'f', 2)
                         : QString())
        .arg(clockStepS ? QStringLiteral(", wall clock stepped by %1 s at %2 of the lines")
                              .arg(clockStepS)
                              .arg(clockStepAt, 0, 'f', 2)
                        : QString())
        .arg(compact(description));
}

LifePlan planFromSeed(quint64 seed)
{
    Dice dice(seed);
    LifePlan plan;
    plan.seed = seed;
    plan.description = makeDescription(dice);
    const int r = dice.between(0, 99);
    // 60 in 100 plans have one run, 25 have two and 15 have three.
    plan.runs = r < 60 ? 1 : r < 85 ? 2 : 3;
    if (dice.chance(plan.runs > 1 ? 0.5 : 0.15))
        plan.killed = dice.between(0, plan.runs - 1);
    // Drawn even when no run is killed, as clockStepAt is without a step, so a smaller or
    // hand-changed plan always has a usable share.
    plan.killAt = dice.share();
    if (dice.chance(0.3))
        plan.clockStepS = dice.chance(0.5) ? 3 * 3600 : -3600;
    plan.clockStepAt = dice.share();
    return plan;
}

// Each candidate differs from the given plan by one change and is strictly smaller, so shrinking
// again and again comes to an end. The seed stays, and with it the random gaps that liveLife
// draws.
QList<LifePlan> smallerPlans(const LifePlan& plan)
{
    QList<LifePlan> out;
    // Every change works on a fresh copy of the plan, which keeps the indexes captured below
    // valid.
    auto with = [&](const std::function<void(LifePlan&)>& change) {
        LifePlan p = plan;
        change(p);
        out.append(p);
    };
    if (plan.runs > 1) {
        with([](LifePlan& p) {
            --p.runs;
            // The last run is the one that goes. Of three runs with the third killed, two are left
            // and none is killed; a kill in an earlier run stays.
            if (p.killed >= p.runs)
                p.killed = -1;
        });
    }
    if (plan.killed >= 0)
        with([](LifePlan& p) { p.killed = -1; });
    if (plan.clockStepS)
        with([](LifePlan& p) { p.clockStepS = 0; });
    const QJsonArray events = plan.description.value("events").toArray();
    for (int i = 0; i < events.size(); ++i) {
        with([i](LifePlan& p) {
            QJsonArray e = p.description.value("events").toArray();
            e.removeAt(i);
            if (e.isEmpty())
                p.description.remove("events");
            else
                p.description.insert("events", e);
        });
    }
    // A module fewer: out of the lists that name it too.
    const QJsonArray modules = plan.description.value("modules").toArray();
    // The last module is never taken away.
    for (int i = 0; modules.size() > 1 && i < modules.size(); ++i) {
        const QString name = modules.at(i).toObject().value("name").toString();
        with([i, name](LifePlan& p) {
            QJsonArray m = p.description.value("modules").toArray();
            m.removeAt(i);
            p.description.insert("modules", m);
            dropName(&p.description, "modules", "dependModules", name);
            dropName(&p.description, "activities", "dependModules", name);
            dropName(&p.description, "services", "dependentModules", name);
        });
    }
    // A service's start simpler: asked for and at once, or at a round time.
    const QJsonArray services = plan.description.value("services").toArray();
    for (int i = 0; i < services.size(); ++i) {
        const QJsonObject o = services.at(i).toObject();
        // One key goes per plan and the service itself stays, so the names in the environment's
        // start lists still have their records.
        for (const char* key : { "needRestart", "dependentModules", "startDelayMs" }) {
            if (!o.contains(QLatin1String(key)))
                continue;
            with([i, key](LifePlan& p) {
                QJsonArray s = p.description.value("services").toArray();
                QJsonObject changed = s.at(i).toObject();
                changed.remove(QLatin1String(key));
                s.replace(i, changed);
                p.description.insert("services", s);
            });
        }
    }
    return out;
}

Life liveLife(const LifePlan& plan, const QString& hostPath, const QString& dir)
{
    Life life;
    life.plan = plan;
    const QString descriptionFile = dir + "/device.json";
    {
        // The inner scope closes the file, which writes out what is buffered, before a host opens
        // it.
        QFile file(descriptionFile);
        if (!file.open(QIODevice::WriteOnly)) {
            life.error = "cannot write " + descriptionFile;
            return life;
        }
        file.write(QJsonDocument(plan.description).toJson());
    }
    // The runs at once: they mostly wait.
    std::vector<std::unique_ptr<QProcess>> hosts;
    for (int k = 0; k < plan.runs; ++k) {
        hosts.push_back(std::make_unique<QProcess>());
        hosts.back()->setProcessChannelMode(QProcess::MergedChannels);
        hosts.back()->start(hostPath,
            { "--quiet", "--timeout", "60", "--events", dir + QStringLiteral("/run%1.jsonl").arg(k + 1),
                descriptionFile });
    }
    for (int k = 0; k < plan.runs; ++k) {
        QProcess& host = *hosts.at(k);
        // Covers a host that could not start, crashed or took too long. The exit code is not
        // looked at. As the hosts run at once, these waits mostly overlap.
        if (!host.waitForFinished(90000) || host.exitStatus() != QProcess::NormalExit) {
            life.error = QStringLiteral("run %1 of the host did not end: %2").arg(k + 1).arg(
                QString::fromUtf8(host.readAll()));
            return life;
        }
    }

    // The boot's clocks: each run starts a little after the one before ended.
    std::mt19937_64 gaps(plan.seed ^ 0x9e3779b97f4a7c15ULL);
    qint64 runBaseUs = 3200000 + qint64(gaps() % 2000000);
    // The wall clock's time at the kernel's boot; a line's wall time is this plus its monotonic
    // time.
    const qint64 wallBaseUs = qint64(1798761600) * 1000000 + qint64(gaps() % 86400000000ULL); // 2027
    for (int k = 0; k < plan.runs; ++k) {
        QList<QJsonObject> records = readRecords(dir + QStringLiteral("/run%1.jsonl").arg(k + 1));
        if (records.isEmpty()) {
            life.error = QStringLiteral("run %1 wrote no records").arg(k + 1);
            return life;
        }
        double cut = -1;
        // killTime may find no stage long enough. Then the run stays whole and its truth is not
        // marked as killed, whatever the plan says.
        if (k == plan.killed)
            cut = killTime(records, plan.killAt);
        // The log ends at the kill; what the host's other threads noted a
        // moment later (a signal of a line just written) happened all the same.
        if (cut >= 0) {
            records.erase(std::remove_if(records.begin(), records.end(),
                              [cut](const QJsonObject& r) {
                                  const double t = r.value("t").toDouble();
                                  // With a cut at 200 ms, a log line at 201 goes, a signal at 210
                                  // stays, and at 221 everything goes.
                                  return t > cut + 20 || (t > cut && r.value("kind") == "log");
                              }),
                records.end());
        }
        double firstLog = -1;
        for (const QJsonObject& r : qAsConst(records)) {
            if (r.value("kind") == "log") {
                firstLog = r.value("t").toDouble();
                break;
            }
        }
        if (firstLog < 0) {
            life.error = QStringLiteral("run %1 wrote no log line").arg(k + 1);
            return life;
        }
        TrueStartup truth = truthOf(records, firstLog, plan.description);
        truth.killed = cut >= 0;
        life.truth.append(truth);
        const int pid = 800 + 37 * k;
        for (const QJsonObject& r : qAsConst(records)) {
            if (r.value("kind") != "log")
                continue;
            LifeLine line;
            const qint64 us = qRound64(r.value("t").toDouble() * 1000);
            line.processUs = us + 20000; // the host's clock starts a little after the process
            line.monotonicUs = runBaseUs + us;
            line.run = k;
            line.pid = pid;
            line.level = r.value("level").toString();
            line.function = r.value("function").toString();
            line.line = r.value("line").toInt();
            line.text = r.value("text").toString();
            life.lines.append(line);
        }
        // The next run begins 0.3 to 2 s after this one's last kept record, so a killed run is
        // followed sooner than a whole one, and monotonic times grow from run to run.
        runBaseUs += qRound64(records.last().value("t").toDouble() * 1000) + 300000
            + qint64(gaps() % 1700000);
    }
    // An index into the lines of all runs together: of 200 lines, a share of 0.5 steps the clock
    // from index 100 on. Without a step it lies past the end.
    const int stepAt = plan.clockStepS ? int(plan.clockStepAt * life.lines.size()) : life.lines.size();
    for (int i = 0; i < life.lines.size(); ++i) {
        LifeLine& line = life.lines[i];
        // The product needs the 64 bits of clockStepS: three hours are 10800000000 microseconds.
        // Only the wall time is stepped; the monotonic one runs on.
        line.realtimeUs = wallBaseUs + line.monotonicUs + (i >= stepAt ? plan.clockStepS * 1000000 : 0);
    }
    return life;
}

} // namespace zudtest
