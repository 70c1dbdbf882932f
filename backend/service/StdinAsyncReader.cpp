#include "StdinAsyncReader.h"

#include <QDebug>
#include <QThread>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace {
// How often a blocked read looks whether the owner wants the thread back.
constexpr int kPollStepMs = 200;
} // namespace

StdinAsyncReader::StdinAsyncReader(int fd)
    : m_fd(fd) {}

// Reads what is there; false at the end of input, on an error or when the
// thread is asked to stop.
bool StdinAsyncReader::readMore(QByteArray& buffer) {
    while (!QThread::currentThread()->isInterruptionRequested()) {
        pollfd pfd{m_fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, kPollStepMs);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, int(n));
        return true;
    }
    return false;
}

void StdinAsyncReader::start() {
    QByteArray buffer;
    bool more = true;
    while (true) {
        int end = buffer.indexOf('\n');
        if (end < 0 && !more) {
            if (buffer.isEmpty()) {
                return;
            }
            end = buffer.size(); // the last line of the input has no line feed
        }
        if (end < 0) {
            more = readMore(buffer);
            continue;
        }
        QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (line.endsWith('\r')) {
            line.chop(1); // a line ended by CR LF is the same line
        }
        if (line == "quit") {
            qDebug() << "StdinAsyncReader: quit read.";
            emit quitRead();
            return;
        }
    }
}
