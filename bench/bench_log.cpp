// 2. One log statement of each shape: through the logging header and through
// plain qDebug(), with debug output on and off.
#include "bench_common.h"
#include "paired.h"

#include <resume_info.h>
#include <utils/clog>

#include <QDebug>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>
#include <string>

namespace bench {
namespace {

// Times four log statements, each written twice: once through the logging header and once through
// qDebug(), as functions that take the same shared Items. registerLogBenchmarks() pairs the
// functions in a table and registers statement() for each row. statement() gives runPaired() four
// variants, each with a set-up step that switches debug output, and then works out the lines per
// statement. Both functions of a pair must log the same text and values, or their ratio compares
// different work.
#define BENCH_FILE "src/exesvc_svc.cpp"

struct Items
{
    QStringList modules;
    QMap<QString, QSharedPointer<_DependModuleInfo>> infos;
    int nameIndex = 41;
    int depIndex = -1;

    Items()
    {
        for (int i = 0; i < 50; ++i) {
            // Padding to five digits gives vx.module.00000 to vx.module.00049, so the map's order
            // by key is also the order of the list.
            const QString name = QStringLiteral("vx.module.%1").arg(i, 5, 10, QLatin1Char('0'));
            modules.append(name);
            // At i = 9, 19, 29, 39 and 49 the entry is a null pointer, so 5 of the 50 values are
            // null and 45 point to a new record.
            infos.insert(name,
                i % 10 == 9 ? QSharedPointer<_DependModuleInfo>()
                            : QSharedPointer<_DependModuleInfo>::create());
        }
    }
};

const Items& items()
{
    static const Items i;
    return i;
}

// The tracer's two lines written with qDebug(), from the same two members.
class QDebugTracer
{
public:
    QDebugTracer(const char* tag, const char* name)
        : m_tag(QString::fromUtf8(tag)),
          m_name(QString::fromUtf8(name))
    {
        // The QByteArray that toUtf8() returns lives until the end of the whole statement, so the
        // pointer from constData() is still valid while the line is written.
        qDebug() << m_tag.toUtf8().constData() << "[Debug]" << m_name.toUtf8().constData()
                 << "[--IN--]";
    }
    ~QDebugTracer()
    {
        qDebug() << m_tag.toUtf8().constData() << "[Debug]" << m_name.toUtf8().constData()
                 << "[--OUT--]";
    }

private:
    QString m_tag;
    QString m_name;
};

void shortClog(const Items&)
{
    CLOG_AT(QtDebugMsg, BENCH_FILE, 143, Q_FUNC_INFO) << "[exeSVC]"
                                                      << "~SvcControl";
}
void shortQDebug(const Items&)
{
    qDebug() << "[exeSVC]"
             << "~SvcControl";
}
void line304Clog(const Items& i)
{
    CLOG_AT(QtDebugMsg, BENCH_FILE, 304, Q_FUNC_INFO)
        << "[exeSVC]"
        << "parseDependences" << i.nameIndex << i.depIndex << i.modules;
}
void line304QDebug(const Items& i)
{
    qDebug() << "[exeSVC]"
             << "parseDependences" << i.nameIndex << i.depIndex << i.modules;
}
void line215Clog(const Items& i)
{
    CLOG_AT(QtDebugMsg, BENCH_FILE, 215, Q_FUNC_INFO) << "[exeSVC]"
                                                      << "final: " << i.infos << i.modules;
}
void line215QDebug(const Items& i)
{
    qDebug() << "[exeSVC]"
             << "final: " << i.infos << i.modules;
}
void tracerClog(const Items&)
{
    AutoPrint trace("[exeSVC]", "parseDependences");
}
void tracerQDebug(const Items&)
{
    QDebugTracer trace("[exeSVC]", "parseDependences");
}

using Statement = void (*)(const Items&);

// No statement, called the way the statements are: what the measuring itself
// costs per call, which the table takes off each figure. Through a pointer
// the caller cannot see through, so the call is not dropped.
void noStatement(const Items&) { }
Statement volatile g_noStatement = noStatement;

// The four runs of one statement side by side, a thousand statements per
// batch: through the header and through qDebug(), debug output on and off.
void statement(benchmark::State& state, Statement clog, Statement qdebug)
{
    const Items& i = items();
    auto on = [] { setDebugOutput(true); };
    auto off = [] { setDebugOutput(false); };
    takeHandledLines();
    runPaired(state,
        { { "clog_on", [&i, clog] { clog(i); }, on },
            { "qdebug_on", [&i, qdebug] { qdebug(i); }, on },
            { "clog_off", [&i, clog] { clog(i); }, off },
            { "qdebug_off", [&i, qdebug] { qdebug(i); }, off },
            { "no_statement", [&i, none = Statement(g_noStatement)] { none(i); }, off } },
        1000);
    // Lines that reached the handler per statement run with debug on.
    state.counters["lines"] = static_cast<double>(takeHandledLines())
        / (2.0 * 1000.0 * static_cast<double>(state.iterations()));
    setDebugOutput(true);
}

} // namespace

void registerLogBenchmarks()
{
    struct Shape
    {
        const char* name;
        Statement clog;
        Statement qdebug;
    };
    const Shape shapes[] = {
        { "short", shortClog, shortQDebug },
        { "line304_list50", line304Clog, line304QDebug },
        { "line215_map50", line215Clog, line215QDebug },
        { "tracer_pair", tracerClog, tracerQDebug },
    };
    for (const Shape& s : shapes) {
        benchmark::RegisterBenchmark(
            (std::string("log/") + s.name).c_str(), statement, s.clog, s.qdebug)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(1.0);
    }
}

} // namespace bench
