// Three baselines for resume preparation, on the same framework reads.
#pragma once

#include <resume_info.h>

#include <QSharedPointer>
#include <QString>

namespace bench {

// The sequencer's own check and dependency expansion, its source built with
// every line and the scope tracer compiled out (zud_resume_nolog): what
// resume preparation would cost if logging were free.
int checkActivityInfoNoLog(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info);

// The reference of resume preparation (tests/support) without its lines: the
// sequencer as it was before its lookups were indexed, `modules`, `parsed`
// and the module list scanned per dependency. Kept to show the gain.
int checkActivityInfoScanning(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info);

// A plain depth-first topological sort over a name index: the cost floor of
// any load order. Dependencies first, each name once; missing names stand in
// the order without a record.
int dfsLoadOrder(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info);

} // namespace bench
