// Device logs of generated start-ups, in the form of Qt's output under
// QT_MESSAGE_PATTERN="%{time process} %{type} %{function}:%{line} %{message}":
// resume preparation, a resume stage that asks for one service, the direct
// stage and the normal stage, each held by the service named, with the
// figures the statistics read chosen by the caller. For the statistics'
// tests and their benchmark.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <algorithm>

namespace zudtest {

struct GeneratedStartup
{
    double directMs = 300; // direct stage, start to ready
    double normalMs = 500; // normal stage, start to ready
    double storageMs = 50; // "storage", start request to running (less than directMs)
    QString directHeldBy = QStringLiteral("vehicle");
    QString normalHeldBy = QStringLiteral("media");
    bool normalGivesUp = false; // the normal stage gives up waiting for normalHeldBy

    // When the direct stage starts, from the start-up's first line.
    static constexpr double kDirectStartMs = 2.5;
    double wholeMs() const { return kDirectStartMs + directMs + normalMs; }
};

// The start-up's lines, its times from baseSeconds on.
inline QByteArray startupLog(const GeneratedStartup& s, double baseSeconds)
{
    const double direct = GeneratedStartup::kDirectStartMs;
    const double normal = direct + s.directMs;
    const double end = normal + s.normalMs;
    QList<QPair<double, QString>> lines = {
        { 0, "debug AutoPrint::AutoPrint(const char*, const char*):175 [exeSVC] [Debug] "
             "prepare4ActivityResume [--IN--]" },
        { 0.5, "debug AutoPrint::~AutoPrint():180 [exeSVC] [Debug] prepare4ActivityResume [--OUT--]" },
        { 1, "debug AutoPrint::AutoPrint(const char*, const char*):175 [exeSVC] [Debug] "
             "resumeStageRun [--IN--]" },
        { 1.2, "debug void ExeSvcControl::startDependService(QSharedPointer<_DependModuleInfo>):328 "
               "[exeSVC] start depend services  \"storage\"" },
        { 2, "debug AutoPrint::~AutoPrint():180 [exeSVC] [Debug] resumeStageRun [--OUT--]" },
        { direct, "debug void ExeSvcControl::directStageRun():479 [exeSVC] exeSvcControl thread  "
                  "directStageRun 0x7f42cdfff6c0 QTime(\"17:30:18.932\")" },
        { direct + 0.1, "critical void ExeSvcControl::directStageRun():482 [exeSVC] line: 482 "
                        "property_set(PROPKEY_SDK_STEP1_START, \"1\")" },
        { 1.2 + s.storageMs,
            "debug void ExeSvcControl::onServiceStateChanged(QString, QString):79 [exeSVC] "
            "--------- onServiceStateChanged 79 resumeSvc: \"\" cursvc: \"storage\" \"running\" "
            "thread  0x7f42cdfff6c0" },
        { normal, QStringLiteral("debug bool ExeSvcControl::_checkServiceState(QStringList&):714 "
                                 "[exeSVC] \"%1\" is running")
                      .arg(s.directHeldBy) },
        { normal, "debug void ExeSvcControl::directStageRun():535 [exeSVC] emit direct stage ready  "
                  "QTime(\"17:30:19.238\")" },
        { normal, "debug void ExeSvcControl::normalStageRun():543 [exeSVC] exeSvcControl thread  "
                  "normalStageRun 0x7f42cdfff6c0 QTime(\"17:30:19.238\")" },
    };
    if (s.normalGivesUp) {
        lines.append({ end, "debug void ExeSvcControl::normalStageRun():560 [exeSVC] Normal Stage "
                            "is still waiting for server running.plz check." });
    } else {
        lines.append({ end, QStringLiteral("debug bool ExeSvcControl::_checkServiceState("
                                           "QStringList&):714 [exeSVC] \"%1\" is running")
                                .arg(s.normalHeldBy) });
        lines.append({ end, "debug void ExeSvcControl::normalStageRun():604 [exeSVC] emit normal "
                            "stage ready QTime(\"17:30:19.738\")" });
    }
    std::stable_sort(lines.begin(), lines.end(),
        [](const QPair<double, QString>& a, const QPair<double, QString>& b) {
            return a.first < b.first;
        });
    QByteArray text;
    for (const auto& line : qAsConst(lines)) {
        // Whole microseconds, as the prefix gives them.
        const qint64 us = qRound64(baseSeconds * 1e6 + line.first * 1000);
        text += QByteArray::number(us / 1000000) + '.'
            + QByteArray::number(us % 1000000).rightJustified(6, '0') + ' ' + line.second.toUtf8()
            + '\n';
    }
    return text;
}

} // namespace zudtest
