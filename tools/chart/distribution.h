// The distributions of many start-ups' figures, one row per figure: for
// each set (one with --stats, A beside B with --compare) a box from the
// first to the third quartile with the median across it, whiskers to the
// least and the greatest value, and a strip of the start-ups themselves (up
// to kStripPoints a set, taken evenly by rank). Each row has its own axis in
// milliseconds. Drawn in the start-up chart's style (chartstyle.h), as SVG
// or PNG.
#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstddef>

namespace zudhost {

constexpr int kStripPoints = 300;

struct DistributionSet
{
    const float* values = nullptr; // sorted
    std::size_t count = 0;
    // As the statistics compute them.
    double firstQuartile = 0;
    double median = 0;
    double thirdQuartile = 0;
};

struct DistributionRow
{
    QString label;
    QList<DistributionSet> sets; // in the order of the set names
};

QSize distributionChartSize(const QList<DistributionRow>& rows, int sets);

// setNames name the sets in the legend; with two, the lanes say A and B.
// False with *error as writeChart() is.
bool writeDistributionChart(const QList<DistributionRow>& rows, const QStringList& setNames,
    const QString& file, const QString& title, const QString& subtitle, QString* error);

} // namespace zudhost
