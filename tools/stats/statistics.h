// Statistics over many start-ups: for each figure (statistics.h's Figure)
// its samples, kept as float milliseconds (4 bytes a start-up a figure, and
// nothing else of a start-up), the start-ups at its extremes, what held each
// boot stage how often, the critical lines, and the start-ups left out of
// the timings (timed out, gave up, cut, refused), counted and the first
// ones named.
#pragma once

#include "stats/figures.h"
#include "stats/samples.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace zudhost {

// A start-up as the statistics name it: its input and its number there.
struct StartupName
{
    int source = -1; // index into Statistics::sources
    int number = 0;
    // The value of --boot that reads it back ("ID:K" in the journal's
    // forms, which count boots); empty: the number.
    QString boot;
};

// Quantile p (0 to 1) of sorted samples, interpolated between the two
// nearest ranks (h = (n - 1) p): the median of an even count is the mean of
// the middle two. NaN for no samples.
double quantile(const Samples& sorted, double p);

constexpr int kSlowestNamed = 3;

struct FigureSamples
{
    Figure::Kind kind = Figure::Whole;
    QString label;
    QString key;
    Samples values; // sorted once finish() has run
    float min = 0;
    float max = 0;
    StartupName fastest; // at min
    // The slow tail: the kSlowestNamed slowest, slowest first (the first
    // start-up met at a value).
    QList<QPair<float, StartupName>> slowest;
    // The coarsest of its start-ups' time resolutions: 1000 where one is to
    // the second, which its figures are written to.
    double resolutionMs = 0;

    int count() const { return int(values.size()); }
    double median() const { return quantile(values, 0.5); }
};

struct Excluded
{
    qint64 count = 0;
    struct Named
    {
        StartupName startup;
        QString why;
    };
    QList<Named> first; // at most kNamedExcluded
};

struct CriticalTally
{
    qint64 startups = 0; // start-ups with at least one such line
    qint64 lines = 0;
    qint64 expected = 0; // of the lines
};

class Statistics
{
public:
    static constexpr int kNamedExcluded = 10;

    // The input a start-up comes from; fromLog: a device log, which
    // --log FILE --boot N opens.
    int addSource(const QString& name, bool fromLog);
    void add(StartupName startup, const StartupFigures& figures);
    // Sorts the samples; call once after the last add().
    void finish();

    QString nameOf(StartupName startup) const;

    QStringList sources;
    QList<bool> sourceIsLog;
    qint64 startups = 0;
    qint64 complete = 0;
    Excluded gaveUp;
    Excluded cut;
    Excluded refused;
    Excluded timedOut;
    // Start-ups that did not complete, each once; those a log begins inside
    // are not among them (no failure of theirs), but counted apart.
    qint64 failed = 0;
    qint64 begunInside = 0;
    // In order: the whole start-up, the stages and the services, each in
    // order of first appearance.
    QList<FigureSamples> figures;
    // Per boot stage (in order of first appearance), how many complete
    // start-ups each service held it; an empty name: none held it.
    QList<QPair<QString, QList<QPair<QString, qint64>>>> held;
    QMap<int, CriticalTally> criticals; // by source line, -1: without one
    QMap<int, qint64> criticalsPerStartup; // number of critical lines -> start-ups

    const FigureSamples* figure(const QString& label) const;

private:
    void exclude(Excluded& list, StartupName startup, const QString& why);

    QHash<QString, int> m_figureIndex;
};

} // namespace zudhost
