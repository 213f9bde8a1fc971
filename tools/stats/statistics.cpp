/*
 * Tallies start-ups one at a time and turns them into sorted samples, extremes and counts. add()
 * counts the start-up, its critical lines and its exclusion first; a complete one then also adds
 * its figures and what held its stages. m_figureIndex maps a label to its position in figures, so
 * it has to be rebuilt whenever an insertion shifts them. addSource() hands out the index that a
 * StartupName carries, and finish() must run after the last add(), since quantile() expects sorted
 * samples.
 */
#include "stats/statistics.h"

#include <algorithm>
#include <cmath>

namespace zudhost {

double quantile(const Samples& sorted, double p)
{
    if (sorted.empty())
        return NAN;
    // For four samples and p = 0.5, h is 1.5: the result lies halfway between sorted[1] and
    // sorted[2]. The empty case has to return first, as size() - 1 would wrap around.
    const double h = (sorted.size() - 1) * p;
    const size_t below = size_t(std::floor(h));
    // At p = 1, below is already the last index; the clamp keeps above inside the samples.
    const size_t above = std::min(below + 1, sorted.size() - 1);
    const double lo = sorted[below];
    return lo + (h - double(below)) * (double(sorted[above]) - lo);
}

int Statistics::addSource(const QString& name, bool fromLog)
{
    // Both lists grow together, so one index serves for the name and the flag.
    sources.append(name);
    sourceIsLog.append(fromLog);
    return sources.size() - 1;
}

QString Statistics::nameOf(StartupName startup) const
{
    const QString source = sources.value(startup.source);
    if (startup.number == 0)
        return QStringLiteral("%1, the start-up it begins inside").arg(source);
    if (!startup.boot.isEmpty())
        return QStringLiteral("%1 --boot %2").arg(source, startup.boot);
    if (sourceIsLog.value(startup.source))
        return QStringLiteral("%1 --boot %2").arg(source).arg(startup.number);
    return source;
}

void Statistics::exclude(Excluded& list, StartupName startup, const QString& why)
{
    ++list.count;
    if (list.first.size() < kNamedExcluded)
        list.first.append({ startup, why });
}

void Statistics::add(StartupName startup, const StartupFigures& f)
{
    ++startups;
    QList<int> seenLines;
    for (const StartupFigures::Critical& c : f.criticals) {
        CriticalTally& tally = criticals[c.line];
        ++tally.lines;
        if (c.expected)
            ++tally.expected;
        if (!seenLines.contains(c.line)) {
            seenLines.append(c.line);
            ++tally.startups;
        }
    }
    ++criticalsPerStartup[f.criticals.size()];

    // Each start-up left out in one list: the first of its status's.
    const QString status = f.status();
    if (status == QLatin1String("timed_out"))
        exclude(timedOut, startup, f.timedOut);
    else if (status == QLatin1String("gave_up"))
        exclude(gaveUp, startup, f.gaveUp);
    else if (status == QLatin1String("cut"))
        exclude(cut, startup, f.cut);
    else if (status == QLatin1String("refused"))
        exclude(refused, startup, f.refused);
    // Leaving here keeps partial start-ups out of the samples and the held counts.
    if (!f.complete()) {
        ++(f.begunInside ? begunInside : failed);
        return;
    }
    ++complete;

    for (const Figure& figure : f.figures) {
        auto it = m_figureIndex.constFind(figure.label);
        if (it == m_figureIndex.constEnd()) {
            FigureSamples samples;
            samples.kind = figure.kind;
            samples.label = figure.label;
            samples.key = figure.key;
            // Kept in kind order, each kind in order of first appearance.
            int at = figures.size();
            // Stops at an equal kind, so a new label goes behind the earlier ones of its kind.
            while (at > 0 && figures.at(at - 1).kind > figure.kind)
                --at;
            figures.insert(at, samples);
            // The insertion may have moved later entries, so each stored position is renewed and
            // the label looked up again.
            m_figureIndex.clear();
            for (int i = 0; i < figures.size(); ++i)
                m_figureIndex.insert(figures.at(i).label, i);
            it = m_figureIndex.constFind(figure.label);
        }
        FigureSamples& samples = figures[it.value()];
        samples.resolutionMs = std::max(samples.resolutionMs, f.resolutionMs);
        const float value = float(figure.ms);
        // The first start-up at each extreme is the one named.
        if (samples.values.empty() || value < samples.min) {
            samples.min = value;
            samples.fastest = startup;
        }
        if (samples.values.empty() || value > samples.max)
            samples.max = value;
        // Strict comparisons let the earlier start-up win a tie. With 900, 800, 700 held, another
        // 800 goes in behind the first 800 and 700 drops out.
        if (samples.slowest.size() < kSlowestNamed || value > samples.slowest.last().first) {
            int at = samples.slowest.size();
            while (at > 0 && value > samples.slowest.at(at - 1).first)
                --at;
            samples.slowest.insert(at, { value, startup });
            if (samples.slowest.size() > kSlowestNamed)
                samples.slowest.removeLast();
        }
        samples.values.append(value);
    }

    for (const StartupFigures::Held& h : f.held) {
        auto stage = std::find_if(
            held.begin(), held.end(), [&h](const auto& entry) { return entry.first == h.stage; });
        if (stage == held.end()) {
            held.append({ h.stage, {} });
            // Appending can invalidate the iterator, so it is taken anew.
            stage = held.end() - 1;
        }
        auto service = std::find_if(stage->second.begin(), stage->second.end(),
            [&h](const auto& entry) { return entry.first == h.service; });
        if (service == stage->second.end())
            stage->second.append({ h.service, 1 });
        else
            ++service->second;
    }
}

void Statistics::finish()
{
    for (FigureSamples& samples : figures)
        samples.values.sort();
    // Most often first.
    for (auto& stage : held)
        std::stable_sort(stage.second.begin(), stage.second.end(),
            [](const auto& a, const auto& b) { return a.second > b.second; });
}

const FigureSamples* Statistics::figure(const QString& label) const
{
    // The pointer leads into figures, so don't keep it across an add(); null means no complete
    // start-up had that label.
    auto it = m_figureIndex.constFind(label);
    return it == m_figureIndex.constEnd() ? nullptr : &figures.at(it.value());
}

} // namespace zudhost
