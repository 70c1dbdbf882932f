// quillonboot: runs the backend service corvashelm that lies beside it (through
// "sudo -n" unless already root), hands it this program's standard input, so
// that the line "quit" ends the service, and ends when the service ends.
// The service lets only root and the user that started it use its control
// port; it learns that user from SUDO_UID, which sudo sets and which this
// program sets itself when it runs the service as root.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_child = 0;

void forwardSignal(int signo) {
    if (g_child > 0) {
        kill(g_child, signo);
    }
}

std::string ownFolder() {
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return std::string();
    }
    buffer[n] = '\0';
    std::string path(buffer);
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The user behind this run: the one sudo names when sudo made this program
// root, else the real user. Only root's environment is believed.
uid_t startingUser() {
    const uid_t real = getuid();
    const char* sudoUid = real == 0 ? std::getenv("SUDO_UID") : nullptr;
    if (sudoUid && *sudoUid) {
        char* end = nullptr;
        errno = 0;
        const unsigned long named = std::strtoul(sudoUid, &end, 10);
        if (errno == 0 && end && *end == '\0' && named < static_cast<unsigned long>(uid_t(-1))) {
            return static_cast<uid_t>(named);
        }
    }
    return real;
}

} // namespace

int main() {
    const std::string folder = ownFolder();
    if (folder.empty()) {
        std::fprintf(stderr, "quillonboot: cannot find its own folder\n");
        return 1;
    }
    const std::string service = folder + "/corvashelm";

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    const pid_t child = fork();
    if (child < 0) {
        std::fprintf(stderr, "quillonboot: fork failed: %s\n", std::strerror(errno));
        return 1;
    }
    if (child == 0) {
        // The standard input is inherited as it is: the service reads "quit" there.
        if (geteuid() == 0) {
            // sudo is not in between to name the user: say it here.
            const std::string user = std::to_string(startingUser());
            setenv("SUDO_UID", user.c_str(), 1);
            execl(service.c_str(), service.c_str(), static_cast<char*>(nullptr));
        } else {
            execl("/usr/bin/sudo", "sudo", "-n", service.c_str(), static_cast<char*>(nullptr));
        }
        std::fprintf(stderr, "quillonboot: cannot run %s: %s\n", service.c_str(),
                     std::strerror(errno));
        _exit(127);
    }
    g_child = child;
    // Nothing to read here any more: the service owns the input now.
    close(STDIN_FILENO);

    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return 1;
        }
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
