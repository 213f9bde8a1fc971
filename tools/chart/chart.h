// The start-up chart: one run, as the run model holds it, drawn as a
// timeline. Rows, top to bottom, on one shared millisecond axis: the front
// end's construction and each stage request (queued, running, ready or stopped),
// the modules the early stages loaded in load order, each service (asked to
// start, waited for by a stage, running, stopped), each recovery window with
// the modules it disabled, and each hibernation period. Critical log lines
// are numbered marks on the row they belong to and are listed under the
// legend.
//
// One drawing routine serves both outputs, SVG through QSvgGenerator and
// PNG through QImage, and paintChart().
//
// Text needs a QGuiApplication (fonts come from the platform plug-in). When
// the process has no application object at all, writeChart() makes one for
// the call (on the "offscreen" platform unless QT_QPA_PLATFORM names
// another) and destroys it before returning. A process whose application
// object is a plain QCoreApplication cannot draw text: writeChart() then
// fails with an error saying so.
#pragma once

#include "run/runmodel.h"

#include <QList>
#include <QSize>
#include <QString>

class QPainter;

namespace zudhost {

// Size rule: the width is always kChartWidth. The height is
// kChartFixedHeight plus kChartLineHeight for every line of the chart:
// each group heading ("Stages", "Modules loaded, in load order",
// "Services", "Recoveries", "Hibernation"; a group without rows is left
// out), each row, and, when the run has critical log lines, one heading
// line plus one line per critical line listed (at most
// kChartMaxListedCriticals, then one more line saying how many were left
// out).
constexpr int kChartWidth = 1200;
constexpr int kChartLineHeight = 24;
constexpr int kChartFixedHeight = 280;
constexpr int kChartMaxListedCriticals = 12;

// The size of the chart of this run, in pixels (SVG user units).
QSize chartSize(const RunModel& run);

// Draws the chart of this run with its top-left corner at (0, 0), in
// the size chartSize() gives. Needs a QGuiApplication.
void paintChart(QPainter* painter, const RunModel& run, const QString& title);

// Writes the chart to file: SVG when its name ends in ".svg", PNG when it
// ends in ".png" (either letter case). Returns false and sets *error (when
// given) if the name has another ending, no application object can draw
// text, or the file cannot be written. An empty title gives a default one.
// (The arguments come in the order of writeTrace() and writeDistributionChart().)
bool writeChart(const RunModel& run, const QString& file, const QString& title, QString* error);

} // namespace zudhost
