// provider-api: the stand-in for the VPN provider's HTTPS backend.
#include "ProviderContent.h"
#include "ProviderOptions.h"
#include "ProviderServer.h"

#include <QStringList>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

namespace {

// Exit status 2 covers failures before serving starts: bad options, content that does not load, a
// port that cannot be bound. main() keeps 1 for a run() that fails.
int fail(const QString& message) {
    std::fprintf(stderr, "provider-api: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    ProviderOptions options;
    QString error;
    if (!parseProviderOptions(args, options, error))
        return fail(error + QStringLiteral("\n") + providerUsage());
    if (options.help) {
        std::fputs(qPrintable(providerUsage()), stdout);
        return 0;
    }
    ProviderContent content;
    if (!loadProviderContent(options, content, error))
        return fail(error);

    // Termination signals are taken by one thread; the server's workers never see them.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must come before the server and the waiter exist: a new thread inherits its creator's signal
    // mask, and sigwait() needs the signals blocked, or SIGTERM would end the process without
    // stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ProviderServer server(options, content);
    if (!server.bind(error))
        return fail(error);

    std::thread signalWaiter([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    std::printf("provider-api: listening on %s\n", qPrintable(server.url()));
    // Piped stdout is fully buffered, so without the flush a reader waiting for the address would
    // see nothing while the server runs.
    std::fflush(stdout);
    const bool served = server.run();
    if (!served) {
        // The waiter still sits in sigwait: wake it.
        pthread_kill(signalWaiter.native_handle(), SIGTERM);
    }
    // The waiter uses the server by reference, so it has to finish before the server is destroyed.
    signalWaiter.join();
    std::fprintf(stderr, "provider-api: stopped\n");
    return served ? 0 : 1;
}
