/*
 * Takes the UTF-8 bytes of a text stream, makes the decoded text printable and writes it to a C
 * FILE.
 */
#include "cli/terminaloutput.h"

#include "cli/message.h"

#include <QTextCodec>
#include <QTextStream>

namespace zudhost {

TerminalOutput::TerminalOutput(FILE* file)
    : m_file(file),
      m_decoder(QTextCodec::codecForName("UTF-8")->makeDecoder())
{
    open(QIODevice::WriteOnly);
}

TerminalOutput::~TerminalOutput() = default;

void TerminalOutput::attach(QTextStream* stream, TerminalOutput* device)
{
    stream->setDevice(device);
    stream->setCodec("UTF-8");
}

qint64 TerminalOutput::writeData(const char* data, qint64 size)
{
    const QByteArray bytes = terminalText(m_decoder->toUnicode(data, int(size))).toLocal8Bit();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_file) != size_t(bytes.size()))
        return -1;
    // Reports the size of the input: escaping and re-encoding can change how many bytes go to the
    // file.
    return size;
}

} // namespace zudhost
