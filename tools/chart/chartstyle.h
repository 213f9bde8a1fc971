// The look the host's charts share (the start-up timeline and the
// distributions of many start-ups): fonts, colours, text, axis steps, and
// the writing of one drawing routine to SVG (QSvgGenerator) or PNG (QImage).
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace zudhost {
namespace chartstyle {

constexpr int kMargin = 24;

QFont chartFont(int pixelSize, bool bold = false);

// Colours are chosen to stay apart in grey: each bar kind differs from the
// others in lightness, in pattern or in height.
extern const QColor kInk;
extern const QColor kSoftInk;
extern const QColor kGrid;
extern const QColor kStripe;
extern const QColor kStageRunning;
extern const QColor kStarting;
extern const QColor kUp;
extern const QColor kRecoveryInk;
extern const QColor kRecoveryPaper;
extern const QColor kDisabled;
extern const QColor kHibernateInk;
extern const QColor kHibernatePaper;
extern const QColor kModule;
extern const QColor kCritical;
extern const QColor kExpected;

// Text in one line, elided to the rectangle's width.
void drawText(QPainter* p, const QRectF& r, int flags, const QString& text, const QFont& font,
    const QColor& colour, Qt::TextElideMode elide = Qt::ElideRight);

// An axis step of 1, 2 or 5 times a power of ten, for about eight ticks.
double niceStep(double range);
QString tickText(double value, double step);

// Writes paint's drawing of the given size to file: SVG when its name ends
// in ".svg", PNG when it ends in ".png" (either letter case). False with
// *error (when given) for another ending, no application object that can
// draw text (one is made for the call when the process has none), or a file
// it cannot write.
bool writePicture(const QString& file, QSize size, const QString& title,
    const QString& description, const std::function<void(QPainter*)>& paint, QString* error);

} // namespace chartstyle
} // namespace zudhost
