// The processors --runs keeps busy: the CPU quota of cgroup v2 and v1
// hierarchies as mountinfo and /proc/self/cgroup describe them (the quota
// files laid out in a temporary root), and the affinity mask of the test's
// own process narrowed to one processor.
#include "stats/processors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>

using namespace zudhost;

using Files = QMap<QString, QByteArray>;
// The alias keeps the template's comma out of the macro's argument. A map goes from an absolute
// path, as the system would show it, to that file's content.
Q_DECLARE_METATYPE(Files)

class TestProcessors : public QObject
{
    Q_OBJECT

private slots:
    void cgroupQuota_data();
    void cgroupQuota();
    void affinityMask();
};

namespace {

// The fourth field is the mounted part of the hierarchy, the fifth the mount point; the file
// system type follows the lone dash.
const QByteArray v2Mount = "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 "
                           "cgroup2 rw,nsdelegate,memory_recursiveprot\n";
// The comma in the first mount point belongs to the directory's name. The controllers stand in the
// last field, which is what tells the two hierarchies apart.
const QByteArray v1Mount = "25 24 0:22 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:9 - cgroup cgroup "
                           "rw,cpu,cpuacct\n"
                           "26 24 0:23 / /sys/fs/cgroup/memory rw,nosuid shared:10 - cgroup cgroup rw,memory\n";
const QByteArray otherMounts = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw\n"
                               "23 22 0:21 / /sys rw,nosuid shared:2 - sysfs sysfs rw\n";

} // namespace

// Qt Test runs this once, then cgroupQuota() for each row. An expected 0 means no quota, not zero
// processors.
void TestProcessors::cgroupQuota_data()
{
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<Files>("files");
    QTest::addColumn<int>("processors");

    const QString v2 = QStringLiteral("/sys/fs/cgroup");
    const QByteArray scope = "0::/user.slice/session-1.scope\n";
    QTest::newRow("v2, no quota") << otherMounts + v2Mount << scope
                                  << Files { { v2 + "/user.slice/session-1.scope/cpu.max", "max 100000\n" },
                                         { v2 + "/user.slice/cpu.max", "max 100000\n" } }
                                  << 0;
    // 250000 / 100000 is 2.5, rounded up to 3. The parent has no cpu.max here, which must not
    // count as a limit.
    QTest::newRow("v2, two and a half processors: three")
        << otherMounts + v2Mount << scope
        << Files { { v2 + "/user.slice/session-1.scope/cpu.max", "250000 100000\n" } } << 3;
    // A whole quotient must not be rounded up further; the content also lacks the final newline.
    QTest::newRow("v2, exactly two") << v2Mount << scope
                                     << Files { { v2 + "/user.slice/session-1.scope/cpu.max", "200000 100000" } }
                                     << 2;
    QTest::newRow("v2, a tenth of one: one")
        << v2Mount << scope << Files { { v2 + "/user.slice/session-1.scope/cpu.max", "10000 100000" } } << 1;
    // The levels allow 4, 2 and 8 processors from the scope up to the mount; the smallest holds.
    QTest::newRow("v2, a parent's smaller quota holds")
        << v2Mount << scope
        << Files { { v2 + "/user.slice/session-1.scope/cpu.max", "400000 100000" },
               { v2 + "/user.slice/cpu.max", "200000 100000" }, { v2 + "/cpu.max", "800000 100000" } }
        << 2;
    QTest::newRow("v2, the container's own cgroup at the mount (cgroup namespace)")
        << v2Mount << QByteArray("0::/\n") << Files { { v2 + "/cpu.max", "200000 100000\n" } } << 2;
    // The mount's root is already /docker/abc, so that part of the cgroup's path must be dropped.
    // Appended whole, it would lead to a file the row does not lay out.
    QTest::newRow("v2, a mount of a part of the hierarchy")
        << QByteArray("30 23 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n")
        << QByteArray("0::/docker/abc\n") << Files { { v2 + "/cpu.max", "300000 100000" } } << 3;
    // mountinfo writes a space as the octal escape \040; the file is found only once that is
    // decoded.
    QTest::newRow("v2, a mount point with a space")
        << QByteArray("30 23 0:26 / /mnt/cg\\040two rw - cgroup2 cgroup2 rw\n") << QByteArray("0::/a\n")
        << Files { { "/mnt/cg two/a/cpu.max", "100000 100000" } } << 1;
    QTest::newRow("v2, an unreadable cpu.max is no quota")
        << v2Mount << scope << Files { { v2 + "/user.slice/session-1.scope/cpu.max", "lots 100000" } } << 0;

    const QString v1 = QStringLiteral("/sys/fs/cgroup/cpu,cpuacct");
    const QByteArray job = "5:memory:/job\n4:cpu,cpuacct:/job\n";
    // v1 splits the quota and its period over two files: 150000 / 100000 is 1.5, rounded up to 2.
    QTest::newRow("v1, quota of one and a half: two")
        << otherMounts + v1Mount << job
        << Files { { v1 + "/job/cpu.cfs_quota_us", "150000\n" }, { v1 + "/job/cpu.cfs_period_us", "100000\n" } }
        << 2;
    QTest::newRow("v1, no quota (-1)")
        << v1Mount << job
        << Files { { v1 + "/job/cpu.cfs_quota_us", "-1\n" }, { v1 + "/job/cpu.cfs_period_us", "100000\n" },
               { v1 + "/cpu.cfs_quota_us", "-1\n" }, { v1 + "/cpu.cfs_period_us", "100000\n" } }
        << 0;
    QTest::newRow("hybrid: the v1 cpu hierarchy, a v2 one without cpu.max")
        << v1Mount + QByteArray("31 23 0:27 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n")
        << QByteArray("0::/job\n") + job
        << Files { { v1 + "/job/cpu.cfs_quota_us", "400000" }, { v1 + "/job/cpu.cfs_period_us", "100000" } }
        << 4;
    // Quota files do lie in the memory hierarchy here, so a reader that took any v1 mount would
    // answer 1.
    QTest::newRow("a v1 hierarchy without the cpu controller")
        << QByteArray("26 24 0:23 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n")
        << QByteArray("5:memory:/job\n")
        << Files { { "/sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "100000" },
               { "/sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000" } }
        << 0;
    QTest::newRow("no cgroup at all") << otherMounts << QByteArray() << Files {} << 0;
}

void TestProcessors::cgroupQuota()
{
    QFETCH(QByteArray, mountinfo);
    QFETCH(QByteArray, cgroup);
    QFETCH(Files, files);
    QFETCH(int, processors);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // The keys start with a slash, so they append directly to the root. The mountinfo text
        // keeps its unprefixed paths, and the root is passed separately.
        const QString path = root.path() + it.key();
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        // Leaving the loop's body closes the file, which flushes it before the quota is read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(it.value()), qint64(it.value().size()));
    }
    QCOMPARE(cgroupQuotaProcessors(root.path(), mountinfo, cgroup), processors);
}

// Held to one processor (as taskset -c 0 holds a program), the process
// may keep one busy, whatever the machine has; the mask is given back.
void TestProcessors::affinityMask()
{
    cpu_set_t before;
    CPU_ZERO(&before);
    QCOMPARE(sched_getaffinity(0, sizeof before, &before), 0);
    QVERIFY(usableProcessors() >= 1);
    QVERIFY(usableProcessors() <= CPU_COUNT(&before));

    // Processor 0 may be outside the mask, so the first one allowed is taken: a mask of 2 and 3
    // gives 2.
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    QCOMPARE(sched_setaffinity(0, sizeof one, &one), 0);
    // Compared only after the mask is restored: a failing QCOMPARE returns at once and would leave
    // the process narrowed.
    const int held = usableProcessors();
    QCOMPARE(sched_setaffinity(0, sizeof before, &before), 0);
    QCOMPARE(held, 1);
}

QTEST_GUILESS_MAIN(TestProcessors)
#include "tst_processors.moc"
