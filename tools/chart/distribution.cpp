/*
 * Draws rows of box plots and hands the drawing to writePicture(). rangeOf() finds the span of a
 * row's data, axisOver() turns a span into a RowAxis, and its x() places the grid, the threshold
 * lines and the lanes, so they agree within a row. The choice between one axis for the whole chart
 * and one per row is made once, before painting, and the legend states it. No state outlives a
 * call. The sets' values are read through the caller's pointers, which must stay valid while the
 * chart is written, and must be sorted, since the ends are taken as least and greatest.
 */
#include "chart/distribution.h"

#include "chart/chart.h"
#include "chart/chartstyle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zudhost {

namespace {

using namespace chartstyle;

constexpr int kTitleTop = 20;
// Leaves room for the verdict line, which ends at 20 + 50 + 20 = 90.
constexpr int kRowsTop = 92;
constexpr int kLaneHeight = 24;
constexpr int kTickHeight = 20; // the row's tick labels under its lanes
// Counted from the margin, so the plot starts at 24 + 440 = 464. The captions take 288 to 458 of
// that column and the row's label 32 to 286, so a wider caption narrows the label.
constexpr int kLabelColumn = 440;
constexpr int kCaptionWidth = 170; // a lane's set, count and median, right of the label
// The legend starts 16 below the last row and has two lines of 24: 16 + 48 = 64.
constexpr int kLegendHeight = 64;

// The sets' colours: apart in lightness as the timeline's bars are.
const QColor& setColour(int set)
{
    // There are two colours only: a third set would look like the second.
    return set == 0 ? kStageRunning : kModule;
}

// Both the picture's height and the painting's step from row to row come from here, so they cannot
// drift apart. Two sets give 2 * 24 + 20 = 68.
int rowHeight(int sets)
{
    return sets * kLaneHeight + kTickHeight;
}

QString msText(double ms)
{
    return QString::number(ms, 'f', 1) + QLatin1String(" ms");
}

// A row's value axis: its sets' values from least to greatest with some
// room, in steps of a round size, across the plot.
struct RowAxis
{
    double lo = 0;
    double hi = 0;
    double step = 1;
    double left = kMargin + kLabelColumn;
    double right = kChartWidth - kMargin - 12;

    // Needs hi greater than lo, which axisOver() ensures; the default 0 and 0 would divide by
    // zero.
    double x(double v) const { return left + (v - lo) / (hi - lo) * (right - left); }
};

// The least and greatest values of a row, its threshold's reach included.
void rangeOf(const DistributionRow& row, double* lo, double* hi)
{
    // Widens what *lo and *hi already hold, so one pair can gather several rows. The caller starts
    // them at plus and minus infinity, and they stay so when no set has values.
    for (const DistributionSet& set : row.sets) {
        if (set.count == 0)
            continue;
        *lo = std::min(*lo, double(set.values[0]));
        *hi = std::max(*hi, double(set.values[set.count - 1]));
    }
    // The threshold lines stand around the first set's median and may lie beyond the data: a
    // median of 120 with a threshold of 15 needs 105 to 135 on the axis.
    if (row.thresholdMs >= 0 && !row.sets.isEmpty() && row.sets.first().count > 0) {
        *lo = std::min(*lo, row.sets.first().median - row.thresholdMs);
        *hi = std::max(*hi, row.sets.first().median + row.thresholdMs);
    }
}

RowAxis axisOver(double lo, double hi)
{
    // Still infinite means no values at all: an axis around zero is made instead, so the grid can
    // be drawn.
    if (!std::isfinite(lo))
        lo = hi = 0;
    // The floor of 0.5 keeps the padded range at 1 ms or more, even when all values are equal, so
    // x() has a width to divide by.
    const double pad = std::max((hi - lo) * 0.05, 0.5);
    RowAxis axis;
    axis.step = niceStep(hi - lo + 2 * pad);
    // Both ends move outwards to whole steps, so ticks fall on round values. With 100 to 180 the
    // padding is 4; at a step of 10 the axis would run from 90 to 190.
    axis.lo = std::floor((lo - pad) / axis.step) * axis.step;
    axis.hi = std::ceil((hi + pad) / axis.step) * axis.step;
    return axis;
}

RowAxis rowAxis(const DistributionRow& row)
{
    double lo = INFINITY;
    double hi = -INFINITY;
    rangeOf(row, &lo, &hi);
    return axisOver(lo, hi);
}

RowAxis sharedAxis(const QList<DistributionRow>& rows)
{
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const DistributionRow& row : rows)
        rangeOf(row, &lo, &hi);
    return axisOver(lo, hi);
}

// The grid over the lanes, and the ticks under them.
void paintGrid(QPainter* p, const RowAxis& axis, double top, double lanesBottom)
{
    p->save();
    p->setPen(QPen(kGrid, 1));
    // The half step of slack keeps the last tick when repeated addition lands slightly above
    // axis.hi.
    for (double v = axis.lo; v <= axis.hi + axis.step / 2; v += axis.step) {
        p->drawLine(QPointF(axis.x(v), top + 3), QPointF(axis.x(v), lanesBottom));
        drawText(p, QRectF(axis.x(v) - 40, lanesBottom, 80, kTickHeight), Qt::AlignCenter,
            tickText(v, axis.step), chartFont(10), kSoftInk);
    }
    p->restore();
}

// Set s of sets in its lane: its caption, and its box plot over a strip of
// its start-ups.
void paintLane(
    QPainter* p, const DistributionSet& set, int s, int sets, const RowAxis& axis, double laneTop)
{
    const double cy = laneTop + kLaneHeight / 2.0;
    const QColor colour = setColour(s);
    // The sets by letter when there are two: the legend names them.
    const QString letter = sets > 1 ? QString(QChar('A' + s)) + QLatin1String(": ") : QString();
    const QString caption = set.count == 0
        ? letter + QStringLiteral("none")
        : letter + QStringLiteral("%1, median %2").arg(set.count).arg(msText(set.median));
    drawText(p,
        QRectF(kMargin + kLabelColumn - kCaptionWidth - 6, laneTop, kCaptionWidth, kLaneHeight),
        Qt::AlignRight | Qt::AlignVCenter, caption, chartFont(11), kSoftInk);
    // An empty set has only its caption; the code below reads values[0] and values[count - 1].
    if (set.count == 0)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    // Whiskers, least to greatest.
    p->setPen(QPen(colour, 1.2));
    p->drawLine(QPointF(axis.x(set.values[0]), cy), QPointF(axis.x(set.values[set.count - 1]), cy));
    for (double v : { double(set.values[0]), double(set.values[set.count - 1]) })
        p->drawLine(QPointF(axis.x(v), cy - 5), QPointF(axis.x(v), cy + 5));
    // The box, quartile to quartile, and the median.
    QColor paper = colour;
    paper.setAlpha(60);
    const QRectF box(
        QPointF(axis.x(set.firstQuartile), cy - 8), QPointF(axis.x(set.thirdQuartile), cy + 8));
    p->setBrush(paper);
    p->drawRect(box);
    p->setPen(QPen(colour, 3));
    p->drawLine(QPointF(axis.x(set.median), cy - 9), QPointF(axis.x(set.median), cy + 9));
    // The strip: start-ups taken evenly by rank, spread by a fixed sequence.
    QColor dot = colour;
    dot.setAlpha(90);
    p->setPen(Qt::NoPen);
    p->setBrush(dot);
    const std::size_t shown = std::min<std::size_t>(set.count, kStripPoints);
    for (std::size_t i = 0; i < shown; ++i) {
        // Spreads the ranks from first to last, both included: of 1000 values 300 are shown, i = 1
        // takes rank 3 and i = 299 takes rank 999. Up to kStripPoints values, the rank is i
        // itself. A single dot is handled apart, as shown - 1 would be zero.
        const std::size_t rank = shown == 1 ? 0 : i * (set.count - 1) / (shown - 1);
        // Offsets run from -6 to just under 6 and depend on i alone, so the same data gives the
        // same picture: i = 1 gives about 1.4, i = 2 about -3.2.
        const double jitter = std::fmod(i * 0.6180339887, 1.0) * 12 - 6;
        p->drawEllipse(QPointF(axis.x(set.values[rank]), cy + jitter), 2.2, 2.2);
    }
    p->restore();
}

// A's median give or take the threshold: B's median beyond it on the right
// is slower by more than the threshold.
void paintThreshold(QPainter* p, const DistributionRow& row, const RowAxis& axis, double top,
    double bottom)
{
    if (row.thresholdMs < 0 || row.sets.isEmpty() || row.sets.first().count == 0)
        return;
    const double median = row.sets.first().median;
    p->save();
    p->setPen(QPen(kCritical, 1.2, Qt::DashLine));
    for (const double v : { median - row.thresholdMs, median + row.thresholdMs })
        p->drawLine(QPointF(axis.x(v), top + 2), QPointF(axis.x(v), bottom - 2));
    p->restore();
}

void paintRow(QPainter* p, const DistributionRow& row, const QStringList& names, double top,
    bool stripe, const RowAxis* shared)
{
    // The lanes follow the names, not the row's own sets, so all rows are equally high. value()
    // below yields an empty set for a missing one, which is captioned "none".
    const int sets = names.size();
    const double height = rowHeight(sets);
    if (stripe)
        p->fillRect(QRectF(kMargin, top, kChartWidth - 2 * kMargin, height), kStripe);
    drawText(p, QRectF(kMargin + 8, top, kLabelColumn - kCaptionWidth - 16, kLaneHeight),
        Qt::AlignLeft | Qt::AlignVCenter, row.label, chartFont(12, true), kInk, Qt::ElideMiddle);
    if (!row.verdict.isEmpty())
        drawText(p, QRectF(kMargin + 8, top + kLaneHeight, kLabelColumn - kCaptionWidth - 16,
                     kLaneHeight),
            Qt::AlignLeft | Qt::AlignVCenter, row.verdict, chartFont(11, row.worse || row.better),
            row.worse ? kCritical : row.better ? kStageRunning : kSoftInk);
    const RowAxis axis = shared ? *shared : rowAxis(row);
    // Grid and threshold go first, so that the boxes and dots lie over them.
    paintGrid(p, axis, top, top + sets * kLaneHeight);
    paintThreshold(p, row, axis, top, top + sets * kLaneHeight);
    for (int s = 0; s < sets; ++s)
        paintLane(p, row.sets.value(s), s, sets, axis, top + s * kLaneHeight);
}

} // namespace

bool distributionSharesAxis(const QList<DistributionRow>& rows)
{
    if (rows.size() < 2)
        return false;
    const RowAxis shared = sharedAxis(rows);
    for (const DistributionRow& row : rows) {
        double lo = INFINITY;
        double hi = -INFINITY;
        rangeOf(row, &lo, &hi);
        // Compares the row's bare range with the padded, rounded shared axis: on an axis of 0 to
        // 1000, a row spanning 95 falls below 100 and gives every row its own axis. So does a row
        // whose range is zero. Rows without values have no say.
        if (std::isfinite(lo) && (hi - lo) < (shared.hi - shared.lo) / 10)
            return false;
    }
    return true;
}

QSize distributionChartSize(const QList<DistributionRow>& rows, int sets)
{
    return QSize(kChartWidth, kRowsTop + rows.size() * rowHeight(sets) + kLegendHeight);
}

bool writeDistributionChart(const QList<DistributionRow>& rows, const QStringList& setNames,
    const QString& file, const QString& title, const QString& subtitle, QString* error,
    const QString& verdict, bool worse)
{
    const bool shares = distributionSharesAxis(rows);
    const RowAxis shared = sharedAxis(rows);
    bool thresholds = false;
    for (const DistributionRow& row : rows)
        thresholds = thresholds || row.thresholdMs >= 0;
    const QSize size = distributionChartSize(rows, setNames.size());
    // The lambda refers to this function's locals and arguments, so it must not be kept beyond the
    // call.
    return writePicture(file, size, title, subtitle,
        [&](QPainter* p) {
            p->fillRect(QRect(QPoint(0, 0), size), Qt::white);
            drawText(p, QRectF(kMargin, kTitleTop, kChartWidth - 2 * kMargin, 28),
                Qt::AlignLeft | Qt::AlignVCenter, title, chartFont(20, true), kInk);
            drawText(p, QRectF(kMargin, kTitleTop + 30, kChartWidth - 2 * kMargin, 20),
                Qt::AlignLeft | Qt::AlignVCenter, subtitle, chartFont(12), kSoftInk);
            if (!verdict.isEmpty())
                drawText(p, QRectF(kMargin, kTitleTop + 50, kChartWidth - 2 * kMargin, 20),
                    Qt::AlignLeft | Qt::AlignVCenter, verdict, chartFont(12, true),
                    worse ? kCritical : kInk);
            double top = kRowsTop;
            for (int i = 0; i < rows.size(); ++i) {
                paintRow(p, rows.at(i), setNames, top, i % 2 == 0, shares ? &shared : nullptr);
                top += rowHeight(setNames.size());
            }
            // The legend: the sets, then how to read a row.
            double x = kMargin;
            const double legendTop = top + 16;
            for (int s = 0; s < setNames.size(); ++s) {
                QColor paper = setColour(s);
                paper.setAlpha(60);
                p->setPen(QPen(setColour(s), 1.2));
                p->setBrush(paper);
                p->drawRect(QRectF(x, legendTop + 6, 28, 12));
                drawText(p, QRectF(x + 36, legendTop, 500, 24), Qt::AlignLeft | Qt::AlignVCenter,
                    setNames.at(s), chartFont(11), kInk);
                // Past the 36 + 500 that the swatch and the name take.
                x += 540;
            }
            // Each arg() fills the lowest-numbered marker left, so the order of the calls matters.
            drawText(p, QRectF(kMargin, legendTop + 24, kChartWidth - 2 * kMargin, 24),
                Qt::AlignLeft | Qt::AlignVCenter,
                QStringLiteral("Box: first to third quartile, bar: median, whiskers: least to "
                               "greatest, dots: the start-ups (up to %1 a set, evenly by rank)%2; "
                               "%3")
                    .arg(kStripPoints)
                    .arg(thresholds ? QStringLiteral("; dashed: A's median give or take the "
                                                     "threshold")
                                    : QString())
                    .arg(shares ? QStringLiteral("one axis in ms for every row")
                                : QStringLiteral("each row has its own axis in ms")),
                chartFont(11), kSoftInk);
        },
        error);
}

} // namespace zudhost
