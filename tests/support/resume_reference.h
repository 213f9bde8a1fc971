// The one reference of resume preparation, for the tests, the fuzzer and the
// benchmarks: the sequencer's steps as they were before their lookups were
// indexed, `modules`, `parsed` and the module list searched by scanning, one
// level of the expansion after the other. The same results, record, `parsed`
// and (when written) lines as the sequencer's checkActivityInfo and
// parseDependences; only the message context names these functions.
#pragma once

#include <resume_info.h>

#include <appframework/moduleinfo.h>

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace resumereference {

// Whether the reference writes the sequencer's lines (through the category's
// filter, as the sequencer does) or none (a logging-free baseline).
enum class Lines { Written, Omitted };

// Reads the activity and module lists from the framework, as the sequencer.
int checkActivityInfo(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info,
    Lines lines = Lines::Written);

int parseDependences(const QString& module, const QList<vxappframework::_ModuleInfo>& moduleList,
    QStringList& parsed, QSharedPointer<_ResumeActivityInfo>& info, Lines lines = Lines::Written);

} // namespace resumereference
