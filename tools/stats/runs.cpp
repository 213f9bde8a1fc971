#include "stats/runs.h"

#include "cli/interrupt.h"
#include "stats/processors.h"
#include "cli/exitstatus.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace zudhost {

namespace {

// One run of the host: its command line and the --events file it writes.
struct Job
{
    QStringList arguments;
    InputFile file;
    int set = 0;
    int device = 0; // the description's index in its set
};

// The runs of every set, interleaved: run 1 of each description of each
// set, then run 2, ...; each into a file of its own in options.directory.
QList<Job> jobsOf(const QList<QStringList>& sets, const RunOptions& options)
{
    QList<Job> jobs;
    for (int k = 1; k <= options.runs; ++k) {
        for (int set = 0; set < sets.size(); ++set) {
            const QStringList devices
                = sets.at(set).isEmpty() ? QStringList { QString() } : sets.at(set);
            for (int d = 0; d < devices.size(); ++d) {
                const QString& device = devices.at(d);
                const QString label = device.isEmpty() ? QStringLiteral("default device") : device;
                Job job;
                job.set = set;
                job.device = d;
                job.file.path = QDir(options.directory)
                                    .filePath(QStringLiteral("%1-%2.events.jsonl")
                                                  .arg(jobs.size())
                                                  .arg(k));
                job.file.name = QStringLiteral("%1 run %2").arg(label).arg(k);
                job.arguments << QStringLiteral("--quiet") << QStringLiteral("--events")
                              << job.file.path << options.extra;
                if (!device.isEmpty())
                    job.arguments << device;
                jobs.append(job);
            }
        }
    }
    return jobs;
}

// Runs the jobs, options.parallel at a time (0: as many as the process may
// keep processors busy);
// the first failure stops the starting of more and is returned, else empty.
// SIGINT, SIGTERM or SIGHUP stops the runs under way (each as the signal
// stops a run) and starts no more: *signal is then the signal.
QString runJobs(QList<Job>& jobs, const RunOptions& options, int* signal)
{
    const int parallel = std::max(1,
        std::min<int>(
            jobs.size(), options.parallel > 0 ? options.parallel : usableProcessors()));
    QEventLoop loop;
    int next = 0;
    int running = 0;
    QString failure;
    std::vector<std::unique_ptr<QProcess>> processes;
    Interrupts interrupts;
    QObject::connect(&interrupts, &Interrupts::received, &loop, [&](int received) {
        if (*signal != 0)
            return;
        *signal = received;
        // One still starting is stopped once it has started.
        for (const auto& process : processes) {
            if (process->state() == QProcess::Running)
                process->terminate();
        }
    });
    std::function<void()> startMore;
    auto finished = [&](QProcess* process, Job& job) {
        --running;
        const bool normal = process->exitStatus() == QProcess::NormalExit;
        const int code = process->exitCode();
        job.file.timedOut = normal && code == 1;
        if (failure.isEmpty() && *signal == 0 && (!normal || (code != 0 && code != 1 && code != kExitStageGaveUp))) {
            const QString message
                = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
            failure = QStringLiteral("--runs: %1 failed (%2)%3")
                          .arg(job.file.name,
                              normal ? QStringLiteral("exit status %1").arg(code)
                                     : QStringLiteral("it crashed"),
                              message.isEmpty() ? QString() : QLatin1String(": ") + message);
        }
        startMore();
    };
    startMore = [&]() {
        while (failure.isEmpty() && *signal == 0 && running < parallel && next < jobs.size()) {
            const int index = next++;
            auto process = std::make_unique<QProcess>();
            QProcess* p = process.get();
            p->setStandardOutputFile(QProcess::nullDevice());
            QObject::connect(p, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                &loop, [&, p, index](int, QProcess::ExitStatus) { finished(p, jobs[index]); });
            QObject::connect(p, &QProcess::started, &loop, [&, p] {
                if (*signal != 0)
                    p->terminate();
            });
            QObject::connect(p, &QProcess::errorOccurred, &loop, [&, p](QProcess::ProcessError e) {
                if (e != QProcess::FailedToStart)
                    return;
                --running;
                if (failure.isEmpty() && *signal == 0)
                    failure = QStringLiteral("--runs: cannot start %1: %2")
                                  .arg(options.host, p->errorString());
                startMore();
            });
            ++running;
            p->start(options.host, jobs.at(index).arguments);
            processes.push_back(std::move(process));
        }
        if (running == 0)
            loop.quit();
    };
    QMetaObject::invokeMethod(&loop, startMore, Qt::QueuedConnection);
    loop.exec();
    return failure;
}

} // namespace

bool runDescriptions(const QList<QStringList>& sets, const RunOptions& options,
    QList<QList<InputFile>>* files, QString* error, int* interrupted)
{
    QList<Job> jobs = jobsOf(sets, options);
    int signal = 0;
    const QString failure = runJobs(jobs, options, &signal);
    if (signal != 0) {
        *error = QStringLiteral("--runs: interrupted by %1").arg(signalName(signal));
        *interrupted = exitCodeForSignal(signal);
        return false;
    }
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    // Each set's runs in the order of its descriptions, then of the runs.
    files->clear();
    for (int set = 0; set < sets.size(); ++set) {
        QList<Job> ofSet;
        for (const Job& job : qAsConst(jobs)) {
            if (job.set == set)
                ofSet.append(job);
        }
        std::stable_sort(ofSet.begin(), ofSet.end(),
            [](const Job& x, const Job& y) { return x.device < y.device; });
        QList<InputFile> list;
        for (const Job& job : qAsConst(ofSet))
            list.append(job.file);
        files->append(list);
    }
    return true;
}

} // namespace zudhost
