// Resume preparation's two steps, written once. The worker's
// checkActivityInfo and parseDependences run them and hand in their own
// signatures, which every line names; the benchmarks build the same source a
// second time with every line compiled out (CLOG_COMPILED_OUT), under a
// namespace of its own, as the logging-free baseline.
#pragma once

#include "activity_outcome_p.h"
#include "platform_p.h"
#include "resume_info.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>

#ifndef RESUME_PREPARATION_NAMESPACE
#define RESUME_PREPARATION_NAMESPACE resumepreparation
#endif
#ifndef RESUME_PREPARATION_EXPORT
#define RESUME_PREPARATION_EXPORT
#endif

namespace RESUME_PREPARATION_NAMESPACE {

// How checkActivityInfo resolves one direct dependency: the worker's
// parseDependences, so that its lines name that function.
using ParseDependences = std::function<int(const QString& module,
    const QList<vxappframework::_ModuleInfo>& moduleList, QStringList& parsed,
    QSharedPointer<_ResumeActivityInfo>& info)>;

// Builds the record of `activity` from the framework's lists; returns one of
// ExeSvcControl's ActivityCheck results. `function` is the signature its
// lines name. What it decides also goes into *outcome, when given.
RESUME_PREPARATION_EXPORT int checkActivityInfo(const QString& activity,
    QSharedPointer<_ResumeActivityInfo>& info, const char* function,
    const ParseDependences& parse, ActivityOutcome* outcome = nullptr);

// Adds `module` and what it depends on, depth first, to the record and to
// `parsed`: 0, or -1 when the module has no record (or there is no record to
// write into). `function` is the signature its lines name.
RESUME_PREPARATION_EXPORT int parseDependences(const QString& module,
    const QList<vxappframework::_ModuleInfo>& moduleList, QStringList& parsed,
    QSharedPointer<_ResumeActivityInfo>& info, const char* function);

} // namespace RESUME_PREPARATION_NAMESPACE
