// The logs --stats reads at scale: zud_stats_logs DIR LOGS PER_LOG writes
// LOGS device logs of PER_LOG generated start-ups each into DIR (made when
// missing), with another program's line before each start-up. The figures
// vary from start-up to start-up by a fixed sequence: every run writes the
// same bytes.
#include "startup_log.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: zud_stats_logs DIR LOGS PER_LOG\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const int logs = std::atoi(argv[2]);
    const int perLog = std::atoi(argv[3]);
    if (!QDir().mkpath(dir) || logs < 1 || perLog < 1) {
        std::fprintf(stderr, "zud_stats_logs: bad arguments\n");
        return 2;
    }
    quint32 state = 12345;
    auto next = [&state](int range) {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % quint32(range));
    };
    for (int l = 0; l < logs; ++l) {
        QByteArray text;
        for (int i = 0; i < perLog; ++i) {
            zudtest::GeneratedStartup s;
            // Skewed as boot times are: a floor and a long tail.
            s.directMs = 250 + next(40) + (next(20) == 0 ? next(400) : 0) + next(1000) / 1000.0;
            s.normalMs = 400 + next(60) + (next(20) == 0 ? next(600) : 0) + next(1000) / 1000.0;
            s.storageMs = 30 + next(15) + next(1000) / 1000.0;
            s.directHeldBy = next(4) == 0 ? QStringLiteral("camera") : QStringLiteral("vehicle");
            text += "launcher: compositor ready\n";
            text += zudtest::startupLog(s, 10.0 * (i + 1));
        }
        QFile file(QDir(dir).filePath(QStringLiteral("device-%1.log").arg(l, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
            std::fprintf(stderr, "zud_stats_logs: cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    return 0;
}
