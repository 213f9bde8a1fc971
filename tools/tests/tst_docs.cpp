// The commands the README and docs/ show still work and still print what
// the text shows. A ```console block is a shell session: each "$ " line is a
// command (a line ending in "\" goes on, a here-document is the command's
// too), the lines up to the next one what it prints, standard error
// included. In the expected text "..." stands for any text within a line, a
// line of "..." alone for any number of lines, and a time in milliseconds for
// any time (a simulated run's move by a millisecond or two). A page's commands run in
// one shell, in order, as pasted into a terminal, from a folder of their
// own that links the project's files: build/ there is this build tree,
// docs/ an empty folder, ./run.sh the host of this build (what ./run.sh runs
// once it has built), and HOME a folder of its own. Blocks marked
// "```console device" build for the device's processor: they run only with
// ZUD_DOCS_DEVICE_BUILD=1, which ./test.sh's cross SDK step sets.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Command
{
    int line = 0; // in the page, 1-based
    QString text;
    QStringList expected;
};

QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}

// The commands of every ```console block of a page, in order: with `device`
// those of the blocks marked "```console device" alone, else the others.
QList<Command> commandsOf(const QStringList& lines, bool device)
{
    static const QRegularExpression hereDocument(QStringLiteral("<<-?\\s*'?\"?(\\w+)'?\"?"));
    QList<Command> commands;
    bool inBlock = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (!inBlock) {
            inBlock = line.startsWith(QLatin1String("```console"))
                && (line.simplified() == QLatin1String("```console device")) == device;
            continue;
        }
        if (line.startsWith(QLatin1String("```"))) {
            inBlock = false;
            continue;
        }
        if (!line.startsWith(QLatin1String("$ "))) {
            if (!commands.isEmpty())
                commands.last().expected << line;
            continue;
        }
        Command command;
        command.line = i + 1;
        command.text = line.mid(2);
        while (command.text.endsWith(QLatin1Char('\\')) && i + 1 < lines.size())
            command.text += QLatin1Char('\n') + lines.at(++i);
        const QRegularExpressionMatch here = hereDocument.match(command.text);
        if (here.hasMatch()) {
            while (i + 1 < lines.size()) {
                command.text += QLatin1Char('\n') + lines.at(++i);
                if (lines.at(i) == here.captured(1))
                    break;
            }
        }
        commands << command;
    }
    return commands;
}

// A part of an expected line as a pattern: a time in milliseconds ("308 ms",
// "1.5ms") stands for any, however wide, since a simulated run's times move
// from run to run; the rest is literal.
QString partPattern(const QString& part)
{
    static const QRegularExpression time(QStringLiteral(" *\\d+(?:\\.\\d+)?(?= ?ms\\b)"));
    QString pattern;
    int at = 0;
    QRegularExpressionMatchIterator it = time.globalMatch(part);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(part.mid(at, m.capturedStart() - at))
            + QStringLiteral(" *\\d+(?:\\.\\d+)?");
        at = m.capturedEnd();
    }
    return pattern + QRegularExpression::escape(part.mid(at));
}

// The expected lines as a pattern: "..." any text, a line of "..." any lines.
QRegularExpression patternOf(const QStringList& expected)
{
    QString pattern = QStringLiteral("\\A");
    for (const QString& line : expected) {
        if (line == QLatin1String("...")) {
            pattern += QStringLiteral("(?:[^\\n]*\\n)*?");
            continue;
        }
        QStringList parts;
        for (const QString& part : line.split(QStringLiteral("...")))
            parts << partPattern(part);
        pattern += parts.join(QStringLiteral("[^\\n]*")) + QStringLiteral("\\n");
    }
    return QRegularExpression(pattern + QStringLiteral("\\z"));
}

QString normalised(const QString& output)
{
    QStringList lines = output.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

class TestDocs : public QObject
{
    Q_OBJECT

private slots:
    void commandsPrintWhatTheTextShows_data();
    void commandsPrintWhatTheTextShows();
};

void TestDocs::commandsPrintWhatTheTextShows_data()
{
    QTest::addColumn<QString>("page");
    const QString source = QStringLiteral(ZUD_SOURCE_DIR);
    QStringList pages { QStringLiteral("README.md") };
    for (const QString& name : QDir(source + QStringLiteral("/docs")).entryList({ QStringLiteral("*.md") }))
        pages << QStringLiteral("docs/") + name;
    for (const QString& page : pages)
        QTest::newRow(qPrintable(page)) << page;
}

void TestDocs::commandsPrintWhatTheTextShows()
{
    QFETCH(QString, page);
    const QString source = QStringLiteral(ZUD_SOURCE_DIR);
    const bool device = qEnvironmentVariableIntValue("ZUD_DOCS_DEVICE_BUILD") == 1;
    const QList<Command> commands = commandsOf(readLines(source + QLatin1Char('/') + page), device);
    if (commands.isEmpty())
        QSKIP(device ? "no console block of a device build" : "no console block");

    // The project's files as links, but for its build trees, docs/ and
    // ./run.sh: what the commands write stays in the test's folder.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work + QStringLiteral("/docs")));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home"))));
    QVERIFY(QFile::link(QStringLiteral(ZUD_BINARY_DIR), work + QStringLiteral("/build")));
    const QStringList own { QStringLiteral("docs"), QStringLiteral("run.sh"), QStringLiteral(".git") };
    for (const QString& name :
        QDir(source).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (!name.startsWith(QLatin1String("build")) && !own.contains(name))
            QVERIFY(QFile::link(source + QLatin1Char('/') + name, work + QLatin1Char('/') + name));
    }
    {
        QFile run(work + QStringLiteral("/run.sh"));
        QVERIFY(run.open(QIODevice::WriteOnly));
        run.write("#!/bin/sh\nexec \"" ZUD_HOST_PATH "\" \"$@\"\n");
        run.close();
        QVERIFY(run.setPermissions(run.permissions() | QFileDevice::ExeOwner));
    }

    // One shell for the page; a marker line before each command splits
    // what they print, and leaves $? as the command before set it.
    const QString marker = QStringLiteral("@@zud-doc-command %1@@\n");
    QString script = QStringLiteral("exec 2>&1\ncd '%1' || exit 1\n").arg(work);
    for (int k = 0; k < commands.size(); ++k)
        script += QStringLiteral("zud_status=$?; printf '%1'; (exit $zud_status)\n%2\n")
                      .arg(marker.arg(k).replace(QLatin1Char('\n'), "\\n"), commands.at(k).text);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    shell.setProcessEnvironment(env);
    shell.setWorkingDirectory(work);
    shell.start(QStringLiteral("bash"), { QStringLiteral("-c"), script });
    QVERIFY(shell.waitForStarted());
    shell.closeWriteChannel();
    QVERIFY2(shell.waitForFinished(600000), "the page's commands did not end within 10 minutes");
    const QString output = QString::fromUtf8(shell.readAllStandardOutput());

    for (int k = 0; k < commands.size(); ++k) {
        const QString begin = marker.arg(k);
        const int from = output.indexOf(begin);
        QVERIFY2(from >= 0,
            qPrintable(QStringLiteral("%1:%2: the shell ended before `%3`\n%4")
                           .arg(page)
                           .arg(commands.at(k).line)
                           .arg(commands.at(k).text, output.right(2000))));
        const int start = from + begin.size();
        const int end = k + 1 < commands.size() ? output.indexOf(marker.arg(k + 1), start) : output.size();
        const QString printed = normalised(output.mid(start, (end < 0 ? output.size() : end) - start));
        const QRegularExpression pattern = patternOf(commands.at(k).expected);
        QVERIFY2(pattern.isValid(), qPrintable(pattern.errorString()));
        QVERIFY2(pattern.match(printed).hasMatch(),
            qPrintable(QStringLiteral("%1:%2: `%3` printed\n%4---- where the text shows\n%5")
                           .arg(page)
                           .arg(commands.at(k).line)
                           .arg(commands.at(k).text, printed,
                               normalised(commands.at(k).expected.join(QLatin1Char('\n'))))));
    }
}

QTEST_GUILESS_MAIN(TestDocs)
#include "tst_docs.moc"
