/*
 * Builds module graphs of a requested shape and size and hands them on in two forms. A device is
 * generated on its first request and cached, so later calls with the same shape and size share one
 * object. From there its lists go either to platformsim through install or into indented JSON
 * through hostDescription. Random choices come from a generator seeded by shape and size alone, so
 * the order of the draws is part of the result.
 */
#include "devices.h"

#include <platformsim/platformsim.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <map>
#include <random>

using vxappframework::_ModuleInfo;
using vxappframework::ActivityInfo_;

namespace bench {
namespace {

const int LAYERS = 6;
// An exact count per module for Random, where repeats can occur, but only an upper limit for
// Layered.
const int DEPS = 3;

// Pads to at least five digits: 42 gives vx.module.00042, while 100000 keeps all six digits, so
// names stay distinct.
QString moduleName(int i)
{
    return QStringLiteral("vx.module.%1").arg(i, 5, 10, QLatin1Char('0'));
}

QString serviceName(int i)
{
    return QStringLiteral("vx.service.%1").arg(i, 2, 10, QLatin1Char('0'));
}

// Leaves dependModules empty for the caller to fill. Services rotate by number: module 14 names
// vx.service.02, since 14 % 12 = 2.
_ModuleInfo module(int i)
{
    _ModuleInfo m;
    m.name = moduleName(i);
    m.loadName = QStringLiteral("lib%1.so").arg(m.name);
    m.dependServices = QStringList { serviceName(i % 12) };
    return m;
}

Device generate(Shape shape, int n)
{
    // Adding, removing or reordering a draw below changes what the later draws yield, and so the
    // generated device. Chain and FanOut draw nothing.
    std::mt19937 random(
        20261222u + static_cast<unsigned>(shape) * 7919u + static_cast<unsigned>(n));
    // Yields 0 to bound - 1; bound must be at least 1, as the distribution needs a range that is
    // not empty.
    auto below = [&random](int bound) {
        return static_cast<int>(std::uniform_int_distribution<int>(0, bound - 1)(random));
    };

    Device d;
    ActivityInfo_ activity;
    activity.name = QStringLiteral("vx.activity.home");
    activity.launchName = QStringLiteral("home");

    for (int i = 0; i < n; ++i)
        d.modules.append(module(i));

    switch (shape) {
    case Shape::Chain:
        for (int i = 0; i + 1 < n; ++i)
            d.modules[i].dependModules = QStringList { moduleName(i + 1) };
        activity.dependModules = QStringList { moduleName(0) };
        break;
    case Shape::FanOut:
        for (int i = 1; i < n; ++i)
            d.modules[0].dependModules.append(moduleName(i));
        activity.dependModules = QStringList { moduleName(0) };
        break;
    case Shape::Layered: {
        // Layer l holds modules [first[l], first[l + 1]).
        int first[LAYERS + 1];
        // Integer division spreads the remainder over the layers: n = 20 gives the bounds 0, 3, 6,
        // 10, 13, 16, 20.
        for (int l = 0; l <= LAYERS; ++l)
            first[l] = n * l / LAYERS;
        for (int l = 0; l + 1 < LAYERS; ++l) {
            const int size = first[l + 1] - first[l];
            const int next = first[l + 2] - first[l + 1];
            // With fewer modules than layers some layers are empty. Skipping them avoids dividing
            // by a zero size and drawing from an empty range.
            if (size == 0 || next == 0)
                continue;
            for (int i = first[l]; i < first[l + 1]; ++i) {
                QStringList& deps = d.modules[i].dependModules;
                // The first dependency covers the next layer evenly, so every
                // module is reached; the others are random.
                deps.append(moduleName(first[l + 1] + (i - first[l]) * next / size));
                // The limit drops to the size of the next layer when that is below DEPS; otherwise
                // the search for yet another distinct name would never end.
                while (deps.size() < qMin(DEPS, next)) {
                    const QString dep = moduleName(first[l + 1] + below(next));
                    if (!deps.contains(dep))
                        deps.append(dep);
                }
            }
        }
        for (int i = first[0]; i < first[1]; ++i)
            activity.dependModules.append(moduleName(i));
        // Below six modules the first layer is empty, as n / 6 is 0, and the activity would
        // otherwise depend on nothing.
        if (activity.dependModules.isEmpty())
            activity.dependModules.append(moduleName(0));
        break;
    }
    case Shape::Random: {
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < DEPS; ++k) {
                // About one dependency in twenty names a module the device lacks.
                d.modules[i].dependModules.append(below(20) == 0
                        ? QStringLiteral("vx.missing.%1").arg(below(n))
                        : moduleName(below(n)));
            }
        }
        // About one name in thirty has a second record further down the
        // list, with other dependencies; the first record counts.
        const int originals = d.modules.size();
        // The bound is the count taken before any insertion, because i serves as a module number
        // and the list grows inside the loop.
        for (int i = 0; i < originals; ++i) {
            if (below(30) != 0)
                continue;
            _ModuleInfo twin = module(i);
            twin.loadName = QStringLiteral("lib%1.twin.so").arg(twin.name);
            twin.dependModules = QStringList { moduleName(below(n)) };
            d.modules.insert(qMin(d.modules.size(), i + 1 + below(n)), twin);
        }
        QSet<int> chosen;
        // Repeated draws are discarded, so the target must not exceed n: three modules give three
        // roots, not five.
        while (chosen.size() < qMin(5, n)) {
            const int i = below(n);
            if (!chosen.contains(i)) {
                chosen.insert(i);
                activity.dependModules.append(moduleName(i));
            }
        }
        break;
    }
    }

    ActivityInfo_ other;
    other.name = QStringLiteral("vx.activity.settings");
    other.launchName = QStringLiteral("settings");
    other.dependModules = QStringList { moduleName(0) };
    // The activity to resume comes second, so a reader has to find it by name and cannot just take
    // the first entry.
    d.activities = { other, activity };
    d.activity = activity.name;
    // Matches the modulus in module(): five modules name only services 00 to 04, and from twelve
    // modules on all twelve are in use.
    for (int i = 0; i < qMin(n, 12); ++i)
        d.services.append(serviceName(i));
    return d;
}

} // namespace

const char* shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Chain: return "chain";
    case Shape::FanOut: return "fanout";
    case Shape::Layered: return "layered";
    case Shape::Random: return "random";
    }
    return "?";
}

// Compares against shapeName, so the two share one spelling; a new shape has to be added to this
// list as well as to that switch. On failure *shape is left untouched.
bool shapeFromName(const char* name, Shape* shape)
{
    for (Shape s : { Shape::Chain, Shape::FanOut, Shape::Layered, Shape::Random }) {
        if (qstrcmp(name, shapeName(s)) == 0) {
            *shape = s;
            return true;
        }
    }
    return false;
}

const Device& device(Shape shape, int modules)
{
    // References into a std::map stay valid when other entries are added, so a device returned
    // earlier survives later calls.
    static std::map<std::pair<int, int>, Device> cache;
    const auto key = std::make_pair(static_cast<int>(shape), modules);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, generate(shape, modules)).first;
    return it->second;
}

void install(const Device& device)
{
    platformsim::setModules(device.modules);
    platformsim::setActivities(device.activities);
    platformsim::setResumeActivity(device.activity);
}

QByteArray hostDescription(const Device& device)
{
    auto strings = [](const QStringList& list) { return QJsonArray::fromStringList(list); };
    // An array keeps list order and repeated names, both of which matter where the first record of
    // a name counts.
    QJsonArray modules;
    for (const _ModuleInfo& m : device.modules) {
        modules.append(QJsonObject { { "name", m.name }, { "loadName", m.loadName },
            { "dependModules", strings(m.dependModules) },
            { "dependServices", strings(m.dependServices) } });
    }
    QJsonArray activities;
    for (const ActivityInfo_& a : device.activities) {
        activities.append(QJsonObject { { "name", a.name }, { "launchName", a.launchName },
            { "dependModules", strings(a.dependModules) } });
    }
    QJsonArray services;
    for (const QString& s : device.services)
        services.append(QJsonObject { { "name", s }, { "startDelayMs", 0 }, { "runningAtMs", 0 } });
    // At most three names, joined as vx.service.00;vx.service.01;vx.service.02; mid() just returns
    // fewer when the device has fewer services.
    const QString waitFor = device.services.mid(0, 3).join(QLatin1Char(';'));
    const QJsonObject root {
        { "resumeActivity", device.activity },
        { "environment",
            QJsonObject { { "SDK_STEP1_START", waitFor }, { "SDK_LATE_START", waitFor } } },
        { "activities", activities },
        { "modules", modules },
        { "services", services },
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

} // namespace bench
