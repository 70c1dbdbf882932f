// Feeds a long recorded management stream (the recorded openvpn sessions,
// repeated) through VpnMgmt's socket reading and prints lines per second.
// Usage: mgmt-parse [REPEATS]

#include "openvpn_manager.h"
#include "paths.h"
#include "VpnMgmt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Installed as Qt's message handler before the run, so that writing out log messages does not
// weigh on the measured time.
void discardMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Three lines sent after the last repeat. The byte count 424242 tells these statistics from
// recorded ones, so it must match the number the handler in main() looks for.
const char kEndMarker[] = "OpenVPN STATISTICS\r\nTCP/UDP read bytes,424242\r\nEND\r\n";

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int repeats = argc > 1 ? QByteArray(argv[1]).toInt() : 3000;

    QFile recorded(QStringLiteral(MGMT_PARSE_STREAM));
    if (!recorded.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mgmt-parse: cannot read %s\n", MGMT_PARSE_STREAM);
        return 1;
    }
    const QList<QByteArray> lines = recorded.readAll().split('\n');
    QByteArray once;
    int linesOnce = 0;
    for (const QByteArray& line : lines) {
        // Splitting leaves an empty last piece when the recording ends in a newline; skipping
        // empty pieces keeps them out of the line count.
        if (!line.isEmpty()) {
            once += line + "\r\n";
            ++linesOnce;
        }
    }
    QByteArray stream;
    // The 64 spare bytes hold the 52 bytes of kEndMarker, so appending does not reallocate.
    stream.reserve(once.size() * repeats + 64);
    for (int i = 0; i < repeats; ++i) {
        stream += once;
    }
    stream += kEndMarker;
    // Widened before multiplying, so a large REPEATS does not overflow int. The 3 is kEndMarker's
    // lines: 100 recorded lines x 3000 give 300003.
    const qint64 totalLines = qint64(linesOnce) * repeats + 3;

    QTemporaryDir data;
    paths::set_app_data_directory(QDir(data.path()));
    if (!openvpn_manager::writeManagementPassword()) {
        return 1;
    }
    qInstallMessageHandler(discardMessage);

    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QElapsedTimer clock;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&, peer] {
            // Whatever the first complete line says is accepted as the password. The clock doubles
            // as the "already answered" flag: once started it is valid, so the stream is sent a
            // single time.
            if (peer->readAll().endsWith('\n') && !clock.isValid()) {
                peer->write("SUCCESS: password is correct\r\n");
                clock.start();
                peer->write(stream);
            }
        });
        peer->write("ENTER PASSWORD:");
    });

    VpnMgmt mgmt;
    qint64 elapsedMs = -1;
    QObject::connect(&mgmt, &VpnMgmt::vpnStatisticsReceived, [&](VpnStatistic stats) {
        if (stats.bytesRead == 424242) {
            elapsedMs = clock.elapsed();
            app.quit();
        }
    });
    // Gives up after two minutes; elapsedMs is then still -1, which is reported below as a
    // failure.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    mgmt.start(QStringLiteral("127.0.0.1"), server.serverPort());
    app.exec();
    mgmt.stop();

    if (elapsedMs < 0) {
        std::fprintf(stderr, "mgmt-parse: the stream was not read to its end\n");
        return 1;
    }
    const double seconds = elapsedMs / 1000.0;
    std::printf(
        "mgmt-parse: %lld lines (%d recorded lines x %d), %.1f MB in %.3f s: %.0f lines/s\n",
        static_cast<long long>(totalLines), linesOnce, repeats, stream.size() / 1e6, seconds,
        seconds > 0 ? totalLines / seconds : 0.0);
    return 0;
}
