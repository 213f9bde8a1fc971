// Standard output as the modes' text streams write to it: whatever of a log
// their lines quote (a member's name, a service's or module's name) is made
// printable (terminalText()) on the way, so that no byte of it reaches the
// terminal as a control.
#pragma once

#include <QIODevice>
#include <QTextDecoder>

#include <cstdio>
#include <memory>

class QTextStream;

namespace zudhost {

class TerminalOutput : public QIODevice
{
public:
    explicit TerminalOutput(FILE* file = stdout);
    ~TerminalOutput() override;

    bool isSequential() const override { return true; }

    // A stream over the device, writing UTF-8 into it (which the device
    // decodes, escapes and writes in the locale's encoding).
    static void attach(QTextStream* stream, TerminalOutput* device);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    FILE* m_file;
    std::unique_ptr<QTextDecoder> m_decoder; // keeps a character split between writes
};

} // namespace zudhost
