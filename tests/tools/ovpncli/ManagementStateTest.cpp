// What ovpncli prints for what openvpn says on its management interface,
// replayed from real openvpn 2.6 sessions.
#include "ManagementState.h"

#include <QtTest>

// Feeds a ManagementState one management line at a time, with no socket or child process, and
// checks the Reaction it returns. The table-driven test flattens each Reaction into words, so one
// expected list covers texts, DNS changes, the request to end openvpn and the exit code, in order
// across events. The commands a Reaction carries are not part of that list; separate tests check
// them for the hold, the state subscription and the credentials. Each row or case builds fresh
// objects, so nothing carries over between them, while within a row the order of events matters.
// Credentials have to be set before connected() or the password question, as both answers depend
// on them.
class ManagementStateTest : public QObject {
    Q_OBJECT
private slots:
    void test_texts_data();
    void test_texts();
    void test_holdReleasedAfterStateOn();
    void test_stateOnAtOnceWhenOpenVpnWillAskForCredentials();
    void test_credentialsGoToOpenVpnWhenAsked_data();
    void test_credentialsGoToOpenVpnWhenAsked();
    void test_credentialsWithControlCharactersAreRefused_data();
    void test_credentialsWithControlCharactersAreRefused();
};

// Events: a management line, "#stop" (SIGTERM to ovpncli) or "#end" (the
// openvpn process ended). Expected: every printed text in order, then
// "=exit N"; "!end" marks where ovpncli ends openvpn, "+dns SERVERS DOMAINS"
// and "-dns" where the VPN's DNS settings go in and out, "?" a diagnostic
// about a dropped line.
void ManagementStateTest::test_texts_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("expected");

    const QString connected =
        QStringLiteral(">STATE:1797461301,CONNECTED,SUCCESS,10.8.0.2,127.0.0.1,31194,,");
    // The requested stop is what makes the exit code 0: the same loss of openvpn without "#stop"
    // gives 1 in the rows below.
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
    // The second line must give an empty reaction. CONNECTED is printed again only after a
    // DISCONNECTED, as in the row where the server comes back.
    QTest::newRow("a repeated CONNECTED state prints once")
        << QStringList{connected, connected} << QStringList{"CONNECTED"};
    // openvpn tells of this failure twice, by the PASSWORD line and by its exit state, but
    // AUTH_FAILED and "!end" come once.
    QTest::newRow("wrong password") << QStringList{">STATE:1,WAIT,,,,,,", ">STATE:1,AUTH,,,,,,",
                                                   ">PASSWORD:Verification Failed: 'Auth'",
                                                   ">STATE:1,EXITING,auth-failure,,,,,", "#end"}
                                    << QStringList{"AUTH_FAILED", "!end", "=exit 1"};
    // The failure and the stop each ask for openvpn's end, hence two "!end". The stop comes too
    // late to change the outcome: the code stays 1 and "Exiting due to signal" is not printed.
    QTest::newRow("wrong password with a reason, then a stop")
        << QStringList{">PASSWORD:Verification Failed: 'Auth' ['expired']", "#stop",
                       ">STATE:1,EXITING,SIGTERM,,,,,", "#end"}
        << QStringList{"AUTH_FAILED", "!end", "!end", "=exit 1"};
    QTest::newRow("auth failure seen only as the exit state")
        << QStringList{">STATE:1,EXITING,auth-failure,,,,,", "#end"}
        << QStringList{"AUTH_FAILED", "!end", "=exit 1"};
    // Before a first connection one RECONNECTING is enough to give up. The SIGTERM in the exit
    // state then comes from ovpncli's own "!end", not from a requested stop, so it must not turn
    // the code into 0.
    QTest::newRow("TCP server down")
        << QStringList{">STATE:1,TCP_CONNECT,,,,,,", ">STATE:1,RECONNECTING,connection-failed,,,,,",
                       ">STATE:1,EXITING,SIGTERM,,,,,", "#end"}
        << QStringList{"connect error", "!end", "=exit 1"};
    QTest::newRow("UDP server not answering")
        << QStringList{">STATE:1,WAIT,,,,,,", ">STATE:4,RECONNECTING,server_poll,,,,,", "#end"}
        << QStringList{"connect error", "!end", "=exit 1"};
    // Only the first RECONNECTING after CONNECTED prints DISCONNECTED; the failed attempt with
    // tls-error stays silent. There is no "!end", because openvpn is left to keep trying.
    QTest::newRow("server gone and back")
        << QStringList{connected,
                       ">NOTIFY:info,server-pushed-connection-reset,",
                       ">STATE:2,RECONNECTING,server-pushed-connection-reset,,,,,",
                       ">STATE:3,WAIT,,,,,,",
                       ">STATE:6,RECONNECTING,tls-error,,,,,",
                       ">STATE:7,WAIT,,,,,,",
                       connected}
        << QStringList{"CONNECTED", "DISCONNECTED", "CONNECTED"};
    // After a connection a FATAL line adds no "connect error", and there is no "!end" since
    // openvpn is going by itself.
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
    // Never having been connected is what makes this "connect error" rather than DISCONNECTED.
    QTest::newRow("openvpn ends before connecting")
        << QStringList{">FATAL:Cannot load CA certificate file ca.crt", "#end"}
        << QStringList{"connect error", "=exit 1"};
    QTest::newRow("stop before connecting")
        << QStringList{">STATE:1,WAIT,,,,,,", "#stop", ">STATE:1,EXITING,SIGTERM,,,,,", "#end"}
        << QStringList{"!end", "Exiting due to signal", "=exit 0"};
    // The second "#stop" gives no second "!end", unlike a stop that follows AUTH_FAILED. No
    // EXITING line arrives here, so the text and code 0 must not depend on one.
    QTest::newRow("stop while reconnecting")
        << QStringList{connected, ">STATE:2,RECONNECTING,ping-restart,,,,,", "#stop", "#stop",
                       "#end"}
        << QStringList{"CONNECTED", "DISCONNECTED", "!end", "Exiting due to signal", "=exit 0"};
    QTest::newRow("RECONNECTING alone is no connect error after a connection")
        << QStringList{connected, ">STATE:2,RECONNECTING,ping-restart,,,,,",
                       ">STATE:3,RECONNECTING,tls-error,,,,,"}
        << QStringList{"CONNECTED", "DISCONNECTED"};
    // The up event of a server that pushes DNS, as openvpn reports it.
    const QStringList up = {">UPDOWN:UP",
                            ">UPDOWN:ENV,dev=tun0",
                            ">UPDOWN:ENV,foreign_option_2=dhcp-option DOMAIN vpn.example",
                            ">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 10.8.0.1",
                            ">UPDOWN:ENV,ifconfig_local=10.8.0.2",
                            ">UPDOWN:ENV,END"};
    const QStringList down = {">UPDOWN:DOWN", ">UPDOWN:ENV,dev=tun0", ">UPDOWN:ENV,END"};
    // DOMAIN arrives before DNS here, yet the server is printed first, because test_texts walks
    // the servers before the search domains.
    QTest::newRow("DNS in before CONNECTED, out once openvpn has ended after a stop")
        << up + QStringList{connected, "#stop", ">STATE:2,EXITING,SIGTERM,,,,,"} + down +
               QStringList{"#end"}
        << QStringList{"+dns 10.8.0.1 vpn.example", "CONNECTED", "!end", "-dns",
                       "Exiting due to signal",     "=exit 0"};
    // The DOWN event in the middle must not take the DNS out, and the second CONNECTED comes
    // without a new UP, so "+dns" appears once.
    QTest::newRow("DNS stays while the server is gone and back")
        << up +
               QStringList{connected, ">STATE:2,RECONNECTING,server-pushed-connection-reset,,,,,"} +
               down + QStringList{">STATE:3,WAIT,,,,,,", connected}
        << QStringList{"+dns 10.8.0.1 vpn.example", "CONNECTED", "DISCONNECTED", "CONNECTED"};
    // The second UP pushes no DOMAIN, so vpn.example must be gone: the new set replaces the old
    // one whole rather than adding to it. No "-dns" comes between, so the old settings are not put
    // back for a moment.
    QTest::newRow("other DNS pushed on a reconnection replaces the first")
        << up + QStringList{connected,
                            ">STATE:2,RECONNECTING,ping-restart,,,,,",
                            ">UPDOWN:UP",
                            ">UPDOWN:ENV,dev=tun0",
                            ">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 10.8.0.9",
                            ">UPDOWN:ENV,END",
                            connected}
        << QStringList{"+dns 10.8.0.1 vpn.example", "CONNECTED", "DISCONNECTED", "+dns 10.8.0.9",
                       "CONNECTED"};
    // Both "-dns" and DISCONNECTED come from the "#end" reaction. Their order is the one
    // test_texts prints in and says nothing about ManagementState.
    QTest::newRow("DNS out when openvpn dies while connected")
        << up + QStringList{connected, "#end"}
        << QStringList{"+dns 10.8.0.1 vpn.example", "CONNECTED", "-dns", "DISCONNECTED", "=exit 1"};
    // Within one reaction "-dns" would be printed before "!end". Standing after it, it proves that
    // the settings go out with "#end" and not already with the failed password.
    QTest::newRow("DNS out after AUTH_FAILED on a renegotiation, once openvpn has ended")
        << up + QStringList{connected, ">PASSWORD:Verification Failed: 'Auth'", "#end"}
        << QStringList{
               "+dns 10.8.0.1 vpn.example", "CONNECTED", "AUTH_FAILED", "!end", "-dns", "=exit 1"};
    // NUL or another control character: the whole line goes, with every value in it.
    QTest::newRow("a pushed value with NUL is dropped with its line")
        << QStringList{">UPDOWN:UP",
                       ">UPDOWN:ENV,dev=tun0",
                       QStringLiteral(">UPDOWN:ENV,foreign_option_1=dhcp-option DOMAIN "
                                      "corp.example") +
                           QChar(0) + QStringLiteral("\tnameserver 6.6.6.6"),
                       ">UPDOWN:ENV,foreign_option_2=dhcp-option DNS 10.8.0.1",
                       ">UPDOWN:ENV,END",
                       connected}
        << QStringList{"?", "+dns 10.8.0.1", "CONNECTED"};
    // Two lines, one with ESC and one with NUL, give one "?" each and no CONNECTED. Up to its NUL
    // the second reads as a good CONNECTED state, so cutting the line there would wrongly count as
    // a connection.
    QTest::newRow("a state line with a control character changes nothing")
        << QStringList{QStringLiteral(">STATE:1,CONNECTED\x1b,SUCCESS,10.8.0.2,,,,"),
                       QStringLiteral(">STATE:1,CONNECTED,SUCCESS,10.8.0.2") + QChar(0) + ",,,,"}
        << QStringList{"?", "?"};
    // Without a "+dns" there must be no "-dns" either, or a restore would run with nothing
    // applied.
    QTest::newRow("no DNS pushed: nothing to put in or out")
        << QStringList{">UPDOWN:UP", ">UPDOWN:ENV,dev=tun0", ">UPDOWN:ENV,END", connected, "#end"}
        << QStringList{"CONNECTED", "DISCONNECTED", "=exit 1"};
    // Only the 'Auth' question has an answer. Left waiting for a key password openvpn would hang,
    // so the run ends as a failed connection.
    QTest::newRow("a question ovpncli cannot answer ends the run")
        << QStringList{">PASSWORD:Need 'Private Key' password", "#end"}
        << QStringList{"connect error", "!end", "=exit 1"};
    // The LOG line speaks of a refused connection but is only log text; failures are taken from
    // STATE, PASSWORD and the end of openvpn. With no "#end" there is no "=exit" word, so the list
    // stays empty.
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

// Plays one row through a single ManagementState and writes down what each reaction asks for. The
// order of the checks in the loop fixes the order of words from one reaction: "?", "-dns", "+dns",
// texts, "!end".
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
            // The line end is added as openvpn sends it. The conversions go by length, so a NUL
            // inside the event reaches handleLine instead of ending the string.
            reaction = state.handleLine((event.toUtf8() + "\r\n").toStdString());
        }
        // Only this wording counts as "?"; a row does not notice other diagnostics.
        if (reaction.diagnostic.find("was dropped") != std::string::npos)
            printed << "?";
        if (reaction.restoreDns)
            printed << "-dns";
        if (reaction.applyDns) {
            QStringList words{"+dns"};
            for (const auto* list :
                 {&reaction.applyDns->servers, &reaction.applyDns->searchDomains})
                for (const std::string& value : *list)
                    words << QString::fromStdString(value);
            printed << words.join(' ');
        }
        for (const char* text : reaction.texts)
            printed << QString::fromLatin1(text);
        if (reaction.endOpenVpn)
            printed << "!end";
    }
    // Rows without "#end" stop while openvpn still runs, so they have no exit code to compare.
    if (ended)
        printed << QStringLiteral("=exit %1").arg(state.exitCode());
    QCOMPARE(printed, expected);
}

// openvpn waits in the hold until released, so "state on" has to go first or early state changes
// could be missed. "hold off" keeps later restarts from waiting again.
void ManagementStateTest::test_holdReleasedAfterStateOn() {
    ManagementState state;
    const auto reaction = state.handleLine(">HOLD:Waiting for hold release:0\r\n");
    QCOMPARE(reaction.commands, (std::vector<std::string>{"state on", "hold off", "hold release"}));
    QVERIFY(reaction.texts.empty());
}

// Without credentials the commands wait for the HOLD line, so connected() sends none. With them
// openvpn does not hold, and "state on" must go out on connecting. An empty Credentials is enough:
// having been set counts, not the content.
void ManagementStateTest::test_stateOnAtOnceWhenOpenVpnWillAskForCredentials() {
    ManagementState withoutCredentials;
    QVERIFY(withoutCredentials.holdsAtStart());
    QVERIFY(withoutCredentials.connected().commands.empty());

    ManagementState withCredentials;
    withCredentials.setCredentials(Credentials());
    QVERIFY(!withCredentials.holdsAtStart());
    QCOMPARE(withCredentials.connected().commands, std::vector<std::string>{"state on"});
}

void ManagementStateTest::test_credentialsGoToOpenVpnWhenAsked_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::newRow("plain") << QByteArray("alice\ns3cret")
                           << QList<QByteArray>{"username \"Auth\" \"alice\"",
                                                "password \"Auth\" \"s3cret\""};
    // The password is p "q\r, where \r is a real backslash and the letter r; the CR LF after it is
    // the line end and is cut off. The quote and the backslash each get a backslash in front,
    // giving "p \"q\\r".
    QTest::newRow("blank, quote and backslash escaped")
        << QByteArray("a b\np \"q\\r\r\n")
        << QList<QByteArray>{"username \"Auth\" \"a b\"", "password \"Auth\" \"p \\\"q\\\\r\""};
    // An empty file line still parses, and openvpn gets an answer instead of waiting for one.
    QTest::newRow("nothing stored: empty values for the server to refuse")
        << QByteArray("\n")
        << QList<QByteArray>{"username \"Auth\" \"\"", "password \"Auth\" \"\""};
}

void ManagementStateTest::test_credentialsGoToOpenVpnWhenAsked() {
    QFETCH(QByteArray, file);
    QFETCH(QList<QByteArray>, commands);
    Credentials credentials;
    std::string error;
    QVERIFY2(Credentials::parse(file.toStdString(), &credentials, &error), error.c_str());
    ManagementState state;
    state.setCredentials(credentials);
    // One question is answered by both commands in a single reaction, the user name first.
    const auto reaction = state.handleLine(">PASSWORD:Need 'Auth' username/password\r\n");
    QList<QByteArray> sent;
    for (const std::string& command : reaction.commands)
        sent << QByteArray::fromStdString(command);
    QCOMPARE(sent, commands);
    QVERIFY(reaction.texts.empty());
    QVERIFY(reaction.diagnostic.empty());
}

void ManagementStateTest::test_credentialsWithControlCharactersAreRefused_data() {
    QTest::addColumn<QByteArray>("file");
    // The length is given because QByteArray would otherwise stop at the NUL: 5 + 1 + 3 + 1 + 3 +
    // 1 = 14 bytes.
    QTest::newRow("NUL in the password") << QByteArray("alice\ns3c\0ret\n", 14);
    QTest::newRow("NUL in the user name") << QByteArray("al\0ice\ns3cret\n", 14);
    QTest::newRow("a tab") << QByteArray("alice\ns3\tcret\n");
    // A carriage return is accepted only as part of CR LF. Alone it stays in the user name, where
    // it could break the quoted command in two.
    QTest::newRow("a lone carriage return") << QByteArray("alice\rusername x\ns3cret\n");
    // DEL lies above the printable ASCII range, so a check for values below a blank would let it
    // through.
    QTest::newRow("DEL") << QByteArray("alice\ns3cret\x7f\n");
}

void ManagementStateTest::test_credentialsWithControlCharactersAreRefused() {
    QFETCH(QByteArray, file);
    Credentials credentials;
    std::string error;
    QVERIFY(!Credentials::parse(file.toStdString(), &credentials, &error));
    QCOMPARE(error, std::string("the user name or password holds a control character"));
    // The message must not quote the password it refuses.
    QVERIFY(error.find("s3c") == std::string::npos);
}

QTEST_GUILESS_MAIN(ManagementStateTest)
#include "ManagementStateTest.moc"
