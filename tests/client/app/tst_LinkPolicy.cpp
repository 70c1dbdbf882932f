// Which links from the backend the client opens, and which it writes into
// the post-uninstall file.
#include "LinkPolicy.h"

#include <QtTest>

// Checks the two verdicts of LinkPolicy against tables of links. Qt Test runs each _data function
// first and then calls the test of the same name once per row, and QFETCH takes the columns by
// name, so names and types must agree on both sides. A refusal looks different in each:
// openableLink returns an invalid QUrl, while postUninstallField returns the text <empty>. The two
// rules are separate, so a text that one refuses may pass the other.
class TestLinkPolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openableLink_data();
    void openableLink();
    void postUninstallField_data();
    void postUninstallField();
};

void TestLinkPolicy::openableLink_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://welcome.example/path?a=1#top" << true;
    QTest::newRow("https upper case") << "HTTPS://Welcome.Example/" << true;
    QTest::newRow("https with a port") << "https://welcome.example:8443/x" << true;
    QTest::newRow("http elsewhere") << "http://welcome.example/" << false;
    QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1:18080/pages/installed" << true;
    QTest::newRow("http to 127.0.0.2") << "http://127.0.0.2/" << true;
    QTest::newRow("http to localhost") << "http://localhost/" << true;
    QTest::newRow("http to ::1") << "http://[::1]:8080/" << true;
    QTest::newRow("http to a name like localhost") << "http://localhost.example/" << false;
    QTest::newRow("http to 10.0.0.1") << "http://10.0.0.1/" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("a program's scheme") << "ssh://host/" << false;
    QTest::newRow("no scheme") << "welcome.example/path" << false;
    QTest::newRow("no host") << "https:///path" << false;
    QTest::newRow("user info") << "https://user:pw@welcome.example/" << false;
    QTest::newRow("not a URL") << "not a link at all" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("null") << QString() << false;
}

void TestLinkPolicy::openableLink() {
    QFETCH(QString, link);
    QFETCH(bool, opened);
    const QUrl url = LinkPolicy::openableLink(link);
    QCOMPARE(url.isValid(), opened);
    if (opened) {
        QCOMPARE(url, QUrl(link.trimmed()));
    }
}

void TestLinkPolicy::postUninstallField_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("field");
    QTest::newRow("a link") << "https://bye.example/u?id=1&x=2"
                            << "https://bye.example/u?id=1&x=2";
    QTest::newRow("null") << QString() << "<empty>";
    QTest::newRow("empty") << ""
                           << "<empty>";
    // A comma parts the fields of the finished line, so this link would split in two at a,b and
    // the line would hold four fields in place of three.
    QTest::newRow("comma") << "https://bye.example/a,b"
                           << "<empty>";
    QTest::newRow("blank") << "https://bye.example/a b"
                           << "<empty>";
    QTest::newRow("leading blank") << " https://bye.example/"
                                   << "<empty>";
    QTest::newRow("tab") << "https://bye.example/\t"
                         << "<empty>";
    // Kept as it is, this link would end the line early and start a new one with rm.
    QTest::newRow("line feed") << "https://bye.example/\nrm"
                               << "<empty>";
    QTest::newRow("carriage return") << "https://bye.example/\r"
                                     << "<empty>";
    // The character is appended as a QChar since a conversion from a plain C string stops at the
    // first NUL.
    QTest::newRow("NUL") << QString("https://bye.example/") + QChar(0) << "<empty>";
    QTest::newRow("DEL") << QString("https://bye.example/") + QChar(0x7f) << "<empty>";
    QTest::newRow("no-break space") << QString("https://bye.example/") + QChar(0xa0) << "<empty>";
    QTest::newRow("line separator") << QString("https://bye.example/") + QChar(0x2028) << "<empty>";
    QTest::newRow("right-to-left override")
        << QString("https://bye.example/") + QChar(0x202e) << "<empty>";
    // No URL check here: text without a scheme passes, though openableLink refuses such text.
    QTest::newRow("any text without those") << "not-a-link"
                                            << "not-a-link";
    QTest::newRow("non-ASCII letters") << "https://bye.example/tschüß"
                                       << "https://bye.example/tschüß";
}

void TestLinkPolicy::postUninstallField() {
    QFETCH(QString, link);
    QFETCH(QString, field);
    QCOMPARE(LinkPolicy::postUninstallField(link), field);
    // A refused link still fills its field: null gives <empty>,DEVICE-1,2.1.45, so the other two
    // values keep second and third place.
    QCOMPARE(LinkPolicy::postUninstallLine(link, "DEVICE-1", "2.1.45"),
             field + QStringLiteral(",DEVICE-1,2.1.45"));
}

QTEST_APPLESS_MAIN(TestLinkPolicy)
#include "tst_LinkPolicy.moc"
