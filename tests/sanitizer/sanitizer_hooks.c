// Built into every program of the sanitizer build. sudo hands a program none
// of its caller's variables, so the sanitizer settings live in the program, and
// its reports go to the folder of the test that started it
// (VPN_SANITIZER_REPORT_DIR, set by tests/sanitizer/run-test), taken from the
// nearest ancestor that has it when sudo dropped it here.
#include <sanitizer/common_interface_defs.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char kReportDirVariable[] = "VPN_SANITIZER_REPORT_DIR=";

const char* __asan_default_options(void) {
    return "detect_leaks=1:halt_on_error=1:check_initialization_order=1:"
           "detect_stack_use_after_return=0:external_symbolizer_path=" VPN_SYMBOLIZER;
}

const char* __lsan_default_options(void) {
    return "print_suppressions=0:suppressions=" VPN_LSAN_SUPPRESSIONS;
}

const char* __ubsan_default_options(void) {
    return "print_stacktrace=1:halt_on_error=1:suppressions=" VPN_UBSAN_SUPPRESSIONS;
}

// Reads at most size - 1 bytes of a small /proc file; the count, or -1.
static ssize_t readSmallFile(const char* path, char* buffer, size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    size_t total = 0;
    while (total + 1 < size) {
        const ssize_t n = read(fd, buffer + total, size - 1 - total);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        total += (size_t)n;
    }
    close(fd);
    buffer[total] = '\0';
    return (ssize_t)total;
}

// The report folder in the environment of process pid.
static int reportDirOf(pid_t pid, char* dir, size_t size) {
    static char environment[1 << 17];
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/environ", (int)pid);
    const ssize_t length = readSmallFile(path, environment, sizeof environment);
    const size_t prefix = sizeof kReportDirVariable - 1;
    for (ssize_t i = 0; i < length; i += (ssize_t)strlen(environment + i) + 1) {
        if (strncmp(environment + i, kReportDirVariable, prefix) == 0) {
            snprintf(dir, size, "%s", environment + i + prefix);
            return dir[0] != '\0';
        }
    }
    return 0;
}

static pid_t parentOf(pid_t pid) {
    char path[64];
    char stat[512];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    if (readSmallFile(path, stat, sizeof stat) <= 0) {
        return 0;
    }
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const char* end = strrchr(stat, ')');
    int parent = 0;
    return end && sscanf(end + 1, " %*c %d", &parent) == 1 ? (pid_t)parent : 0;
}

__attribute__((constructor(101))) static void vpnSanitizerReportPath(void) {
    char dir[PATH_MAX] = "";
    const char* own = getenv("VPN_SANITIZER_REPORT_DIR");
    if (own && *own) {
        snprintf(dir, sizeof dir, "%s", own);
    } else {
        pid_t pid = getppid();
        for (int depth = 0; depth < 16 && pid > 1 && !dir[0]; ++depth) {
            if (!reportDirOf(pid, dir, sizeof dir)) {
                dir[0] = '\0';
                pid = parentOf(pid);
            }
        }
    }
    if (!dir[0]) {
        return; // not started by a test of the sanitizer build: standard error
    }
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
    const char* name = strrchr(exe, '/');
    static char reportPath[PATH_MAX + 256];
    snprintf(reportPath, sizeof reportPath, "%s/%s", dir, name ? name + 1 : "program");
    __sanitizer_set_report_path(reportPath);
}
