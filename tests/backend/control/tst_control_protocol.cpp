// Pure pieces of the control protocol: framing, counts, the activation text,
// the list texts, the reactivation delay and the handshake's folder rule.
#include "BackendService.h"
#include "command_handlers.h"
#include "VpnAuthData.h"
#include "VpnCtl.h"
#include "ZmrFraming.h"

#include <QtTest>

// A slot with a _data partner runs once for each row that partner adds. The slots frame,
// decodeLine and commandTable have no rows and hold their cases themselves.
class TestControlProtocol : public QObject {
    Q_OBJECT
private slots:
    void safeValue_data();
    void safeValue();
    void frame();
    void parseCount_data();
    void parseCount();
    void decodeLine();
    void loggableName_data();
    void loggableName();
    void authData_data();
    void authData();
    void splitListText_data();
    void splitListText();
    void timerDelay_data();
    void timerDelay();
    void namesFolder_data();
    void namesFolder();
    void loggablePath_data();
    void loggablePath();
    void commandTable();
};

void TestControlProtocol::safeValue_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "Home WiFi"
                           << "Home WiFi";
    QTest::newRow("line feed") << "a\nZMR_VPN_AUTH_FAILED"
                               << "a ZMR_VPN_AUTH_FAILED";
    // Each break character gets a blank of its own, so "\r\n" becomes two blanks and the text
    // keeps its length.
    QTest::newRow("crlf") << "a\r\nb"
                          << "a  b";
    QTest::newRow("only breaks") << "\n\r"
                                 << "  ";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("unicode") << QString::fromUtf8("Caf\xc3\xa9")
                             << QString::fromUtf8("Caf\xc3\xa9");
}

void TestControlProtocol::safeValue() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(ZmrFraming::safeValue(value), expected);
}

// A frame is the tag, the number of values and then one line per value, each closed by a line
// feed. The reader relies on the count to know where the frame ends, so a value must stay on its
// one line.
void TestControlProtocol::frame() {
    QCOMPARE(ZmrFraming::frame("t7", {}), QByteArray("t7\n0\n"));
    QCOMPARE(ZmrFraming::frame("ZMR_VPN_STATISTICS_UPDATED", {"12", "34"}),
             QByteArray("ZMR_VPN_STATISTICS_UPDATED\n2\n12\n34\n"));
    // A value with a line break cannot add a line to the frame.
    QCOMPARE(ZmrFraming::frame("E", {"evil\n1\nZMR_X"}), QByteArray("E\n1\nevil 1 ZMR_X\n"));
    // The tag is cleaned like a value: its carriage return becomes a blank, and the count line
    // after it reads 0.
    QCOMPARE(ZmrFraming::frame("tag\r", {}), QByteArray("tag \n0\n"));
    QCOMPARE(ZmrFraming::frame("E", {QString::fromUtf8("\xc3\xa9")}),
             QByteArray("E\n1\n\xc3\xa9\n"));
}

// A refused line gives -1, which cannot be mixed up with the valid count 0.
void TestControlProtocol::parseCount_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("expected");
    QTest::newRow("zero") << QByteArray("0\n") << 0;
    QTest::newRow("two") << QByteArray("2\n") << 2;
    QTest::newRow("blanks") << QByteArray("  3 \r\n") << 3;
    QTest::newRow("negative") << QByteArray("-1\n") << -1;
    QTest::newRow("letters") << QByteArray("x\n") << -1;
    QTest::newRow("empty") << QByteArray("\n") << -1;
    QTest::newRow("mixed") << QByteArray("2x\n") << -1;
    // 99999999999 is larger than an int can hold (2147483647), so this row covers overflow in the
    // conversion.
    QTest::newRow("too big") << QByteArray("99999999999\n") << -1;
    // More arguments than any command takes would only make the service hold them.
    QTest::newRow("the most arguments") << QByteArray("64\n") << 64;
    QTest::newRow("one more") << QByteArray("65\n") << -1;
    // This number fits in an int, so the conversion succeeds and the upper limit of 64 has to
    // refuse it.
    QTest::newRow("two thousand million") << QByteArray("2000000000\n") << -1;
    // The length 4 keeps the NUL inside the array: '1', NUL, '5', line feed. The literal is split
    // because "\05" would be read as a single octal escape. Text ends at the NUL, so the count is
    // 1 and not 15.
    QTest::newRow("nul") << QByteArray("1\0"
                                       "5\n",
                                       4)
                         << 1;
}

void TestControlProtocol::parseCount() {
    QFETCH(QByteArray, line);
    QFETCH(int, expected);
    QCOMPARE(ZmrFraming::parseCount(line), expected);
}

void TestControlProtocol::decodeLine() {
    // Eight bytes are passed, counting the NUL and the line feed; decoding stops at the NUL, so
    // "def" and the line feed are both lost.
    QCOMPARE(ZmrFraming::decodeLine(QByteArray("abc\0def\n", 8)), QString("abc"));
    QCOMPARE(ZmrFraming::decodeLine("ZMR_VPN_DEACTIVATE\n"), QString("ZMR_VPN_DEACTIVATE\n"));
    // decodeLine keeps the line feed and lineValue takes it off, so the two differ for the same
    // input.
    QCOMPARE(ZmrFraming::lineValue("ZMR_VPN_DEACTIVATE\n"), QString("ZMR_VPN_DEACTIVATE"));
    // A line that begins with NUL decodes to nothing, and stays nothing.
    QCOMPARE(ZmrFraming::lineValue(QByteArray("\0abc\n", 5)), QString());
    // An empty line has no last character to take off, a case lineValue must handle before it
    // looks at the end of the text.
    QCOMPARE(ZmrFraming::lineValue(QByteArray()), QString());
}

// The accepted rows consist of ASCII capitals, digits and underscores, from 1 to 64 characters,
// and are logged in quotes. The other rows are replaced as a whole by a fixed text, so no part of
// them shows.
void TestControlProtocol::loggableName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("logged");
    QTest::newRow("unknown command") << "ZMR_NO_SUCH_COMMAND"
                                     << "\"ZMR_NO_SUCH_COMMAND\"";
    QTest::newRow("digits") << "ZMR_V2"
                            << "\"ZMR_V2\"";
    // What may be a secret sent in the wrong place never reaches the log.
    const QString hidden = "(not a command name)";
    QTest::newRow("password") << "hunter2 secret" << hidden;
    QTest::newRow("lower case word") << "secret" << hidden;
    QTest::newRow("activation text") << "<?xml version=\"1.0\"?><VpnAuthData><p>pw</p>" << hidden;
    // The carriage return is not trimmed first; one such character hides an otherwise valid name.
    QTest::newRow("carriage return") << "ZMR_VPN_DEACTIVATE\r" << hidden;
    QTest::newRow("quote") << "ZMR\"X" << hidden;
    QTest::newRow("empty") << "" << hidden;
    // 64 characters is the last accepted length, and the next row with 65 is the first refused
    // one.
    QTest::newRow("longest") << QString(64, 'A') << "\"" + QString(64, 'A') + "\"";
    QTest::newRow("too long") << QString(65, 'A') << hidden;
    // The bytes c3 84 are a capital A with diaeresis. Unicode counts it as upper case, so a test
    // with QChar::isUpper would let it through.
    QTest::newRow("non-ASCII capital") << QString::fromUtf8("ZMR_\xc3\x84") << hidden;
}

void TestControlProtocol::loggableName() {
    QFETCH(QString, name);
    QFETCH(QString, logged);
    QCOMPARE(ZmrFraming::loggableName(name), logged);
}

void TestControlProtocol::authData_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("encrypted");
    const QString decl = "<?xml version=\"1.0\"?>";
    QTest::newRow("full") << decl + "<VpnAuthData><host>vpn.example</host><username>u</username>"
                                    "<password>p w</password><encrypted>1</encrypted></VpnAuthData>"
                          << "vpn.example"
                          << "u"
                          << "p w" << true;
    // The four children are taken by position, as host, user name, password and flag; their names
    // play no part.
    QTest::newRow("other names")
        << decl + "<VpnAuthData><a>h</a><b>u</b><c>p</c><d>0</d></VpnAuthData>"
        << "h"
        << "u"
        << "p" << false;
    // An encoding in the declaration is accepted, and the flag 7 reads as true, so the flag is not
    // compared with 1.
    QTest::newRow("encoding declared")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VpnAuthData><h>h</h><u>u</u><p>p</p><e>7</e>"
           "</VpnAuthData>"
        << "h"
        << "u"
        << "p" << true;
    // The entities are resolved, so "a&amp;b&lt;" arrives as "a&b<", while the quote and the
    // backslash pass through as they are.
    QTest::newRow("escaped password")
        << decl + "<VpnAuthData><h>h</h><u>u</u><p>a&amp;b&lt;\"\\</p><e>0</e></VpnAuthData>"
        << "h"
        << "u"
        << "a&b<\"\\" << false;
    QTest::newRow("flag not a number")
        << decl + "<VpnAuthData><h>h</h><u>u</u><p>p</p><e>yes</e></VpnAuthData>"
        << "h"
        << "u"
        << "p" << false;
    // The text breaks off after the second child. What was read up to there is kept, and the
    // password and the flag stay at their empty values.
    QTest::newRow("ends early") << decl + "<VpnAuthData><h>h</h><u>u</u>"
                                << "h"
                                << "u"
                                << "" << false;
    // Here nothing is kept, although the four children are well formed: a version other than 1.0
    // refuses the text before any child is read.
    QTest::newRow("version 1.1")
        << "<?xml version=\"1.1\"?><VpnAuthData><h>h</h><u>u</u><p>p</p><e>1</e></VpnAuthData>"
        << ""
        << ""
        << "" << false;
    QTest::newRow("no declaration") << "<VpnAuthData><h>h</h><u>u</u><p>p</p><e>1</e></VpnAuthData>"
                                    << ""
                                    << ""
                                    << "" << false;
    // Unlike the children, the root element is checked by name.
    QTest::newRow("other root") << decl + "<Auth><h>h</h><u>u</u><p>p</p><e>1</e></Auth>"
                                << ""
                                << ""
                                << "" << false;
    QTest::newRow("garbage") << "\x01<<<>>>&&"
                             << ""
                             << ""
                             << "" << false;
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "" << false;
}

void TestControlProtocol::authData() {
    QFETCH(QString, text);
    const VpnAuthData data = vpnAuthDataFromString(text);
    // QTEST compares the value with the column of that name in the current row, so these names
    // must match those in authData_data.
    QTEST(data.host, "host");
    QTEST(data.username, "username");
    QTEST(data.password, "password");
    QTEST(data.encrypted, "encrypted");
}

void TestControlProtocol::splitListText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("two") << "a<<<>>>b" << QStringList{"a", "b"};
    // Two separators in a row would enclose an empty piece; empty pieces are dropped, here as well
    // as at both ends in the next row.
    QTest::newRow("double separator") << "a<<<>>><<<>>>b" << QStringList{"a", "b"};
    QTest::newRow("leading and trailing") << "<<<>>>a<<<>>>" << QStringList{"a"};
    QTest::newRow("empty") << "" << QStringList{};
    // Only the exact text "<<<>>>" separates. With an X between the brackets it is ordinary text
    // and stays inside the piece.
    QTest::newRow("case matters") << "a<<<>>>b<<<X>>>c" << QStringList{"a", "b<<<X>>>c"};
}

void TestControlProtocol::splitListText() {
    QFETCH(QString, text);
    QFETCH(QStringList, pieces);
    // The leading :: is needed: inside this method the plain name finds the test slot itself,
    // which takes no arguments.
    QCOMPARE(::splitListText(text), pieces);
}

void TestControlProtocol::timerDelay_data() {
    QTest::addColumn<quint64>("ms");
    QTest::addColumn<int>("expected");
    QTest::newRow("zero") << quint64(0) << 0;
    QTest::newRow("second") << quint64(1000) << 1000;
    // The largest value that passes unchanged; from one more on, the result stays at this number.
    QTest::newRow("largest int") << quint64(2147483647) << 2147483647;
    // A larger delay is clamped, not cut to its low bits (2^32 + 5 would be 5 ms).
    QTest::newRow("2^32 + 5") << (quint64(1) << 32) + 5 << 2147483647;
    // All 64 bits are set here, so a plain cast to int would give -1 instead of a long delay.
    QTest::newRow("max") << std::numeric_limits<quint64>::max() << 2147483647;
}

void TestControlProtocol::timerDelay() {
    QFETCH(quint64, ms);
    QFETCH(int, expected);
    QCOMPARE(VpnCtl::timerDelay(ms), expected);
}

void TestControlProtocol::namesFolder_data() {
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("accepted");
    const QString own = "/opt/calvenor/VPN by Calvenor.app/Contents/Resources";
    QTest::newRow("its own folder") << own << own << true;
    // One trailing slash makes no difference to the comparison.
    QTest::newRow("with a trailing slash") << own + "/" << own << true;
    QTest::newRow("the data folder") << "/run/corvashelm"
                                     << "/run/corvashelm" << true;
    QTest::newRow("another folder") << "/usr/sbin" << own << false;
    QTest::newRow("a link's path") << "/tmp/x/app" << own << false;
    // Such a path can lead to the same folder through another process's root. The path's text
    // decides, so it is refused.
    QTest::newRow("through /proc") << "/proc/1234/root/run/corvashelm"
                                   << "/run/corvashelm" << false;
    // The own folder is a prefix of this path, so a test with startsWith would wrongly accept it.
    QTest::newRow("a folder inside") << "/run/corvashelm/x"
                                     << "/run/corvashelm" << false;
    QTest::newRow("relative") << "run/corvashelm"
                              << "/run/corvashelm" << false;
    QTest::newRow("empty") << ""
                           << "/run/corvashelm" << false;
    // Before the service has its own folders, nothing names them.
    QTest::newRow("no folder of its own") << "."
                                          << "." << false;
    // Cutting the trailing slash off "/" leaves an empty text, equal to the empty own folder.
    // Without a check for that case, naming the root would be accepted.
    QTest::newRow("no folder of its own, root named") << "/"
                                                      << "" << false;
}

void TestControlProtocol::namesFolder() {
    QFETCH(QString, named);
    QFETCH(QString, own);
    QFETCH(bool, accepted);
    QCOMPARE(BackendService::namesFolder(named, own), accepted);
}

void TestControlProtocol::loggablePath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("logged");
    QTest::newRow("a path") << "/usr/sbin"
                            << "\"/usr/sbin\"";
    QTest::newRow("not absolute") << "hunter2"
                                  << "(not a folder path)";
    // The byte 1b starts a terminal control sequence, and "[2J" after it clears the screen of a
    // terminal that shows the log.
    QTest::newRow("control character") << "/a\x1b[2Jb"
                                       << "(not a folder path)";
    // The slash comes on top of kMaxLoggedPath letters, so the path is one character over the
    // limit.
    QTest::newRow("too long") << "/" + QString(ZmrFraming::kMaxLoggedPath, 'a')
                              << "(not a folder path)";
}

void TestControlProtocol::loggablePath() {
    QFETCH(QString, path);
    QFETCH(QString, logged);
    QCOMPARE(ZmrFraming::loggablePath(path), logged);
}

void TestControlProtocol::commandTable() {
    const QStringList names = commandHandlers().keys();
    // The size and the loop belong together: twelve keys, with twelve different names all found
    // among them, leave no room for another command. A new command needs both places changed.
    QCOMPARE(names.size(), 12);
    for (const char* name :
         {"ZMR_ACTIVATE_WIFI_ADAPTER", "ZMR_VPN_ACTIVATE", "ZMR_VPN_ACTIVATE_ON_INTERNET_EXISTED",
          "ZMR_VPN_REACTIVATE", "ZMR_RESET_RECONNECTION_LOGIC", "ZMR_GET_NEXT_RECONNECTION_SERVER",
          "ZMR_ON_VPN_AUTH_FAILED_ANSWER", "ZMR_SET_SERVERS_LIST", "ZMR_INITIAL_ACTIVATION_STATE",
          "ZMR_SET_CURRENT_CLUSTER", "ZMR_VPN_DEACTIVATE", "ZMR_UPDATE_VPN_STATISTICS"}) {
        QVERIFY2(names.contains(QString(name)), name);
    }
    // Lookup is case-sensitive, so the lower case spelling of a listed command is unknown.
    QVERIFY(!commandHandlers().contains("zmr_vpn_deactivate"));
}

QTEST_GUILESS_MAIN(TestControlProtocol)
#include "tst_control_protocol.moc"
