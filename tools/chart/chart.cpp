/*
 * Paints a run as a timeline: groups of rows with bars and marks over a time axis, then a legend
 * and the numbered critical lines. The public functions turn a RunModel into a Model with
 * buildModel(); layoutFor() then settles the picture's size and the scale from time to x, and
 * paintModel() draws from top to bottom. The height follows from the model's line count alone, so
 * the space the painting functions use must agree with the size rule in chart.h. Rows and legend
 * share drawBar() and drawMark(), so a change to a symbol shows in both.
 */
#include "chart/chart.h"

#include "chart/chartmodel_p.h"
#include "chart/chartstyle.h"
#include "run/summary.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zudhost {

namespace {

using namespace chartstyle;
using namespace chartmodel;

// ---- Drawing ------------------------------------------------------------------

constexpr int kRowsTop = 100;
// Distance from the bottom of the last row to the top of the legend; the axis line, its tick
// labels and its caption are drawn inside it.
constexpr int kAxisHeight = 52;
// Four lines are reserved even when a run uses few symbols, which keeps the height independent of
// the legend's content.
constexpr int kLegendLines = 4;
constexpr int kLegendColumns = 5;
constexpr int kPrefixWidth = 26;
constexpr int kIndentWidth = 16;
constexpr int kGroupHeadingSize = 13;

// Above the rows: title, subtitle and tick labels. Below them: the axis, the
// legend, a gap and the bottom margin.
static_assert(
    kChartFixedHeight == kRowsTop + kAxisHeight + kLegendLines * kChartLineHeight + 16 + 16,
    "the size rule in chart.h");

enum class Hatch { Slash, Backslash, Cross };

// Hatching drawn as plain lines, so that SVG and PNG show the same pattern.
void hatch(QPainter* p, const QRectF& r, const QColor& ink, Hatch kind, double spacing)
{
    p->save();
    p->setPen(QPen(ink, 1.2));
    const double w = r.width();
    const double h = r.height();
    for (int pass = 0; pass < 2; ++pass) {
        const bool slash = pass == 0 ? kind != Hatch::Backslash : kind == Hatch::Cross;
        if (pass == 1 && kind != Hatch::Cross)
            break;
        // Lines of slope 1 through the rectangle, spaced along its top edge.
        for (double k = spacing / 2; k < w + h; k += spacing) {
            // Along the top edge at k, down to the left for '/', to the
            // right for '\'; clipped to the rectangle.
            double x1 = k, y1 = 0, x2 = k - h, y2 = h;
            // k runs past the width so that the lower right corner gets lines too. With w = 20 and
            // h = 16, k = 30 starts outside: the line enters on the right edge at (20, 10) and
            // ends at (14, 16).
            if (x1 > w) {
                y1 = x1 - w;
                x1 = w;
            }
            // In the same rectangle k = 5 would end at x = -11; the line stops at the left edge
            // instead, from (5, 0) to (0, 5).
            if (x2 < 0) {
                y2 = h + x2;
                x2 = 0;
            }
            // Happens when the rectangle has no width or no height: the clipped line has no
            // length.
            if (y2 <= y1)
                continue;
            // The clipping above is done for '/' alone; mirroring x gives '\' without a second set
            // of cases. For w = 20, (5, 0) to (0, 5) becomes (15, 0) to (20, 5).
            if (!slash) {
                x1 = w - x1;
                x2 = w - x2;
            }
            p->drawLine(QPointF(r.left() + x1, r.top() + y1), QPointF(r.left() + x2, r.top() + y2));
        }
    }
    p->restore();
}

void drawBar(QPainter* p, Bar kind, const QRectF& row)
{
    const double cy = row.center().y();
    // Every bar is centred on the row, so a thin one drawn over a taller one leaves the taller one
    // visible above and below. The least width of 2 keeps a bar of no duration in sight.
    auto band = [&](double height) {
        return QRectF(row.left(), cy - height / 2, std::max(row.width(), 2.0), height);
    };
    p->save();
    switch (kind) {
    case Bar::StageQueued: {
        const QRectF r = band(16);
        p->setBrush(Qt::white);
        QPen pen(kInk, 1.2, Qt::DashLine);
        p->setPen(pen);
        p->drawRect(r);
        break;
    }
    case Bar::StageRunning:
        p->setPen(Qt::NoPen);
        p->setBrush(kStageRunning);
        p->drawRect(band(16));
        break;
    case Bar::ChainLink:
        // The chain stands out in the critical lines' red, thin, over the stripe.
        p->setPen(Qt::NoPen);
        p->setBrush(kCritical);
        p->drawRect(band(8));
        break;
    case Bar::ServiceAwaited:
    case Bar::ServiceHolding: {
        // The holding wait: the same hatch in ink, with a heavier frame.
        const bool holding = kind == Bar::ServiceHolding;
        const QColor ink = holding ? kInk : kSoftInk;
        const QRectF r = band(16);
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::white);
        p->drawRect(r);
        hatch(p, r, ink, Hatch::Backslash, 5);
        p->setPen(QPen(ink, holding ? 2 : 1));
        // The brush is cleared before the frame, or drawRect() would paint the white fill over the
        // hatch.
        p->setBrush(Qt::NoBrush);
        p->drawRect(r);
        break;
    }
    case Bar::ServiceStarting:
        p->setPen(QPen(kInk, 0.8));
        p->setBrush(kStarting);
        p->drawRect(band(9));
        break;
    case Bar::ServiceUp:
        p->setPen(Qt::NoPen);
        p->setBrush(kUp);
        p->drawRect(band(5));
        break;
    case Bar::Recovery: {
        const QRectF r = band(14);
        p->setPen(Qt::NoPen);
        p->setBrush(kRecoveryPaper);
        p->drawRect(r);
        hatch(p, r, kRecoveryInk, Hatch::Slash, 6);
        p->setPen(QPen(kRecoveryInk, 1.2));
        p->setBrush(Qt::NoBrush);
        p->drawRect(r);
        break;
    }
    case Bar::ModuleDisabled:
        p->setPen(QPen(kRecoveryInk, 1.2));
        p->setBrush(kDisabled);
        p->drawRect(band(10));
        break;
    case Bar::Hibernated: {
        const QRectF r = band(14);
        p->setPen(Qt::NoPen);
        p->setBrush(kHibernatePaper);
        p->drawRect(r);
        hatch(p, r, kHibernateInk, Hatch::Cross, 7);
        p->setPen(QPen(kHibernateInk, 1.2));
        p->setBrush(Qt::NoBrush);
        p->drawRect(r);
        break;
    }
    }
    p->restore();
}

// Half the width a mark takes around its time.
double markRadius(Mark kind)
{
    // drawContent() spaces marks and reports their extents by these values, so they have to follow
    // the shapes in drawMark(): the critical disc has radius 8, the start request is a bar 2 wide.
    return kind == Mark::Critical || kind == Mark::ExpectedCritical ? 8
        : kind == Mark::StartRequest                                ? 1.5
                                                                    : 6;
}

// number is read for the two critical kinds only, where it links the disc to the list under the
// legend.
void drawMark(QPainter* p, Mark kind, const QPointF& c, int number = 0)
{
    p->save();
    switch (kind) {
    case Mark::Ready: {
        p->setPen(QPen(kInk, 2));
        p->drawLine(QPointF(c.x(), c.y() - 9), QPointF(c.x(), c.y() + 9));
        QPolygonF flag;
        flag << QPointF(c.x(), c.y() - 9) << QPointF(c.x() + 9, c.y() - 5.5)
             << QPointF(c.x(), c.y() - 2);
        p->setPen(Qt::NoPen);
        p->setBrush(kInk);
        p->drawPolygon(flag);
        break;
    }
    case Mark::Stopped:
        p->setPen(QPen(kInk, 2));
        p->setBrush(Qt::white);
        p->drawRect(QRectF(c.x() - 5, c.y() - 5, 10, 10));
        break;
    case Mark::ModuleLoad:
    case Mark::ModuleFailed: {
        QPolygonF diamond;
        diamond << QPointF(c.x(), c.y() - 7) << QPointF(c.x() + 6, c.y())
                << QPointF(c.x(), c.y() + 7) << QPointF(c.x() - 6, c.y());
        p->setPen(QPen(kInk, 1.2));
        p->setBrush(kind == Mark::ModuleLoad ? kModule : QColor(Qt::white));
        p->drawPolygon(diamond);
        if (kind == Mark::ModuleFailed) {
            p->drawLine(QPointF(c.x() - 3, c.y() - 3), QPointF(c.x() + 3, c.y() + 3));
            p->drawLine(QPointF(c.x() - 3, c.y() + 3), QPointF(c.x() + 3, c.y() - 3));
        }
        break;
    }
    case Mark::StartRequest:
        p->setPen(Qt::NoPen);
        p->setBrush(kInk);
        p->drawRect(QRectF(c.x() - 1, c.y() - 8, 2, 16));
        break;
    case Mark::SeenRunning:
        // A ring: the check saw it running by then, not when it began to run.
        p->setPen(QPen(kInk, 1.6));
        p->setBrush(Qt::white);
        p->drawEllipse(c, 4.5, 4.5);
        break;
    case Mark::ServiceStop:
        p->setPen(QPen(kRecoveryInk, 2.6, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 5));
        p->drawLine(QPointF(c.x() - 5, c.y() + 5), QPointF(c.x() + 5, c.y() - 5));
        break;
    case Mark::Critical:
    case Mark::ExpectedCritical: {
        // An expected line is a grey disc: not an alarm, still counted.
        p->setPen(QPen(Qt::white, 1.2));
        p->setBrush(kind == Mark::Critical ? kCritical : kExpected);
        p->drawEllipse(c, 8, 8);
        p->setPen(Qt::white);
        // A smaller font for two digits, which have to fit a disc 16 wide.
        p->setFont(chartFont(number >= 10 ? 9 : 11, true));
        p->drawText(QRectF(c.x() - 8, c.y() - 8, 16, 16), Qt::AlignCenter, QString::number(number));
        break;
    }
    }
    p->restore();
}

struct Layout
{
    QSize size;
    double labelLeft = kMargin;
    double plotLeft = 0;
    double plotRight = 0;
    double axisEnd = 1;
    double step = 1;

    // Linear and not clamped: with axisEnd 200, time 50 lies a quarter of the way across, and a
    // time past axisEnd falls right of the plot.
    double x(double t) const { return plotLeft + t / axisEnd * (plotRight - plotLeft); }
};

// The size rule of chart.h; needs no fonts.
QSize sizeOf(const Model& model)
{
    return QSize(kChartWidth, kChartFixedHeight + kChartLineHeight * model.lines());
}

Layout layoutFor(const Model& model)
{
    Layout layout;
    layout.size = sizeOf(model);
    const QFontMetricsF labels(chartFont(12));
    const QFontMetricsF headings(chartFont(kGroupHeadingSize, true));
    double widest = 0;
    for (const Group& group : model.groups) {
        for (const Row& row : group.rows)
            widest
                = std::max(widest, row.indent * kIndentWidth + labels.horizontalAdvance(row.label));
    }
    // The prefix column, the widest label with its indent, and a gap, within limits: a widest
    // label of 150 gives 196 and is raised to 200, 300 gives 346, and 500 gives 546 and is held to
    // 420. Labels that then don't fit are elided by drawLabel().
    const double labelColumn = std::clamp(kPrefixWidth + widest + 20, 200.0, 420.0);
    layout.plotLeft = kMargin + labelColumn;
    layout.plotRight = kChartWidth - kMargin - 8;
    // A model with no duration is given a range of 1, so niceStep() and the axis have something to
    // work with.
    const double range = model.end > 0 ? model.end : 1;
    layout.step = niceStep(range);
    // The axis ends on a whole tick: with a step of 50, a range of 310 gives 6.2, rounded up to 7
    // steps or 350. The 1e-9 keeps a quotient that is a whole number but for rounding error, such
    // as 6.0000000001, from adding an empty step.
    layout.axisEnd = std::ceil(range / layout.step - 1e-9) * layout.step;
    // x() divides by axisEnd, so it must not be 0.
    if (layout.axisEnd <= 0)
        layout.axisEnd = layout.step;
    return layout;
}

// What a row's bars and marks take, for its note to find room.
struct RowContent
{
    double left = 0;
    double right = 0;
    // The widest plain bar, which can hold the note: white on a running
    // stage, ink on a queued one.
    QRectF roomy;
    Bar roomyKind = Bar::StageRunning;
    QList<QPair<double, double>> marked; // the extent of each mark
};

void drawLabel(QPainter* p, const Layout& l, const Row& row, double top)
{
    const QFont labelFont = chartFont(12);
    if (!row.prefix.isEmpty())
        drawText(p, QRectF(kMargin, top, kPrefixWidth - 6, kChartLineHeight),
            Qt::AlignRight | Qt::AlignVCenter, row.prefix, chartFont(11), kSoftInk);
    const double labelX = kMargin + kPrefixWidth + row.indent * kIndentWidth;
    // Eliding in the middle keeps both ends of a long label; the box stops 12 short of the plot.
    drawText(p, QRectF(labelX, top, l.plotLeft - labelX - 12, kChartLineHeight),
        Qt::AlignLeft | Qt::AlignVCenter, row.label, labelFont, kInk, Qt::ElideMiddle);
}

// The bars, then the marks over them.
RowContent drawContent(QPainter* p, const Layout& l, const Row& row, double top)
{
    const double cy = top + kChartLineHeight / 2.0;
    RowContent content;
    // The extent starts inside out so that the first bar or mark sets both sides. In a row without
    // any, right stays at plotLeft, and the note starts just right of it.
    content.left = l.plotRight;
    content.right = l.plotLeft;
    for (const Segment& s : row.segments) {
        const double x1 = l.x(s.from);
        // Short or empty segments get 2 pixels; drawNote() repeats the rule for the space it
        // counts as taken, so change both together.
        const double x2 = std::max(l.x(s.to), x1 + 2);
        drawBar(p, s.kind, QRectF(x1, top, x2 - x1, kChartLineHeight));
        if ((s.kind == Bar::StageRunning || s.kind == Bar::StageQueued)
            && x2 - x1 > content.roomy.width()) {
            content.roomy = QRectF(x1, top, x2 - x1, kChartLineHeight);
            content.roomyKind = s.kind;
        }
        content.left = std::min(content.left, x1);
        content.right = std::max(content.right, x2);
    }
    double lastCritical = -1e9;
    // Marks of one row that would overlap are kept apart, in time order, by
    // the least gap that lets each be told apart (a recovery's stop, restart
    // and run within a few pixels).
    QList<RowMark> marks = row.marks;
    // Works on a copy, as the row is const; a stable sort keeps marks of the same time in the
    // model's order.
    std::stable_sort(marks.begin(), marks.end(),
        [](const RowMark& a, const RowMark& b) { return a.at < b.at; });
    double lastRight = -1e9;
    for (const RowMark& m : qAsConst(marks)) {
        double x = l.x(m.at);
        // Discs and other marks are spaced in two separate sequences, so a disc may still cover
        // another kind of mark. Discs are 16 wide, so 17 leaves a gap of 1: two lines at x 100 and
        // 105 are drawn at 100 and 117.
        if (m.kind == Mark::Critical || m.kind == Mark::ExpectedCritical) {
            // Numbered marks close together are set side by side.
            x = std::max(x, lastCritical + 17);
            lastCritical = x;
        } else {
            // Marks of radius 6 at 100 and 104 end up at 100 and 113: the first reaches 106, then
            // come 1 between them and 6 for the second's own half.
            x = std::max(x, lastRight + markRadius(m.kind) + 1);
            lastRight = x + markRadius(m.kind);
        }
        drawMark(p, m.kind, QPointF(x, cy), m.number);
        // The place where the mark was drawn, not where its time lies, so that the note avoids the
        // shifted marks.
        content.marked.append({ x - markRadius(m.kind), x + markRadius(m.kind) });
        content.left = std::min(content.left, x - markRadius(m.kind));
        content.right = std::max(content.right, x + markRadius(m.kind));
    }
    return content;
}

// The note goes right of the content when it fits, else left of it, else
// inside the widest stage bar, else next to the running bar, else in the
// widest free stretch of the row; never cut at the edge.
void drawNote(QPainter* p, const Layout& l, const Row& row, double top, const RowContent& content,
    const QColor& background)
{
    const QFont noteFont = chartFont(11);
    const double width = QFontMetricsF(noteFont).horizontalAdvance(row.note);
    const double right = kChartWidth - kMargin;
    const double left = l.plotLeft + 4;
    const double anchor = row.anchor >= 0 ? l.x(row.anchor) + 10 : -1;
    auto put = [&](double x, const QColor& ink, bool patch) {
        // The patch hides the bar or grid line under the text, so background has to match the
        // stripe painted there.
        if (patch)
            p->fillRect(QRectF(x - 4, top + 5, width + 8, kChartLineHeight - 10), background);
        drawText(p, QRectF(x, top, width + 1, kChartLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
            row.note, noteFont, ink);
    };
    // The stretches of the row that no bar and no mark takes.
    QList<QPair<double, double>> taken = content.marked;
    for (const Segment& s : row.segments) {
        const double x1 = l.x(s.from);
        taken.append({ x1, std::max(l.x(s.to), x1 + 2) });
    }
    // Both sweeps below need the extents in order of their left edges.
    std::sort(taken.begin(), taken.end());
    QPair<double, double> gap { 0, -1 };
    double from = left;
    for (const auto& extent : qAsConst(taken)) {
        // With left at 100 and extents 150-200, 180-300 and 400-420, the free stretches are
        // 100-150 and 300-400, and the second wins. What follows the last extent is left out; the
        // test right of the content covers it.
        if (extent.first - from > gap.second - gap.first)
            gap = { from, extent.first };
        // max, since a mark may lie wholly inside a bar and must not pull the start back.
        from = std::max(from, extent.second);
    }
    double inBar = content.roomy.left() + 8;
    for (const auto& extent : qAsConst(content.marked)) {
        // A mark in the way pushes the text past it: with the text at 108 and 60 wide, a mark from
        // 120 to 132 moves it to 137. Whether it still fits the bar is checked when the place is
        // chosen.
        if (extent.second + 4 > inBar && extent.first - 4 < inBar + width)
            inBar = std::max(inBar, extent.second + 5);
    }
    // Free after the mark the note speaks of: up to what comes next.
    double afterMark = -1;
    if (row.noteAfter >= 0) {
        // With the time at 200, extents 180-210, 211-240 and 300-320 and a text 40 wide: the first
        // two touch and move start to 240, next becomes 300, and 300 - 240 - 16 = 44 is enough, so
        // the note starts at 248.
        const double at = l.x(row.noteAfter);
        double start = at, next = right;
        for (const auto& extent : qAsConst(taken)) {
            if (extent.first <= start + 1 && extent.second > start)
                start = extent.second; // what covers the mark's time, and touches it
        }
        for (const auto& extent : qAsConst(taken)) {
            if (extent.first > start + 1)
                next = std::min(next, extent.first);
        }
        if (next - start - 16 >= width)
            afterMark = start + 8;
    }
    // A place tied to noteAfter comes before the general ones. The order matters, because the
    // first that fits is taken.
    if (afterMark >= 0) {
        put(afterMark, kSoftInk, false);
    } else if (content.right + 8 + width <= right) {
        put(content.right + 8, kSoftInk, false);
    } else if (content.left - 8 - width >= left) {
        put(content.left - 8 - width, kSoftInk, false);
    } else if (content.roomy.width() >= width + 16 && inBar + width <= content.roomy.right() - 4) {
        put(inBar, content.roomyKind == Bar::StageRunning ? QColor(Qt::white) : kInk, false);
    } else if (anchor >= 0 && anchor + width + 6 <= right) {
        put(anchor, kSoftInk, true); // over a thin bar, on the row's own background
    } else if (gap.second - gap.first >= width + 16) {
        put(gap.second - 8 - width, kSoftInk, false); // next to what follows it
    } else {
        // Nothing fits without overlap: the text is shifted left to end at the margin, but not
        // past the start of the plot, so a note wider than that space begins there.
        put(std::max(left, std::min(content.right + 8, right - width)), kSoftInk, true);
    }
}

void drawRow(QPainter* p, const Layout& l, const Row& row, double top, const QColor& background)
{
    drawLabel(p, l, row, top);
    // The note comes last because its place depends on where the marks ended up.
    const RowContent content = drawContent(p, l, row, top);
    if (!row.note.isEmpty())
        drawNote(p, l, row, top, content, background);
}

void drawTicks(QPainter* p, const Layout& l, double baseline)
{
    const QFont font = chartFont(11);
    // axisEnd is a whole number of steps, so rounding only removes floating-point error. Each tick
    // is then computed from i, which keeps errors from adding up.
    const int count = qRound(l.axisEnd / l.step);
    for (int i = 0; i <= count; ++i) {
        const double x = l.x(i * l.step);
        drawText(p, QRectF(x - 40, baseline - 14, 80, 16), Qt::AlignHCenter | Qt::AlignBottom,
            tickText(i * l.step, l.step), font, kSoftInk);
    }
}

// The title in full (a smaller font before any of it is left out) and the
// subtitle.
void paintTitle(QPainter* p, double width, const Model& model, const QString& title)
{
    // Shrinks the font one size at a time down to 14; a title too wide even then is elided in the
    // middle.
    int titleSize = 20;
    while (titleSize > 14
        && QFontMetricsF(chartFont(titleSize, true)).horizontalAdvance(title) > width - 2 * kMargin)
        --titleSize;
    drawText(p, QRectF(kMargin, 14, width - 2 * kMargin, 28), Qt::AlignLeft | Qt::AlignVCenter,
        title, chartFont(titleSize, true), kInk, Qt::ElideMiddle);
    drawText(p, QRectF(kMargin, 44, width - 2 * kMargin, 20), Qt::AlignLeft | Qt::AlignVCenter,
        model.subtitle, chartFont(12), kSoftInk);
}

// The groups of rows: bands first, the grid over them, the rows on top, and
// the axis under them. Returns where the axis' labels end.
double paintRows(QPainter* p, const Layout& l, const Model& model)
{
    const double width = l.size.width();
    const double rowsTop = kRowsTop;
    int lines = 0;
    for (const Group& group : model.groups)
        lines += 1 + group.rows.size();
    const double rowsBottom = rowsTop + lines * kChartLineHeight;
    {
        // Bands are painted in a pass of their own, because the grid lines must lie over them and
        // under the bars.
        double y = rowsTop;
        int stripe = 0;
        for (const Group& group : model.groups) {
            y += kChartLineHeight;
            for (int i = 0; i < group.rows.size(); ++i, y += kChartLineHeight) {
                // The count runs on across groups and skips headings. The second pass has to count
                // the same way, since it hands the band's colour to drawNote() for its patch.
                if (stripe++ % 2 == 0)
                    p->fillRect(QRectF(kMargin, y, width - 2 * kMargin, kChartLineHeight), kStripe);
            }
        }
    }
    const int ticks = qRound(l.axisEnd / l.step);
    p->save();
    for (int i = 0; i <= ticks; ++i) {
        const double x = l.x(i * l.step);
        p->setPen(QPen(i == 0 ? kSoftInk : kGrid, 1));
        p->drawLine(QPointF(x, rowsTop - 4), QPointF(x, rowsBottom + 4));
    }
    p->restore();
    drawTicks(p, l, rowsTop - 6);

    double y = rowsTop;
    int stripe = 0;
    bool firstGroup = true;
    for (const Group& group : model.groups) {
        if (!firstGroup) {
            p->save();
            p->setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 1));
            p->drawLine(QPointF(kMargin, y + 0.5), QPointF(width - kMargin, y + 0.5));
            p->restore();
        }
        firstGroup = false;
        drawText(p, QRectF(kMargin, y + 4, width - 2 * kMargin, kChartLineHeight - 4),
            Qt::AlignLeft | Qt::AlignVCenter, group.title, chartFont(kGroupHeadingSize, true),
            kInk);
        y += kChartLineHeight;
        for (const Row& row : group.rows) {
            drawRow(p, l, row, y, stripe++ % 2 == 0 ? kStripe : QColor(Qt::white));
            y += kChartLineHeight;
        }
    }

    // The axis under the rows.
    p->save();
    p->setPen(QPen(kInk, 1.2));
    p->drawLine(QPointF(l.plotLeft, rowsBottom + 4), QPointF(l.plotRight, rowsBottom + 4));
    for (int i = 0; i <= ticks; ++i) {
        const double x = l.x(i * l.step);
        p->drawLine(QPointF(x, rowsBottom + 4), QPointF(x, rowsBottom + 9));
    }
    p->restore();
    drawTicks(p, l, rowsBottom + 26);
    drawText(p, QRectF(l.plotLeft, rowsBottom + 28, l.plotRight - l.plotLeft, 18),
        Qt::AlignHCenter | Qt::AlignVCenter,
        QStringLiteral("milliseconds since %1 (one tick every %2)")
            .arg(model.origin, tickText(l.step, l.step) + QLatin1String(" ms")),
        chartFont(11), kSoftInk);

    // The bottom edge of the last row; paintModel() adds kAxisHeight to get past the axis and its
    // labels.
    return rowsBottom;
}

// The legend: the same drawing calls as the rows, for what the rows use.
void paintLegend(QPainter* p, double width, const Model& model, double legendTop)
{
    QSet<int> usedBars;
    QSet<int> usedMarks;
    for (const Group& group : model.groups) {
        for (const Row& row : group.rows) {
            for (const Segment& segment : row.segments)
                usedBars.insert(int(segment.kind));
            // A failed load counts as a load: the two share one legend entry, whose text gets an
            // addition below when a load failed.
            for (const RowMark& mark : row.marks)
                usedMarks.insert(
                    int(mark.kind == Mark::ModuleFailed ? Mark::ModuleLoad : mark.kind));
        }
    }
    // bar tells which of the two kinds is read; the other one is a filler value.
    struct Entry
    {
        bool bar;
        Bar barKind;
        Mark markKind;
        const char* text;
    };
    const Entry entries[] = {
        { true, Bar::StageQueued, Mark::Ready, "stage requested, queued" },
        { true, Bar::StageRunning, Mark::Ready, "stage running" },
        { false, Bar::StageRunning, Mark::Ready, "stageReady received" },
        { false, Bar::StageRunning, Mark::Stopped, "stopped() received" },
        { false, Bar::StageRunning, Mark::ModuleLoad, "module loaded" },
        { false, Bar::StageRunning, Mark::StartRequest, "service asked to start" },
        { true, Bar::ServiceStarting, Mark::Ready, "service starting" },
        { true, Bar::ServiceAwaited, Mark::Ready, "stage waits for the service" },
        { true, Bar::ServiceHolding, Mark::Ready, "the wait that held the stage" },
        { false, Bar::StageRunning, Mark::SeenRunning, "check saw it running" },
        { true, Bar::ServiceUp, Mark::Ready, "service running" },
        { false, Bar::StageRunning, Mark::ServiceStop, "service stopped" },
        { true, Bar::Recovery, Mark::Ready, "recovery window" },
        { true, Bar::ModuleDisabled, Mark::Ready, "module disabled" },
        { true, Bar::Hibernated, Mark::Ready, "hibernated" },
        { true, Bar::ChainLink, Mark::Ready, "critical chain" },
        { false, Bar::StageRunning, Mark::Critical, "critical log line (listed below)" },
        { false, Bar::StageRunning, Mark::ExpectedCritical, "expected critical line" },
    };
    // 18 entries fit in the 4 * 5 = 20 places. More than 20 stop the build until kLegendLines
    // grows, and with it the size rule.
    static_assert(sizeof(entries) / sizeof(entries[0]) <= kLegendLines * kLegendColumns,
        "the legend's lines in the size rule");
    const double columnWidth = (width - 2 * kMargin) / kLegendColumns;
    int index = 0;
    bool failedLoads = false;
    for (const Group& group : model.groups) {
        for (const Row& row : group.rows) {
            for (const RowMark& mark : row.marks)
                failedLoads = failedLoads || mark.kind == Mark::ModuleFailed;
        }
    }
    for (const Entry& entry : entries) {
        // A skipped entry doesn't advance index, so the used ones close up without holes.
        if (entry.bar ? !usedBars.contains(int(entry.barKind))
                      : !usedMarks.contains(int(entry.markKind)))
            continue;
        QString text = QLatin1String(entry.text);
        if (!entry.bar && entry.markKind == Mark::ModuleLoad && failedLoads)
            text += QLatin1String(" (hollow: failed)");
        const double x = kMargin + (index % kLegendColumns) * columnWidth;
        const double top = legendTop + (index / kLegendColumns) * kChartLineHeight;
        const QRectF swatch(x, top, 34, kChartLineHeight);
        if (entry.bar)
            drawBar(p, entry.barKind, swatch);
        else
            drawMark(p, entry.markKind, swatch.center(), 1);
        drawText(p, QRectF(x + 42, top, columnWidth - 46, kChartLineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, text, chartFont(11), kInk);
        ++index;
    }
}

// The critical lines, as numbered on the rows, below the legend.
void paintCriticals(QPainter* p, double width, const Model& model, double legendTop)
{
    if (model.criticals.isEmpty())
        return;
    // Counts the reserved legend lines, not the ones used, as the size rule does.
    double top = legendTop + kLegendLines * kChartLineHeight + 16;
    drawText(p, QRectF(kMargin, top, width - 2 * kMargin, kChartLineHeight),
        Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Critical log lines"),
        chartFont(kGroupHeadingSize, true), kInk);
    top += kChartLineHeight;
    const int listed = std::min<int>(model.criticals.size(), kChartMaxListedCriticals);
    for (int i = 0; i < listed; ++i, top += kChartLineHeight) {
        const Critical& c = model.criticals.at(i);
        drawMark(p, c.expected ? Mark::ExpectedCritical : Mark::Critical,
            QPointF(kMargin + 10, top + kChartLineHeight / 2.0), c.number);
        drawText(p, QRectF(kMargin + 26, top, 70, kChartLineHeight),
            Qt::AlignRight | Qt::AlignVCenter, formatMsFine(c.at), chartFont(11), kSoftInk);
        drawText(p, QRectF(kMargin + 108, top, 170, kChartLineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, c.row, chartFont(11, true), kInk);
        const QRectF textBox(kMargin + 284, top, width - 2 * kMargin - 284, kChartLineHeight);
        if (!c.expected) {
            drawText(p, textBox, Qt::AlignLeft | Qt::AlignVCenter, c.text, chartFont(11), kInk);
            continue;
        }
        // The reason in full after the line, which gives way when both do not fit.
        const QString why = QStringLiteral("expected: ") + expectedCriticalReason();
        const double whyWidth = QFontMetricsF(chartFont(11)).horizontalAdvance(why);
        // The line gets what the reason leaves: in a box 800 wide with a reason of 300, at most
        // 484, and the reason then starts at 500. Where the reason alone is too wide, the result
        // is negative and is raised to 0 below.
        const double textWidth = std::min(QFontMetricsF(chartFont(11)).horizontalAdvance(c.text),
            textBox.width() - whyWidth - 16);
        drawText(p, QRectF(textBox.left(), top, std::max(textWidth, 0.0) + 1, kChartLineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, c.text, chartFont(11), kInk);
        drawText(p,
            QRectF(textBox.left() + std::max(textWidth, 0.0) + 16, top, whyWidth + 1,
                kChartLineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, why, chartFont(11), kSoftInk);
    }
    if (model.criticals.size() > listed)
        drawText(p, QRectF(kMargin + 26, top, width - 2 * kMargin - 26, kChartLineHeight),
            Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("… and %1 more").arg(model.criticals.size() - listed), chartFont(11),
            kSoftInk);
}

void paintModel(QPainter* p, const Model& model, const QString& title)
{
    const Layout l = layoutFor(model);
    const double width = l.size.width();
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->fillRect(QRectF(0, 0, width, l.size.height()), Qt::white);
    paintTitle(p, width, model, title);
    const double legendTop = paintRows(p, l, model) + kAxisHeight;
    paintLegend(p, width, model, legendTop);
    paintCriticals(p, width, model, legendTop);
    p->restore();
}

QString defaultTitle()
{
    return QStringLiteral("zudurered start-up");
}

} // namespace

QSize chartSize(const RunModel& run)
{
    // Builds the whole model just to count its lines; paintChart() builds it again, so both calls
    // must get the same run for the size to match.
    return sizeOf(buildModel(run));
}

void paintChart(QPainter* painter, const RunModel& run, const QString& title)
{
    paintModel(painter, buildModel(run), title.isEmpty() ? defaultTitle() : title);
}

bool writeChart(const RunModel& run, const QString& file, const QString& title, QString* error)
{
    // The lambda below borrows model and chartTitle by reference, so writePicture() has to call it
    // before returning.
    const Model model = buildModel(run);
    const QString chartTitle = title.isEmpty() ? defaultTitle() : title;
    return writePicture(
        file, layoutFor(model).size, chartTitle, model.subtitle,
        [&](QPainter* painter) { paintModel(painter, model, chartTitle); }, error);
}

} // namespace zudhost
