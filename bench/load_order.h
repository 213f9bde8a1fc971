// Three baselines for resume preparation, on the same framework reads.
#pragma once

#include <resume_info.h>

#include <QSharedPointer>
#include <QString>

namespace bench {

// The sequencer's own check and dependency expansion with every log
// statement and the scope tracer taken out: what resume preparation would
// cost if logging were free. Same results, same order.
int checkActivityInfoNoLog(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info);

// The same without log statements as the sequencer was before its lookups
// were indexed: `modules`, `parsed` and the module list scanned per
// dependency. Same results, same order; kept to show the gain.
int checkActivityInfoScanning(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info);

// A plain depth-first topological sort over a name index: the cost floor of
// any load order. Dependencies first, each name once; missing names stand in
// the order without a record.
int dfsLoadOrder(const QString& activity, QSharedPointer<_ResumeActivityInfo>& info);

} // namespace bench
