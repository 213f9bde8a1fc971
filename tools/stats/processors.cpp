#include "stats/processors.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace zudhost {

namespace {

// One cgroup hierarchy the process is in: where it is mounted, the part of
// the hierarchy the mount shows, and the process's cgroup in it.
struct Hierarchy
{
    bool v2 = false;
    QString mountPoint;
    QString mountRoot;
    QString path;
};

QByteArray readSmall(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096).trimmed();
}

// mountinfo writes a space, a tab, a newline and a backslash as \ooo.
QString unescaped(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += char(digits.toInt(nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return QString::fromUtf8(out);
}

// The quota's processors of one cgroup directory, 0 without one.
int quotaOf(const QString& dir, bool v2)
{
    double quota = -1;
    double period = 0;
    if (v2) {
        const QList<QByteArray> max = readSmall(dir + QStringLiteral("/cpu.max")).split(' ');
        if (max.size() != 2 || max.at(0) == "max")
            return 0;
        bool okQuota = false;
        bool okPeriod = false;
        quota = max.at(0).toDouble(&okQuota);
        period = max.at(1).toDouble(&okPeriod);
        if (!okQuota || !okPeriod)
            return 0;
    } else {
        bool okQuota = false;
        bool okPeriod = false;
        quota = readSmall(dir + QStringLiteral("/cpu.cfs_quota_us")).toDouble(&okQuota);
        period = readSmall(dir + QStringLiteral("/cpu.cfs_period_us")).toDouble(&okPeriod);
        if (!okQuota || !okPeriod)
            return 0;
    }
    if (quota <= 0 || period <= 0)
        return 0;
    return std::max(1, int(std::ceil(quota / period - 1e-9)));
}

// The hierarchies of mountinfo that hold the CPU controller: cgroup2, and a
// cgroup (v1) mount with "cpu" among its options; each with the process's
// path from its /proc/self/cgroup line.
QList<Hierarchy> cpuHierarchies(const QByteArray& mountinfo, const QByteArray& cgroup)
{
    QString v2Path;
    QString v1Path;
    bool haveV2 = false;
    bool haveV1 = false;
    for (const QByteArray& line : cgroup.split('\n')) {
        const int first = line.indexOf(':');
        const int second = first < 0 ? -1 : line.indexOf(':', first + 1);
        if (second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString path = QString::fromUtf8(line.mid(second + 1));
        if (line.left(first) == "0" && controllers.isEmpty()) {
            v2Path = path;
            haveV2 = true;
        } else if (controllers.split(',').contains("cpu")) {
            v1Path = path;
            haveV1 = true;
        }
    }
    QList<Hierarchy> found;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const int dash = fields.indexOf("-");
        if (dash < 6 || dash + 1 >= fields.size())
            continue;
        const QByteArray type = fields.at(dash + 1);
        Hierarchy h;
        h.mountRoot = unescaped(fields.at(3));
        h.mountPoint = unescaped(fields.at(4));
        if (type == "cgroup2" && haveV2) {
            h.v2 = true;
            h.path = v2Path;
        } else if (type == "cgroup" && haveV1 && dash + 3 < fields.size()
            && fields.at(dash + 3).split(',').contains("cpu")) {
            h.path = v1Path;
        } else {
            continue;
        }
        found.append(h);
    }
    return found;
}

} // namespace

int cgroupQuotaProcessors(const QString& root, const QByteArray& mountinfo, const QByteArray& cgroup)
{
    int smallest = 0;
    for (const Hierarchy& h : cpuHierarchies(mountinfo, cgroup)) {
        // The path below the mount: a mount of a part of the hierarchy (a
        // container's) shows the process's cgroup at its root or below it.
        QString relative = h.path;
        if (h.mountRoot != QLatin1String("/")) {
            if (relative == h.mountRoot)
                relative.clear();
            else if (relative.startsWith(h.mountRoot + QLatin1Char('/')))
                relative = relative.mid(h.mountRoot.size());
            else
                relative.clear();
        }
        QString dir = QDir::cleanPath(h.mountPoint + QLatin1Char('/') + relative);
        const QString top = QDir::cleanPath(h.mountPoint);
        if (dir != top && !dir.startsWith(top + QLatin1Char('/')))
            dir = top;
        while (true) {
            const int quota = quotaOf(QDir::cleanPath(root + QLatin1Char('/') + dir), h.v2);
            if (quota > 0 && (smallest == 0 || quota < smallest))
                smallest = quota;
            if (dir == top)
                break;
            dir = dir.left(dir.lastIndexOf(QLatin1Char('/')));
            if (dir.size() < top.size())
                break;
        }
    }
    return smallest;
}

int usableProcessors()
{
    int affinity = 0;
    // The kernel's mask may be larger than a cpu_set_t: grow until it fits.
    for (int count = CPU_SETSIZE; count <= (1 << 20) && affinity == 0; count *= 2) {
        cpu_set_t* set = CPU_ALLOC(count);
        if (!set)
            break;
        const size_t size = CPU_ALLOC_SIZE(count);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0)
            affinity = CPU_COUNT_S(size, set);
        const bool tooSmall = affinity == 0 && errno == EINVAL;
        CPU_FREE(set);
        if (affinity == 0 && !tooSmall)
            break;
    }
    if (affinity <= 0)
        affinity = 1;
    QFile mountinfo(QStringLiteral("/proc/self/mountinfo"));
    QFile cgroup(QStringLiteral("/proc/self/cgroup"));
    if (!mountinfo.open(QIODevice::ReadOnly) || !cgroup.open(QIODevice::ReadOnly))
        return affinity;
    const int quota = cgroupQuotaProcessors(QStringLiteral("/"), mountinfo.readAll(), cgroup.readAll());
    return quota > 0 ? std::min(affinity, quota) : affinity;
}

} // namespace zudhost
