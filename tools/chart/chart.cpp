#include "chart.h"

#include "chartstyle.h"
#include "summary.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zudhost {

namespace {

using namespace chartstyle;

// ---- What is drawn ----------------------------------------------------------

enum class Bar {
    StageQueued, // requested, waiting behind earlier requests
    StageRunning, // the stage run (or the front end's construction)
    ServiceAwaited, // a stage reads the service's property and it is not running
    ServiceStarting, // asked to start, not running yet
    ServiceUp, // running
    Recovery, // from the stop to the last module enabled again
    ModuleDisabled, // one module of a recovery, disabled
    Hibernated, // hibernate stage start to hibernate-resume stage end
};

enum class Mark {
    Ready, // stageReady received
    Stopped, // stopped() received
    ModuleLoad, // loadModule returned 0
    ModuleFailed, // loadModule returned another value
    StartRequest, // startService
    ServiceStop, // the service stopped
    Critical, // a critical log line, numbered
    ExpectedCritical, // one the device writes on every such boot (line 482 after a resume)
};

struct Segment
{
    double from = 0;
    double to = 0;
    Bar kind = Bar::StageRunning;
};

struct RowMark
{
    double at = 0;
    Mark kind = Mark::Ready;
    int number = 0; // critical lines only
};

struct Row
{
    QString label;
    QString prefix; // load order number of a module row
    int indent = 0;
    QList<Segment> segments;
    QList<RowMark> marks;
    QString note;
    double anchor = -1; // where the note may go when it fits neither right nor left
};

struct Group
{
    QString title;
    QList<Row> rows;
};

struct Critical
{
    double at = 0;
    int number = 0;
    QString row;
    QString text;
    bool expected = false;
};

struct Model
{
    QList<Group> groups;
    QList<Critical> criticals;
    double end = 0; // the last record's time
    QString subtitle;
    QString origin = QStringLiteral("the host started"); // what the axis counts from

    int lines() const
    {
        int n = 0;
        for (const Group& group : groups)
            n += 1 + group.rows.size();
        if (!criticals.isEmpty()) {
            n += 1 + std::min<int>(criticals.size(), kChartMaxListedCriticals);
            if (criticals.size() > kChartMaxListedCriticals)
                ++n;
        }
        return n;
    }
};

// A name as the chart prints it: bare, or "" for none.
QString shownName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("\"\"") : name;
}

QString plural(int n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

// ---- From the run to rows -----------------------------------------------------

// One service's row events in time order.
struct ServiceEvent
{
    enum Kind { StartRequest, Running, Stopped };
    double t = 0;
    Kind kind = Running;
};

QList<ServiceEvent> eventsOf(const ServiceRun& service)
{
    QList<ServiceEvent> events;
    for (double t : service.startRequests)
        events.append({ t, ServiceEvent::StartRequest });
    for (double t : service.running)
        events.append({ t, ServiceEvent::Running });
    for (double t : service.stopped)
        events.append({ t, ServiceEvent::Stopped });
    std::stable_sort(events.begin(), events.end(),
        [](const ServiceEvent& a, const ServiceEvent& b) { return a.t < b.t; });
    return events;
}

Row stageRow(const RunModel& run, const StageRun& stage, const QString& label)
{
    const double end = run.end;
    Row row;
    row.label = label;
    QStringList note;
    if (stage.startedAt < 0) {
        row.segments.append(
            { stage.requestedAt >= 0 ? stage.requestedAt : end, end, Bar::StageQueued });
        note.append(QStringLiteral("not started"));
    } else {
        if (stage.requestedAt >= 0)
            row.segments.append({ stage.requestedAt, stage.startedAt, Bar::StageQueued });
        // An end that a log does not give is drawn as a thin bar at the start.
        const double to
            = stage.finishedAt >= 0 ? stage.finishedAt : (stage.ended ? stage.startedAt : end);
        row.segments.append({ stage.startedAt, to, Bar::StageRunning });
        if (!stage.waits.isEmpty()) {
            QStringList names;
            for (const StageWait& wait : stage.waits)
                names.append(shownName(wait.service));
            note.append(QStringLiteral("waited for ") + names.join(QLatin1String(", ")));
        }
        if (!stage.launched.isEmpty())
            note.append(QStringLiteral("launched ") + stage.launched.join(QLatin1String(", ")));
        if (stage.hibernated)
            note.append(QStringLiteral("hibernated"));
        if (stage.refused)
            note.append(QStringLiteral("refused"));
        // In the summary's words.
        const QString gaveUp = gaveUpText(stage);
        if (!gaveUp.isEmpty())
            note.append(gaveUp);
        if (stage.running())
            note.append(QStringLiteral("still running"));
    }
    if (stage.readyAt >= 0) {
        row.marks.append({ stage.readyAt, Mark::Ready, 0 });
        note.append(QStringLiteral("ready ") + formatMsFine(stage.readyAt));
    }
    if (stage.stoppedAt >= 0) {
        row.marks.append({ stage.stoppedAt, Mark::Stopped, 0 });
        note.append(QStringLiteral("stopped ") + formatMsFine(stage.stoppedAt));
    }
    if (stage.finishedAt >= 0 && stage.readyAt < 0 && stage.stoppedAt < 0)
        note.append(QStringLiteral("done ") + formatMsFine(stage.finishedAt));
    row.note = note.join(QStringLiteral(" · "));
    return row;
}

Row serviceRow(const RunModel& run, const ServiceRun& service)
{
    const double end = run.end;
    Row row;
    row.label = shownName(service.name);
    bool up = false;
    double upSince = 0;
    double startingSince = -1;
    QStringList runs;
    // A log that saw the first run without its time tells no window before it.
    bool untimedRun = service.firstRunUntimed;
    if (untimedRun)
        runs.append(QStringLiteral("at an unknown time"));
    for (const ServiceEvent& e : eventsOf(service)) {
        switch (e.kind) {
        case ServiceEvent::StartRequest:
            row.marks.append({ e.t, Mark::StartRequest, 0 });
            if (!up && startingSince < 0 && !untimedRun)
                startingSince = e.t;
            break;
        case ServiceEvent::Running:
            untimedRun = false;
            if (startingSince >= 0) {
                row.segments.append({ startingSince, e.t, Bar::ServiceStarting });
                startingSince = -1;
            }
            if (!up) {
                up = true;
                upSince = e.t;
                runs.append(formatMsFine(e.t));
            }
            break;
        case ServiceEvent::Stopped:
            untimedRun = false;
            if (up)
                row.segments.append({ upSince, e.t, Bar::ServiceUp });
            up = false;
            row.marks.append({ e.t, Mark::ServiceStop, 0 });
            break;
        }
    }
    if (startingSince >= 0 && run.knows.serviceStates)
        row.segments.append({ startingSince, end, Bar::ServiceStarting });
    if (up)
        row.segments.append({ upSince, end, Bar::ServiceUp });

    // Waits: per stage run, from a check that did not find it running to
    // the check that did (or the stage's last check of it). Drawn first,
    // under the other bars.
    QList<Segment> waits;
    for (const StageRun& stage : run.stages) {
        for (const StageWait& wait : stage.waits) {
            if (wait.service != service.name || wait.firstCheckAt < 0)
                continue;
            waits.append({ wait.firstCheckAt, std::max(wait.endAt(), wait.firstCheckAt),
                Bar::ServiceAwaited });
        }
    }
    row.segments = waits + row.segments;

    for (const Segment& s : row.segments) {
        if (s.kind == Bar::ServiceUp) {
            row.anchor = s.from;
            break;
        }
    }
    if (!runs.isEmpty())
        row.note = QStringLiteral("running ") + runs.join(QLatin1String(", "));
    else if (!run.knows.serviceStates && !run.seenRunning(service.name).isEmpty())
        row.note = QStringLiteral("running by ") + formatMsFine(run.seenRunning(service.name).first());
    else if (!run.knows.serviceStates)
        row.note = QStringLiteral("running: unknown");
    else
        row.note = QStringLiteral("never running");
    return row;
}

Model buildModel(const RunModel& run)
{
    const double first = run.start >= 0 ? run.start : 0;
    const double end = run.end;
    Model model;
    model.end = end;

    // Stages, with the front end's construction first.
    Group stageGroup;
    stageGroup.title = QStringLiteral("Stages");
    {
        Row row;
        row.label = QStringLiteral("SvcControl construction");
        const double to = run.constructionEnd >= 0 ? run.constructionEnd : end;
        row.segments.append({ first, to, Bar::StageRunning });
        row.note = QStringLiteral("resume preparation, %1").arg(formatMsFine(to - first));
        stageGroup.rows.append(row);
    }
    const QStringList labels = run.stageLabels();
    for (int i = 0; i < run.stages.size(); ++i)
        stageGroup.rows.append(stageRow(run, run.stages.at(i), labels.at(i)));
    model.groups.append(stageGroup);

    // Module loads in load order.
    if (!run.modules.isEmpty()) {
        Group group;
        QStringList by;
        for (const ModuleLoad& load : run.modules) {
            const QString name = load.stage >= 0 ? run.stages.at(load.stage).name : QString();
            if (!by.contains(name))
                by.append(name);
        }
        if (by.size() == 1 && !by.first().isEmpty())
            group.title = QStringLiteral("Modules loaded by %1, in load order").arg(by.first());
        else
            group.title = QStringLiteral("Modules loaded, in load order");
        for (int i = 0; i < run.modules.size(); ++i) {
            const ModuleLoad& load = run.modules.at(i);
            Row row;
            row.prefix = QString::number(i + 1);
            row.label = shownName(load.name);
            row.marks.append(
                { load.at, load.result == 0 ? Mark::ModuleLoad : Mark::ModuleFailed, 0 });
            row.note = formatMsFine(load.at);
            if (load.result != 0)
                row.note += QStringLiteral(" · failed (%1)").arg(load.result);
            if (load.stage >= 0 && !run.stages.at(load.stage).isEarly())
                row.note += QStringLiteral(" · in ") + run.stages.at(load.stage).name;
            group.rows.append(row);
        }
        model.groups.append(group);
    }

    // Services in order of first appearance; those only listed are left out.
    int services = 0; // rows, for the subtitle
    {
        Group group;
        group.title = QStringLiteral("Services");
        for (const ServiceRun* service : run.shownServices())
            group.rows.append(serviceRow(run, *service));
        services = group.rows.size();
        if (!group.rows.isEmpty())
            model.groups.append(group);
    }

    // Recoveries, each with the modules it disabled.
    int recoveryGroup = -1; // index into model.groups
    QList<int> recoveryRows; // each recovery's row in its group
    if (!run.recoveries.isEmpty()) {
        Group group;
        group.title = QStringLiteral("Recoveries");
        for (const Recovery& recovery : run.recoveries) {
            recoveryRows.append(group.rows.size());
            Row row;
            row.label = QStringLiteral("Recovery of %1").arg(shownName(recovery.service));
            const double from = recovery.from();
            row.segments.append({ from, recovery.open() ? end : recovery.endedAt, Bar::Recovery });
            QStringList names;
            for (const DisabledModule& module : recovery.modules)
                names.append(shownName(module.name));
            row.note = QStringLiteral("disabled %1 · %2")
                           .arg(names.join(QLatin1String(", ")),
                               recovery.open() ? QStringLiteral("still open")
                                               : formatMsFine(recovery.endedAt - from));
            group.rows.append(row);
            for (const DisabledModule& module : recovery.modules) {
                Row sub;
                sub.indent = 1;
                sub.label = shownName(module.name);
                sub.segments.append({ module.disabledAt,
                    module.enabledAt >= 0 ? module.enabledAt : end, Bar::ModuleDisabled });
                sub.note = module.enabledAt >= 0
                    ? QStringLiteral("enabled again ") + formatMsFine(module.enabledAt)
                    : QStringLiteral("still disabled");
                group.rows.append(sub);
            }
        }
        recoveryGroup = model.groups.size();
        model.groups.append(group);
    }

    // Hibernation periods.
    if (!run.hibernations.isEmpty()) {
        Group group;
        group.title = QStringLiteral("Hibernation");
        for (const Hibernation& period : run.hibernations) {
            Row row;
            row.label = group.rows.isEmpty()
                ? QStringLiteral("Hibernated")
                : QStringLiteral("Hibernated #%1").arg(group.rows.size() + 1);
            const bool resumed = period.to >= 0;
            row.segments.append({ period.from, resumed ? period.to : end, Bar::Hibernated });
            row.note = resumed ? formatMsFine(period.to - period.from) : QStringLiteral("not resumed");
            group.rows.append(row);
        }
        model.groups.append(group);
    }

    // Critical lines, numbered in time order, on the row they belong to.
    Row* elsewhere = nullptr;
    for (int i = 0; i < run.criticals.size(); ++i) {
        const CriticalLine& critical = run.criticals.at(i);
        Row* row = nullptr;
        Group& stagesGroup = model.groups.first();
        switch (critical.place) {
        case CriticalLine::Construction: row = &stagesGroup.rows.first(); break;
        case CriticalLine::Stage: row = &stagesGroup.rows[1 + critical.index]; break;
        case CriticalLine::Recovery:
            if (recoveryGroup >= 0 && critical.index >= 0 && critical.index < recoveryRows.size())
                row = &model.groups[recoveryGroup].rows[recoveryRows.at(critical.index)];
            break;
        case CriticalLine::Elsewhere: break;
        }
        if (!row) {
            if (!elsewhere) {
                Row other;
                other.label = QStringLiteral("Outside any stage");
                stagesGroup.rows.append(other);
                elsewhere = &stagesGroup.rows.last();
            }
            row = elsewhere;
        }
        row->marks.append(
            { critical.at, critical.expected ? Mark::ExpectedCritical : Mark::Critical, i + 1 });
        model.criticals.append(
            { critical.at, i + 1, row->label, critical.text, critical.expected });
    }

    // One line about the whole run.
    QStringList summary;
    for (const StageRun& stage : run.stages) {
        if (stage.stage == stages::NormalStage && stage.readyAt >= 0) {
            summary.append(QStringLiteral("NormalStage ready at ") + formatMsFine(stage.readyAt));
            break;
        }
    }
    summary.append(plural(run.stages.size(), "stage request", "stage requests"));
    summary.append(plural(run.modules.size(), "module loaded", "modules loaded"));
    summary.append(plural(services, "service", "services"));
    summary.append(plural(run.recoveries.size(), "recovery", "recoveries"));
    summary.append(plural(run.criticals.size(), "critical line", "critical lines"));
    summary.append(QStringLiteral("run of ") + formatMsFine(end));
    model.subtitle = summary.join(QStringLiteral("  ·  "));
    if (!run.knows.requests && run.start >= 0) // records, but not the host's: a log
        model.origin = QStringLiteral("the log's first sequencer line");
    return model;
}

// ---- Drawing ------------------------------------------------------------------

constexpr int kRowsTop = 100;
constexpr int kAxisHeight = 52;
constexpr int kLegendLines = 3;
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
            if (x1 > w) {
                y1 = x1 - w;
                x1 = w;
            }
            if (x2 < 0) {
                y2 = h + x2;
                x2 = 0;
            }
            if (y2 <= y1)
                continue;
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
    case Bar::ServiceAwaited: {
        const QRectF r = band(16);
        p->setPen(Qt::NoPen);
        p->setBrush(Qt::white);
        p->drawRect(r);
        hatch(p, r, kSoftInk, Hatch::Backslash, 5);
        p->setPen(QPen(kSoftInk, 1));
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
    return kind == Mark::Critical || kind == Mark::ExpectedCritical ? 8
        : kind == Mark::StartRequest                                ? 1.5
                                                                    : 6;
}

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
    const double labelColumn = std::clamp(kPrefixWidth + widest + 20, 200.0, 420.0);
    layout.plotLeft = kMargin + labelColumn;
    layout.plotRight = kChartWidth - kMargin - 8;
    const double range = model.end > 0 ? model.end : 1;
    layout.step = niceStep(range);
    layout.axisEnd = std::ceil(range / layout.step - 1e-9) * layout.step;
    if (layout.axisEnd <= 0)
        layout.axisEnd = layout.step;
    return layout;
}

void drawRow(QPainter* p, const Layout& l, const Row& row, double top, const QColor& background)
{
    const double cy = top + kChartLineHeight / 2.0;

    // Label column.
    const QFont labelFont = chartFont(12);
    if (!row.prefix.isEmpty())
        drawText(p, QRectF(kMargin, top, kPrefixWidth - 6, kChartLineHeight),
            Qt::AlignRight | Qt::AlignVCenter, row.prefix, chartFont(11), kSoftInk);
    const double labelX = kMargin + kPrefixWidth + row.indent * kIndentWidth;
    drawText(p, QRectF(labelX, top, l.plotLeft - labelX - 12, kChartLineHeight),
        Qt::AlignLeft | Qt::AlignVCenter, row.label, labelFont, kInk, Qt::ElideMiddle);

    // Bars, then marks over them.
    double contentLeft = l.plotRight;
    double contentRight = l.plotLeft;
    // The widest plain bar, which can hold the note: white on a running
    // stage, ink on a queued one.
    QRectF roomy;
    Bar roomyKind = Bar::StageRunning;
    for (const Segment& s : row.segments) {
        const double x1 = l.x(s.from);
        const double x2 = std::max(l.x(s.to), x1 + 2);
        drawBar(p, s.kind, QRectF(x1, top, x2 - x1, kChartLineHeight));
        if ((s.kind == Bar::StageRunning || s.kind == Bar::StageQueued)
            && x2 - x1 > roomy.width()) {
            roomy = QRectF(x1, top, x2 - x1, kChartLineHeight);
            roomyKind = s.kind;
        }
        contentLeft = std::min(contentLeft, x1);
        contentRight = std::max(contentRight, x2);
    }
    double lastCritical = -1e9;
    QList<QPair<double, double>> marked; // the extent of each mark
    for (const RowMark& m : row.marks) {
        double x = l.x(m.at);
        if (m.kind == Mark::Critical || m.kind == Mark::ExpectedCritical) {
            // Numbered marks close together are set side by side.
            x = std::max(x, lastCritical + 17);
            lastCritical = x;
        }
        drawMark(p, m.kind, QPointF(x, cy), m.number);
        marked.append({ x - markRadius(m.kind), x + markRadius(m.kind) });
        contentLeft = std::min(contentLeft, x - markRadius(m.kind));
        contentRight = std::max(contentRight, x + markRadius(m.kind));
    }

    // The note goes right of the content when it fits, else left of it,
    // else inside the widest stage bar, else next to the running bar, else
    // in the widest free stretch of the row; never cut at the edge.
    if (!row.note.isEmpty()) {
        const QFont noteFont = chartFont(11);
        const double width = QFontMetricsF(noteFont).horizontalAdvance(row.note);
        const double right = kChartWidth - kMargin;
        const double left = l.plotLeft + 4;
        const double anchor = row.anchor >= 0 ? l.x(row.anchor) + 10 : -1;
        auto put = [&](double x, const QColor& ink, bool patch) {
            if (patch)
                p->fillRect(QRectF(x - 4, top + 5, width + 8, kChartLineHeight - 10), background);
            drawText(p, QRectF(x, top, width + 1, kChartLineHeight),
                Qt::AlignLeft | Qt::AlignVCenter, row.note, noteFont, ink);
        };
        // The stretches of the row that no bar and no mark takes.
        QList<QPair<double, double>> taken = marked;
        for (const Segment& s : row.segments) {
            const double x1 = l.x(s.from);
            taken.append({ x1, std::max(l.x(s.to), x1 + 2) });
        }
        std::sort(taken.begin(), taken.end());
        QPair<double, double> gap { 0, -1 };
        double from = left;
        for (const auto& extent : qAsConst(taken)) {
            if (extent.first - from > gap.second - gap.first)
                gap = { from, extent.first };
            from = std::max(from, extent.second);
        }
        double inBar = roomy.left() + 8;
        for (const auto& extent : qAsConst(marked)) {
            if (extent.second + 4 > inBar && extent.first - 4 < inBar + width)
                inBar = std::max(inBar, extent.second + 5);
        }
        if (contentRight + 8 + width <= right) {
            put(contentRight + 8, kSoftInk, false);
        } else if (contentLeft - 8 - width >= left) {
            put(contentLeft - 8 - width, kSoftInk, false);
        } else if (roomy.width() >= width + 16 && inBar + width <= roomy.right() - 4) {
            put(inBar, roomyKind == Bar::StageRunning ? QColor(Qt::white) : kInk, false);
        } else if (anchor >= 0 && anchor + width + 6 <= right) {
            put(anchor, kSoftInk, true); // over a thin bar, on the row's own background
        } else if (gap.second - gap.first >= width + 16) {
            put(gap.second - 8 - width, kSoftInk, false); // next to what follows it
        } else {
            put(std::max(left, std::min(contentRight + 8, right - width)), kSoftInk, true);
        }
    }
}

void drawTicks(QPainter* p, const Layout& l, double baseline)
{
    const QFont font = chartFont(11);
    const int count = qRound(l.axisEnd / l.step);
    for (int i = 0; i <= count; ++i) {
        const double x = l.x(i * l.step);
        drawText(p, QRectF(x - 40, baseline - 14, 80, 16), Qt::AlignHCenter | Qt::AlignBottom,
            tickText(i * l.step, l.step), font, kSoftInk);
    }
}

void paintModel(QPainter* p, const Model& model, const QString& title)
{
    const Layout l = layoutFor(model);
    const double width = l.size.width();
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->fillRect(QRectF(0, 0, width, l.size.height()), Qt::white);

    // The title in full: a smaller font before any of it is left out.
    int titleSize = 20;
    while (titleSize > 14
        && QFontMetricsF(chartFont(titleSize, true)).horizontalAdvance(title) > width - 2 * kMargin)
        --titleSize;
    drawText(p, QRectF(kMargin, 14, width - 2 * kMargin, 28), Qt::AlignLeft | Qt::AlignVCenter,
        title, chartFont(titleSize, true), kInk, Qt::ElideMiddle);
    drawText(p, QRectF(kMargin, 44, width - 2 * kMargin, 20), Qt::AlignLeft | Qt::AlignVCenter,
        model.subtitle, chartFont(12), kSoftInk);

    // Row bands first, grid over them, rows on top.
    const double rowsTop = kRowsTop;
    int lines = 0;
    for (const Group& group : model.groups)
        lines += 1 + group.rows.size();
    const double rowsBottom = rowsTop + lines * kChartLineHeight;
    {
        double y = rowsTop;
        int stripe = 0;
        for (const Group& group : model.groups) {
            y += kChartLineHeight;
            for (int i = 0; i < group.rows.size(); ++i, y += kChartLineHeight) {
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

    // Legend: the same drawing calls as the rows, for what the rows use.
    QSet<int> usedBars;
    QSet<int> usedMarks;
    for (const Group& group : model.groups) {
        for (const Row& row : group.rows) {
            for (const Segment& segment : row.segments)
                usedBars.insert(int(segment.kind));
            for (const RowMark& mark : row.marks)
                usedMarks.insert(
                    int(mark.kind == Mark::ModuleFailed ? Mark::ModuleLoad : mark.kind));
        }
    }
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
        { true, Bar::ServiceUp, Mark::Ready, "service running" },
        { false, Bar::StageRunning, Mark::ServiceStop, "service stopped" },
        { true, Bar::Recovery, Mark::Ready, "recovery window" },
        { true, Bar::ModuleDisabled, Mark::Ready, "module disabled" },
        { true, Bar::Hibernated, Mark::Ready, "hibernated" },
        { false, Bar::StageRunning, Mark::Critical, "critical log line (listed below)" },
        { false, Bar::StageRunning, Mark::ExpectedCritical, "expected critical line" },
    };
    static_assert(sizeof(entries) / sizeof(entries[0]) <= kLegendLines * kLegendColumns,
        "the legend's lines in the size rule");
    const double legendTop = rowsBottom + kAxisHeight;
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

    // Critical lines, as numbered on the rows.
    if (!model.criticals.isEmpty()) {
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
            const double textWidth
                = std::min(QFontMetricsF(chartFont(11)).horizontalAdvance(c.text),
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
    p->restore();
}

QString defaultTitle()
{
    return QStringLiteral("zudurered start-up");
}

} // namespace

QSize chartSize(const RunModel& run)
{
    return sizeOf(buildModel(run));
}

void paintChart(QPainter* painter, const RunModel& run, const QString& title)
{
    paintModel(painter, buildModel(run), title.isEmpty() ? defaultTitle() : title);
}

bool writeChart(const RunModel& run, const QString& file, QString* error, const QString& title)
{
    const Model model = buildModel(run);
    const QString chartTitle = title.isEmpty() ? defaultTitle() : title;
    return writePicture(file, layoutFor(model).size, chartTitle, model.subtitle,
        [&](QPainter* painter) { paintModel(painter, model, chartTitle); }, error);
}

} // namespace zudhost
