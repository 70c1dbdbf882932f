// A small application that starts the internet probe and ends while the probe
// may still be in flight: "probe-at-end at-once" quits right after the start,
// "probe-at-end on-quit" once it reads "quit". After its application object
// is gone it says "application ended" and waits for "exit" (or the end of its
// input), so that the test can look at the process without the application.
#include "NetworkUtils.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[]) {
    const bool atOnce = argc > 1 && std::strcmp(argv[1], "at-once") == 0;
    {
        QCoreApplication app(argc, argv);
        NetworkUtils::checkIsInternetAvailableWithCompletion([](QString errorText) {
            std::printf("completion %s\n", errorText.isNull() ? "online" : "offline");
            std::fflush(stdout);
        });
        std::printf("probing\n");
        std::fflush(stdout);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        if (atOnce) {
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        } else {
            QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
                char buffer[64];
                const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
                if (n <= 0 || std::strncmp(buffer, "quit", 4) == 0) {
                    input.setEnabled(false);
                    QCoreApplication::quit();
                }
            });
        }
        app.exec();
    }
    std::printf("application ended\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin) && std::strncmp(line, "exit", 4) != 0) {
    }
    return 0;
}
