/*
 * Cuts what a descriptor yields into lines: next() serves them from a buffer and reads another
 * chunk only when that holds no whole line.
 */
#include "LineReader.h"

#include <cerrno>
#include <unistd.h>

namespace rootbase {

bool LineReader::next(std::string& line) {
    for (;;) {
        const size_t end = m_buffer.find('\n', m_start);
        if (end != std::string::npos) {
            line.assign(m_buffer, m_start, end - m_start);
            m_start = end + 1;
            return true;
        }
        // Only the unfinished line stays.
        m_buffer.erase(0, m_start);
        m_start = 0;
        // A last line without a newline is still handed out; the call after it finds the buffer
        // empty and returns false.
        if (m_ended) {
            if (m_buffer.empty()) {
                return false;
            }
            line.swap(m_buffer);
            m_buffer.clear();
            return true;
        }
        char chunk[65536];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            m_failed = true;
            return false;
        }
        if (n == 0) {
            m_ended = true;
        } else {
            m_buffer.append(chunk, size_t(n));
        }
    }
}

} // namespace rootbase
