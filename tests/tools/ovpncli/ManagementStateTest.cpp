// What ovpncli prints for what openvpn says on its management interface,
// replayed from real openvpn 2.6 sessions.
#include "ManagementState.h"

#include <QtTest>

class ManagementStateTest : public QObject {
    Q_OBJECT
private slots:
    void test_texts_data();
    void test_texts();
    void test_holdReleasedAfterStateOn();
};

// Events: a management line, "#stop" (SIGTERM to ovpncli) or "#end" (the
// openvpn process ended). Expected: every printed text in order, then
// "=exit N"; "!end" marks where ovpncli ends openvpn.
void ManagementStateTest::test_texts_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");

    const QString connected =
        QStringLiteral(">STATE:1797461301,CONNECTED,SUCCESS,10.8.0.2,127.0.0.1,31194,,");
    QTest::newRow("connect, then stop")
        << QStringList{">STATE:1,WAIT,,,,,,",
                       ">STATE:1,AUTH,,,,,,",
                       connected,
                       "#stop",
                       ">STATE:2,EXITING,SIGTERM,,,,,",
                       "#end"}
        << QStringList{"CONNECTED", "!end", "Exiting due to signal", "=exit 0"};
    QTest::newRow("connected with errors still counts")
        << QStringList{">STATE:1,CONNECTED,ERROR,10.8.0.2,127.0.0.1,1194,,"}
        << QStringList{"CONNECTED"};
    QTest::newRow("a repeated CONNECTED state prints once")
        << QStringList{connected, connected} << QStringList{"CONNECTED"};
    QTest::newRow("wrong password") << QStringList{">STATE:1,WAIT,,,,,,", ">STATE:1,AUTH,,,,,,",
                                                   ">PASSWORD:Verification Failed: 'Auth'",
                                                   ">STATE:1,EXITING,auth-failure,,,,,", "#end"}
                                    << QStringList{"AUTH_FAILED", "!end", "=exit 1"};
    QTest::newRow("wrong password with a reason, then a stop")
        << QStringList{">PASSWORD:Verification Failed: 'Auth' ['expired']", "#stop",
                       ">STATE:1,EXITING,SIGTERM,,,,,", "#end"}
        << QStringList{"AUTH_FAILED", "!end", "!end", "=exit 1"};
    QTest::newRow("auth failure seen only as the exit state")
        << QStringList{">STATE:1,EXITING,auth-failure,,,,,", "#end"}
        << QStringList{"AUTH_FAILED", "!end", "=exit 1"};
    QTest::newRow("TCP server down")
        << QStringList{">STATE:1,TCP_CONNECT,,,,,,", ">STATE:1,RECONNECTING,connection-failed,,,,,",
                       ">STATE:1,EXITING,SIGTERM,,,,,", "#end"}
        << QStringList{"connect error", "!end", "=exit 1"};
    QTest::newRow("UDP server not answering")
        << QStringList{">STATE:1,WAIT,,,,,,", ">STATE:4,RECONNECTING,server_poll,,,,,", "#end"}
        << QStringList{"connect error", "!end", "=exit 1"};
    QTest::newRow("server gone and back")
        << QStringList{connected,
                       ">NOTIFY:info,server-pushed-connection-reset,",
                       ">STATE:2,RECONNECTING,server-pushed-connection-reset,,,,,",
                       ">STATE:3,WAIT,,,,,,",
                       ">STATE:6,RECONNECTING,tls-error,,,,,",
                       ">STATE:7,WAIT,,,,,,",
                       connected}
        << QStringList{"CONNECTED", "DISCONNECTED", "CONNECTED"};
    QTest::newRow("lost connection, openvpn gives up by itself")
        << QStringList{connected, ">STATE:2,RECONNECTING,ping-restart,,,,,",
                       ">FATAL:All connections have been connect-retry-max (2) times unsuccessful, "
                       "exiting",
                       "#end"}
        << QStringList{"CONNECTED", "DISCONNECTED", "=exit 1"};
    QTest::newRow("openvpn exits by itself while connected")
        << QStringList{connected, ">STATE:2,EXITING,exit-with-notification,,,,,", "#end"}
        << QStringList{"CONNECTED", "DISCONNECTED", "=exit 1"};
    QTest::newRow("openvpn dies while connected")
        << QStringList{connected, "#end"} << QStringList{"CONNECTED", "DISCONNECTED", "=exit 1"};
    QTest::newRow("openvpn ends before connecting")
        << QStringList{">FATAL:Cannot load CA certificate file ca.crt", "#end"}
        << QStringList{"connect error", "=exit 1"};
    QTest::newRow("stop before connecting")
        << QStringList{">STATE:1,WAIT,,,,,,", "#stop", ">STATE:1,EXITING,SIGTERM,,,,,", "#end"}
        << QStringList{"!end", "Exiting due to signal", "=exit 0"};
    QTest::newRow("stop while reconnecting")
        << QStringList{connected, ">STATE:2,RECONNECTING,ping-restart,,,,,", "#stop", "#stop",
                       "#end"}
        << QStringList{"CONNECTED", "DISCONNECTED", "!end", "Exiting due to signal", "=exit 0"};
    QTest::newRow("RECONNECTING alone is no connect error after a connection")
        << QStringList{connected, ">STATE:2,RECONNECTING,ping-restart,,,,,",
                       ">STATE:3,RECONNECTING,tls-error,,,,,"}
        << QStringList{"CONNECTED", "DISCONNECTED"};
    QTest::newRow("other lines change nothing")
        << QStringList{">INFO:OpenVPN Management Interface Version 5 -- type 'help' for more info",
                       ">BYTECOUNT:2094,1977",
                       "SUCCESS: hold release succeeded",
                       ">LOG:1797461627,N,TCP: connect to [AF_INET]127.0.0.1:31194 failed: "
                       "Connection refused",
                       ">STATE:1,RESOLVE,,,,,,",
                       ">STATE:1,ASSIGN_IP,,10.8.0.2,,,,"}
        << QStringList{};
}

void ManagementStateTest::test_texts() {
    QFETCH(QStringList, events);
    QFETCH(QStringList, expected);

    ManagementState state;
    QStringList printed;
    bool ended = false;
    for (const QString& event : events) {
        ManagementState::Reaction reaction;
        if (event == "#stop") {
            reaction = state.stopRequested();
        } else if (event == "#end") {
            reaction = state.openVpnEnded();
            ended = true;
        } else {
            reaction = state.handleLine(event.toUtf8() + "\r\n");
        }
        for (const char* text : reaction.texts)
            printed << QString::fromLatin1(text);
        if (reaction.endOpenVpn)
            printed << "!end";
    }
    if (ended)
        printed << QStringLiteral("=exit %1").arg(state.exitCode());
    QCOMPARE(printed, expected);
}

void ManagementStateTest::test_holdReleasedAfterStateOn() {
    ManagementState state;
    const auto reaction = state.handleLine(">HOLD:Waiting for hold release:0\r\n");
    QCOMPARE(reaction.commands, (QList<QByteArray>{"state on", "hold off", "hold release"}));
    QVERIFY(reaction.texts.isEmpty());
}

QTEST_GUILESS_MAIN(ManagementStateTest)
#include "ManagementStateTest.moc"
