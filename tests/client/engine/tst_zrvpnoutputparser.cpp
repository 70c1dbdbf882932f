/*
 * Checks how raw output of the VPN client and of sudo is turned into a status number, decoded text
 * and the reasons given for a stop. A slot ending in _data fills a table, and Qt Test runs the
 * slot of the same name once for each row, fetching the columns by name. The parser functions are
 * called without an object and get one chunk at a time, so the rows don't depend on each other or
 * on their order. Status words are looked for anywhere in the chunk, while the client's own
 * messages are matched line by line.
 */
#include "ZRVPNOutputParser.h"
#include "ZRVPNStatus.h"

#include <QtTest>

class TestZRVPNOutputParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusForOutput_data();
    void statusForOutput();
    void decodeChunk_data();
    void decodeChunk();
    void whatTheClientAndSudoSay_data();
    void whatTheClientAndSudoSay();
};

void TestZRVPNOutputParser::statusForOutput_data() {
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<int>("status");
    // The column is an int because it holds both status values and this marker, which means the
    // chunk gives no reason to change the status.
    const int none = ZRVPNOutputParser::NoChange;

    QTest::newRow("connected line") << "CONNECTED\n" << int(ZRVPNStatusConnected);
    QTest::newRow("connected inside other lines") << "starting\nCONNECTED\nroute added\n"
                                                  << int(ZRVPNStatusConnected);
    // The letters CONNECTED are also part of DISCONNECTED, so a plain search for the shorter word
    // matches here too. The longer word has to be decided first, or a lost connection would be
    // reported as up.
    QTest::newRow("disconnected alone holds CONNECTED too") << "DISCONNECTED\n"
                                                            << int(ZRVPNStatusDisconnected);
    // A chunk yields a single status, so the words need a ranking: disconnected beats connected,
    // and connected beats a failed login.
    QTest::newRow("connected and disconnected in one chunk") << "CONNECTED\nDISCONNECTED\n"
                                                             << int(ZRVPNStatusDisconnected);
    QTest::newRow("auth failed next to disconnected gives 1") << "AUTH_FAILED\nDISCONNECTED\n"
                                                              << int(ZRVPNStatusDisconnected);
    QTest::newRow("auth failed alone") << "AUTH_FAILED\n" << int(ZRVPNStatusAuthenticationFailed);
    // The failure stands first in the text and still loses, so the ranking of the words decides
    // and not their position.
    QTest::newRow("connected wins over auth failed") << "AUTH_FAILED\nCONNECTED\n"
                                                     << int(ZRVPNStatusConnected);
    QTest::newRow("exiting due to signal") << "Exiting due to signal\n"
                                           << int(ZRVPNStatusDisconnected);
    QTest::newRow("connect error") << "connect error\n" << int(ZRVPNStatusDisconnected);
    QTest::newRow("killall") << "killall: no process found\n" << int(ZRVPNStatusDisconnected);
    // A connect error counts as a disconnect and ranks above the failed login as well.
    QTest::newRow("connect error beside auth failed") << "connect error\nAUTH_FAILED\n"
                                                      << int(ZRVPNStatusDisconnected);
    // RECONNECTING holds CONNECTING but not CONNECTED, so the substring search finds nothing.
    QTest::newRow("reconnecting alone changes nothing") << "RECONNECTING\n" << none;
    QTest::newRow("lower case is not a match") << "connected\nauth_failed\n" << none;
    QTest::newRow("text without any signal word") << "sudo: a password is required\n" << none;
    QTest::newRow("empty chunk") << "" << none;
    // The function sees only the chunk it is given. The first half of a word matches nothing and
    // must not be guessed at.
    QTest::newRow("half a word split across chunks") << "CONNEC" << none;
    QTest::newRow("no line end needed") << "CONNECTED" << int(ZRVPNStatusConnected);
    QTest::newRow("CRLF from a terminal") << "CONNECTED\r\n" << int(ZRVPNStatusConnected);
}

void TestZRVPNOutputParser::statusForOutput() {
    QFETCH(QString, chunk);
    QFETCH(int, status);
    QCOMPARE(ZRVPNOutputParser::statusForOutput(chunk), status);
}

void TestZRVPNOutputParser::decodeChunk_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");

    QTest::newRow("ascii") << QByteArray("CONNECTED\n") << true << "CONNECTED\n";
    // The bytes c3 bc together form one character. A hex escape runs on for as long as hex digits
    // follow, and it ends here only because r is not one.
    QTest::newRow("multi-byte") << QByteArray("Z\xc3\xbcrich\n") << true
                                << QString::fromUtf8("Zürich\n");
    // One bad byte rejects the whole chunk, even though the readable part would match as a status
    // word.
    QTest::newRow("invalid byte hides a match")
        << QByteArray("CONNECTED\xff\n") << false << QString();
    // c3 opens a two-byte sequence whose second byte is absent. The chunk is refused as a whole,
    // including the valid text before it.
    QTest::newRow("sequence cut at the end") << QByteArray("CONNECTED \xc3") << false << QString();
    // c0 af spells a slash in two bytes where one is enough. UTF-8 forbids such longer forms, so a
    // strict decoder must refuse them.
    QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf") << false << QString();
}

void TestZRVPNOutputParser::decodeChunk() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    QString decoded;
    QCOMPARE(ZRVPNOutputParser::decodeChunk(bytes, &decoded), valid);
    // On failure only the return value is checked. What the output string then holds is left open,
    // so callers can't rely on it.
    if (valid) {
        QCOMPARE(decoded, text);
    }
}

void TestZRVPNOutputParser::whatTheClientAndSudoSay_data() {
    QTest::addColumn<QString>("chunk");
    QTest::addColumn<bool>("filesRead");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("runEnd");
    QTest::addColumn<QString>("sudo");
    // A null string stands for no finding. QString treats null and empty as equal, so either
    // answer from the parser passes.
    const QString none;
    QTest::newRow("files read") << "ovpncli: files read\n" << true << none << none << none;
    // The carriage return is not part of the line; otherwise the comparison with the whole line
    // would fail for terminal output.
    QTest::newRow("files read among other lines") << "ovpncli: files read\r\nCONNECTED\r\n"
                                                  << true << none << none << none;
    QTest::newRow("only a whole line counts") << "ovpncli: files read later\n"
                                              << false << none << none << none;
    // The refusal loses the program prefix but keeps its kind, here "configuration refused". Files
    // read and a refusal can both be found in one chunk.
    QTest::newRow("configuration refused")
        << "ovpncli: files read\novpncli: configuration refused: line 14: directive \"up\" is not "
           "allowed\n"
        << true << "configuration refused: line 14: directive \"up\" is not allowed" << none
        << none;
    QTest::newRow("credentials refused")
        << "ovpncli: credentials refused: /run/u/auth.txt is not owned by the calling user\n"
        << false << "credentials refused: /run/u/auth.txt is not owned by the calling user" << none
        << none;
    QTest::newRow("another user's tunnel is up")
        << "ovpncli: files read\novpncli: run refused: another user's VPN connection is up\n"
        << true << "run refused: another user's VPN connection is up" << none << none;
    // Unlike a refusal, the end of a run is cut down to the bare reason, without the words "run
    // ended".
    QTest::newRow("run ended, after CONNECTED in the same chunk")
        << "CONNECTED\novpncli: run ended: DNS could not be applied\n"
        << false << none << "DNS could not be applied" << none;
    // Both messages occur in the middle of a line here. Text that merely quotes them must not
    // count.
    QTest::newRow("a refusal must start the line")
        << "note: ovpncli: run refused: x\nsaid ovpncli: run ended: y\n"
        << false << none << none << none;
    // The sudo line comes back with its prefix and without the line end.
    QTest::newRow("sudo refused") << "sudo: a password is required\n"
                                  << false << none << none << "sudo: a password is required";
    // The same text gives the disconnected status in statusForOutput, yet none of these four
    // functions reports it.
    QTest::newRow("a state text is not a refusal") << "connect error\n"
                                                   << false << none << none << none;
}

void TestZRVPNOutputParser::whatTheClientAndSudoSay() {
    QFETCH(QString, chunk);
    QFETCH(bool, filesRead);
    QFETCH(QString, refusal);
    QFETCH(QString, runEnd);
    QFETCH(QString, sudo);
    // All four functions run on each row, so a row for one message also proves that the other
    // three stay quiet.
    QCOMPARE(ZRVPNOutputParser::saysFilesRead(chunk), filesRead);
    QCOMPARE(ZRVPNOutputParser::refusalReason(chunk), refusal);
    QCOMPARE(ZRVPNOutputParser::runEndReason(chunk), runEnd);
    QCOMPARE(ZRVPNOutputParser::sudoLine(chunk), sudo);
}

// No application object is created, which suffices for functions that only work on strings and
// bytes.
QTEST_APPLESS_MAIN(TestZRVPNOutputParser)
#include "tst_zrvpnoutputparser.moc"
