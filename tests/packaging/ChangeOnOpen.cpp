// change-on-open FOLDER PROGRAM: changes a file of FOLDER at the moment the
// program PROGRAM (a process whose executable it is) opens it, before that
// open returns: the package changed after the client's check and before the
// update helper reads it, at exactly that point and not by chance of timing.
// Open-permission events of fanotify hold each open of a file in FOLDER until
// this program answers; for an open by PROGRAM it first flips a byte in the
// middle of the file, through the event's own descriptor (which raises no event
// of its own), then allows it. Every other open is allowed as it is.
// Prints "ready" once it watches, then "changed NAME" for each change; ends
// when its standard input ends.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string linkTarget(const std::string& path) {
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

void flipMiddleByte(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_size <= 0) {
        return;
    }
    const off_t middle = status.st_size / 2;
    unsigned char byte = 0;
    if (pread(fd, &byte, 1, middle) == 1) {
        byte ^= 0xff;
        (void)!pwrite(fd, &byte, 1, middle);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: change-on-open FOLDER PROGRAM\n");
        return 2;
    }
    char resolved[PATH_MAX];
    if (!realpath(argv[1], resolved)) {
        std::perror("change-on-open: folder");
        return 1;
    }
    const std::string folder = resolved;
    const std::string program = argv[2];
    const int notify = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDWR | O_LARGEFILE);
    if (notify < 0 || fanotify_mark(notify, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                    AT_FDCWD, folder.c_str()) != 0) {
        std::perror("change-on-open: fanotify");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    alignas(fanotify_event_metadata) char buffer[8192];
    for (;;) {
        pollfd watch[2] = {{notify, POLLIN, 0}, {0, POLLIN, 0}};
        if (poll(watch, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (watch[1].revents) {
            char ignored[256];
            if (read(0, ignored, sizeof ignored) <= 0) {
                return 0;
            }
        }
        if (!(watch[0].revents & POLLIN)) {
            continue;
        }
        const ssize_t length = read(notify, buffer, sizeof buffer);
        if (length <= 0) {
            continue;
        }
        auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
        for (ssize_t left = length; FAN_EVENT_OK(event, left);
             event = FAN_EVENT_NEXT(event, left)) {
            if (event->fd < 0) {
                continue;
            }
            const std::string path = linkTarget("/proc/self/fd/" + std::to_string(event->fd));
            const std::string opener = linkTarget("/proc/" + std::to_string(event->pid) + "/exe");
            if (opener == program && path.rfind(folder + "/", 0) == 0) {
                flipMiddleByte(event->fd);
                std::printf("changed %s\n", path.substr(folder.size() + 1).c_str());
                std::fflush(stdout);
            }
            fanotify_response response{event->fd, FAN_ALLOW};
            (void)!write(notify, &response, sizeof response);
            close(event->fd);
        }
    }
}
