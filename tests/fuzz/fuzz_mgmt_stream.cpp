// The backend's management-interface client fed through its real socket: a
// QTcpServer on loopback plays openvpn, asks for the port's password, then
// sends the input and a closing statistics block. Whatever came before, the
// client reads that block: no input may wedge or crash the reading.
//
// Inputs with an ">INFO:" line are skipped: the first one makes the client
// pause for a second by design, which a fuzzer cannot afford.
#include "FuzzSupport.h"
#include "openvpn_manager.h"
#include "paths.h"
#include "VpnMgmt.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

const QByteArray kClosingBlock =
    "\r\nOpenVPN STATISTICS\r\nTCP/UDP read bytes,4242\r\nTCP/UDP write bytes,2424\r\nEND\r\n";

void waitFor(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::silenceQtMessages();
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir data;
    paths::set_app_data_directory(QDir(data.path()));
    FUZZ_CHECK(openvpn_manager::writeManagementPassword());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    if (input.contains(">INFO:")) {
        return 0;
    }

    QTcpServer server;
    FUZZ_CHECK(server.listen(QHostAddress::LocalHost));
    VpnMgmt mgmt;
    bool closed = false;
    QObject::connect(&mgmt, &VpnMgmt::vpnStatisticsReceived, [&closed](VpnStatistic stats) {
        closed = closed || (stats.bytesRead == 4242 && stats.bytesWritten == 2424);
    });
    mgmt.start(QStringLiteral("127.0.0.1"), server.serverPort());

    waitFor([&server] { return server.hasPendingConnections(); });
    QTcpSocket* peer = server.nextPendingConnection();
    peer->write("ENTER PASSWORD:");
    QByteArray answer;
    waitFor([&] {
        answer += peer->readAll();
        return answer.endsWith('\n');
    });
    FUZZ_CHECK(answer == openvpn_manager::managementPassword().toLatin1() + '\n');
    peer->write("SUCCESS: password is correct\r\n" + input + kClosingBlock);
    waitFor([&closed] { return closed; });
    mgmt.stop();
    delete peer;
    return 0;
}
