/*
 * Gives charts their common look (font, palette, axis steps, elided text) and turns a caller's
 * drawing routine into an SVG or PNG file. The writer picks the format from the file name, sees to
 * it that an application object able to draw text exists, runs the routine once on a painter for
 * that format, and collects the result in memory. Only a finished picture goes to disk, and each
 * failure comes back as false with a message.
 */
#include "chart/chartstyle.h"

#include "cli/wholewrite.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cmath>
#include <memory>

namespace zudhost {
namespace chartstyle {

QFont chartFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Steers the fallback to another sans-serif face where DejaVu Sans is not installed.
    font.setStyleHint(QFont::SansSerif);
    // Pixels, not points, so that the text keeps its size whatever the resolution of the paint
    // device.
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

const QColor kInk(0x22, 0x22, 0x22);
const QColor kSoftInk(0x55, 0x55, 0x55);
const QColor kGrid(0xdd, 0xdd, 0xdd);
const QColor kStripe(0xf3, 0xf4, 0xf6);
const QColor kStageRunning(0x24, 0x47, 0x7f);
const QColor kStarting(0x3a, 0xa0, 0x8e);
const QColor kUp(0xb4, 0xdf, 0xbd);
const QColor kRecoveryInk(0xb0, 0x3a, 0x2e);
const QColor kRecoveryPaper(0xf7, 0xd9, 0xd5);
const QColor kDisabled(0xe6, 0x9f, 0x96);
const QColor kHibernateInk(0x5b, 0x3f, 0x8f);
const QColor kHibernatePaper(0xe4, 0xdc, 0xf2);
const QColor kModule(0xf0, 0xa0, 0x20);
const QColor kCritical(0xd6, 0x27, 0x28);
const QColor kExpected(0x8a, 0x8a, 0x8a);

void drawText(QPainter* p, const QRectF& r, int flags, const QString& text, const QFont& font,
    const QColor& colour, Qt::TextElideMode elide)
{
    p->save();
    p->setFont(font);
    p->setPen(colour);
    // Measured with the same font it is drawn in; text wider than the rectangle is shortened with
    // an ellipsis.
    const QString shown = QFontMetricsF(font).elidedText(text, elide, r.width());
    p->drawText(r, flags | Qt::TextSingleLine, shown);
    p->restore();
}

// The smallest 1, 2, 5 or 10 times a power of ten that cuts the range into at most eight steps.
// For 3000, raw is 375 and magnitude 100, so the step is 500. The range must be above zero, since
// its logarithm is taken.
double niceStep(double range)
{
    const double raw = range / 8;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : { 1.0, 2.0, 5.0, 10.0 }) {
        if (factor * magnitude >= raw)
            return factor * magnitude;
    }
    return 10 * magnitude;
}

QString tickText(double value, double step)
{
    // One decimal for each tenfold that lifts the step to 1: a step of 0.05 gives two, 500 none.
    // The small tolerance keeps a rounding error just below 1 from adding a digit.
    int decimals = 0;
    for (double s = step; s < 1 - 1e-9 && decimals < 6; s *= 10)
        ++decimals;
    return QString::number(value, 'f', decimals);
}

bool writePicture(const QString& file, QSize size, const QString& title,
    const QString& description, const std::function<void(QPainter*)>& paint, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QString suffix = QFileInfo(file).suffix().toLower();
    const bool svg = suffix == QLatin1String("svg");
    if (!svg && suffix != QLatin1String("png"))
        return fail(QStringLiteral("%1: the chart's file name must end in .svg or .png").arg(file));

    // Fonts need a QGuiApplication; make one for the call when the process
    // has no application object.
    std::unique_ptr<QGuiApplication> ownApp;
    // QGuiApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "zudurered-chart";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance()) {
        const bool setPlatform = !qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
        if (setPlatform)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        ownApp = std::make_unique<QGuiApplication>(argc, argv);
        // The platform is chosen during construction, so the environment can go back to how it
        // was.
        if (setPlatform)
            qunsetenv("QT_QPA_PLATFORM");
    } else if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return fail(QStringLiteral("%1: drawing the chart needs a QGuiApplication, and this "
                                   "process has a plain QCoreApplication")
                        .arg(file));
    }

    // Drawn into memory, then written unbuffered and whole, so that a write
    // cut short (a full disk, a file size limit) is seen with its reason.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        // A view box equal to the size makes one user unit one pixel, as in the PNG.
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setResolution(96);
        generator.setTitle(title);
        generator.setDescription(description);
        QPainter painter;
        if (!painter.begin(&generator))
            return fail(QStringLiteral("%1: cannot draw the SVG").arg(file));
        paint(&painter);
        // The generator writes its document when painting ends, so this must come before the
        // buffer is read.
        painter.end();
    } else {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(3780); // 96 dpi
        image.setDotsPerMeterY(3780);
        image.fill(Qt::white);
        QPainter painter(&image);
        paint(&painter);
        painter.end();
        QImageWriter writer(&buffer, "png");
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
            return fail(
                QStringLiteral("%1: cannot write the PNG: %2").arg(file, writer.errorString()));
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier chart
    // intact.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !writeWhole(&out, buffer.data())
        || !out.commit())
        return fail(QStringLiteral("--chart %1: cannot write: %2").arg(file, out.errorString()));
    return true;
}

} // namespace chartstyle
} // namespace zudhost
