// What resume preparation decided for one activity, kept as data beside the
// lines that say it, for the project's desk host (--check) and tests: the
// result, why it stopped, the load order, the modules it skipped as missing
// and the dependency cycles it cut.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct ActivityOutcome
{
    // Where the check ended; Prepared when it built the record.
    enum class Stop {
        NotChecked, // the check did not run for this activity
        Prepared,
        NoActivityNamed, // line 226
        NoModuleManager, // line 160
        NoActivityManager, // line 166
        ActivityListEmpty, // line 177
        NotInActivityList,
        ModuleListEmpty, // line 202
        DependencyFailed, // line 210: a direct dependency could not be resolved
    };

    // A cycle of up to kWholeCycle modules is kept whole, a longer one by
    // its ends (its first kCycleEnds modules and its last): a large graph
    // has tens of thousands of cycles, each as long as the path it closes.
    static constexpr int kWholeCycle = 10;
    static constexpr int kCycleEnds = 4;

    // A dependency the depth-first expansion did not follow because the
    // module it names was still being expanded, further up the same path.
    struct Cycle
    {
        int length = 0; // modules in the cycle
        // From the module met again, down the path: all of them, or the
        // first kCycleEnds of a cycle longer than kWholeCycle.
        QStringList first;
        QString last; // the module whose dependency closed the cycle
    };

    QString activity;
    int result = 0; // ExeSvcControl::ActivityCheck
    Stop stop = Stop::NotChecked;
    QString failedDependency; // with DependencyFailed
    QStringList loadOrder; // the record's modules, with Prepared
    QStringList missing; // each module found missing (line 309), as often as met
    QList<Cycle> cycles; // in the order cut
    bool sizesDiffer = false; // line 218

    // The name at `index` of the cycle: any of a cycle kept whole, else one
    // of its ends.
    static const QString& nameOf(const Cycle& cycle, int index)
    {
        return index < cycle.first.size() ? cycle.first.at(index) : cycle.last;
    }
};
