// How many processors this process may keep busy at once: --runs starts as
// many runs at a time. A machine's core count says too many under taskset,
// a cpuset or a container's CPU quota.
#pragma once

#include <QByteArray>
#include <QString>

namespace zudhost {

// The processors of the affinity mask (sched_getaffinity), fewer where the
// process's cgroup, or one above it, has a smaller CPU quota; at least 1.
int usableProcessors();

// The processors the CPU quota of the process's cgroup allows, a part of one
// rounded up: the smallest of its cgroup's and every parent's up to the
// hierarchy's mount point, cgroup v2 (cpu.max) or v1 (cpu.cfs_quota_us over
// cpu.cfs_period_us). 0 without a quota. `mountinfo` and `cgroup` are the
// texts of /proc/self/mountinfo and /proc/self/cgroup; the quota files are
// read under `root` ("/" on the machine itself).
int cgroupQuotaProcessors(const QString& root, const QByteArray& mountinfo, const QByteArray& cgroup);

} // namespace zudhost
