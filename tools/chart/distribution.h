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
    // With --compare, as the statistics' gate gives it: the row's verdict
    // ("slower", "no change", ...; empty: none), whether it counts against
    // B, and the threshold around A's median (-1: none).
    QString verdict;
    bool worse = false;
    bool better = false;
    double thresholdMs = -1;
};

// Whether the rows share one axis: their ranges are alike enough that on
// one scale each still spans a tenth of it. Otherwise each row has its own.
bool distributionSharesAxis(const QList<DistributionRow>& rows);

QSize distributionChartSize(const QList<DistributionRow>& rows, int sets);

// setNames name the sets in the legend; with two, the lanes say A and B.
// verdict, when given, is the overall one, under the title. False with
// *error as writeChart() is.
bool writeDistributionChart(const QList<DistributionRow>& rows, const QStringList& setNames,
    const QString& file, const QString& title, const QString& subtitle, QString* error,
    const QString& verdict = QString(), bool worse = false);

} // namespace zudhost
