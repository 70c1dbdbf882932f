// The control protocol's line framing: any received line reads without fault,
// and a frame read back line by line, as the service reads a request, gives
// the texts that were framed.
#include "FuzzSupport.h"
#include "ZmrFraming.h"

#include <QStringList>

namespace {

// What the receiving side gets of a framed text: line breaks are blanks.
QString received(const QString& text) {
    return ZmrFraming::safeValue(text);
}

// The frame's lines as the socket's readLine() hands them, line feed included.
QList<QByteArray> lines(const QByteArray& frame) {
    QList<QByteArray> result;
    int start = 0;
    for (int end = frame.indexOf('\n'); end >= 0; end = frame.indexOf('\n', start)) {
        result.append(frame.mid(start, end - start + 1));
        start = end + 1;
    }
    FUZZ_CHECK(start == frame.size()); // a frame ends with its last line feed
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);

    for (const QByteArray& line : input.split('\n')) {
        const int count = ZmrFraming::parseCount(line + '\n');
        FUZZ_CHECK(count >= -1);
        if (count >= 0) {
            FUZZ_CHECK(ZmrFraming::parseCount(QByteArray::number(count) + '\n') == count);
        }
        const QString text = ZmrFraming::decodeLine(line);
        FUZZ_CHECK(!text.contains(QChar(0)));
        if (!line.contains('\0')) {
            // (A line with a NUL byte ends before it and loses one more
            // character to the line-feed cut: no peer of ours sends one.)
            FUZZ_CHECK(ZmrFraming::lineValue(line + '\n') == text);
        }
    }

    // Texts as the client has them (QString::fromUtf8 stops at a NUL byte).
    QList<QByteArray> parts = fuzz::pieces(input);
    const QString first = QString::fromUtf8(parts.takeFirst());
    QStringList values;
    for (const QByteArray& part : parts) {
        values.append(QString::fromUtf8(part));
    }
    const QList<QByteArray> frameLines = lines(ZmrFraming::frame(first, values));
    FUZZ_CHECK(frameLines.size() == values.size() + 2);
    FUZZ_CHECK(ZmrFraming::lineValue(frameLines.at(0)) == received(first));
    FUZZ_CHECK(ZmrFraming::parseCount(frameLines.at(1)) == values.size());
    for (int i = 0; i < values.size(); ++i) {
        FUZZ_CHECK(ZmrFraming::lineValue(frameLines.at(i + 2)) == received(values.at(i)));
    }
    return 0;
}
