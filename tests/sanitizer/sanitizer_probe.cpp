// A program with a fault on request, for the sanitizer build's own test:
// sanitizer_probe overflow|leak|undefined|clean. It first prints whether the
// report folder reached it through its environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

volatile int g_sink = 0;
char* volatile g_kept = nullptr;

} // namespace

int main(int argc, char** argv) {
    std::printf("report folder in the environment: %s\n",
                std::getenv("VPN_SANITIZER_REPORT_DIR") ? "yes" : "no");
    std::fflush(stdout);
    const char* fault = argc > 1 ? argv[1] : "clean";
    if (std::strcmp(fault, "overflow") == 0) {
        char* buffer = new char[8];
        g_sink = buffer[g_sink + 8];
        delete[] buffer;
    } else if (std::strcmp(fault, "leak") == 0) {
        g_kept = new char[64];
        g_kept = nullptr; // the only pointer to it is gone
    } else if (std::strcmp(fault, "undefined") == 0) {
        int value = std::numeric_limits<int>::max() - g_sink;
        value += argc;
        g_sink = value;
    }
    return 0;
}
