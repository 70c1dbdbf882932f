/*
 * Checks the XML texts that servers and clusters are written to and read from. Writing is compared
 * with the exact text, reading field by field, and round trips show what survives both. Reading
 * never reports an error here: a text that is refused gives an empty object, and one that breaks
 * off keeps the fields completed before. The list of clusters has a form of its own and is only
 * written.
 */
#include "VpnCluster.h"
#include "VpnServer.h"

#include <QtTest>

namespace {
// Begins the written texts, and reading requires it: the "no declaration" rows below give empty
// objects.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\"?>");

// The arguments follow the order of the fields in the written XML: name, host, city, country,
// state.
VpnServer server(const QString& name, const QString& host, const QString& city = QString(),
                 const QString& country = QString(), const QString& state = QString()) {
    return VpnServer{name, host, city, country, state};
}
} // namespace

class TestVpnXmlTexts : public QObject {
    Q_OBJECT
private slots:
    void serverToString_data();
    void serverToString();
    void serverFromString_data();
    void serverFromString();
    void serverRoundTrip_data();
    void serverRoundTrip();
    void clusterToString_data();
    void clusterToString();
    void clusterFromString_data();
    void clusterFromString();
    void clusterListToString_data();
    void clusterListToString();
};

void TestVpnXmlTexts::serverToString_data() {
    QTest::addColumn<VpnServer>("server");
    QTest::addColumn<QString>("text");
    QTest::newRow("all fields") << server("de1", "de1.example.net", "Berlin", "DE", "BE")
                                << kDecl + "<VpnServer><name>de1</name><host>de1.example.net</host>"
                                           "<city>Berlin</city><country>DE</country>"
                                           "<state>BE</state></VpnServer>";
    // Empty fields are still written as elements. Reading goes by position, so leaving one out
    // would move the later values into the wrong fields.
    QTest::newRow("all empty") << VpnServer()
                               << kDecl + "<VpnServer><name></name><host></host><city></city>"
                                          "<country></country><state></state></VpnServer>";
    // Ampersand, angle brackets and the double quote become entities, while the apostrophe is
    // written as it is.
    QTest::newRow("entities") << server("a&b<c>\"d'", "h")
                              << kDecl + "<VpnServer><name>a&amp;b&lt;c&gt;&quot;d'</name>"
                                         "<host>h</host><city></city><country></country>"
                                         "<state></state></VpnServer>";
    // Line feeds are removed and not replaced by a blank: "a\nb" becomes "ab".
    QTest::newRow("line feeds dropped")
        << server("a\nb", "h\n", "\nc")
        << kDecl + "<VpnServer><name>ab</name><host>h</host><city>c</city><country></country>"
                   "<state></state></VpnServer>";
}

void TestVpnXmlTexts::serverToString() {
    QFETCH(VpnServer, server);
    QFETCH(QString, text);
    QCOMPARE(server.toString(), text);
}

void TestVpnXmlTexts::serverFromString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<VpnServer>("server");
    QTest::newRow("the written form")
        << kDecl + "<VpnServer><name>n</name><host>h</host><city>c</city><country>C</country>"
                   "<state>s</state></VpnServer>"
        << server("n", "h", "c", "C", "s");
    QTest::newRow("white space between elements")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VpnServer>\n  <name>n</name>\n"
           "  <host>h</host>\n</VpnServer>\n"
        << server("n", "h");
    // Only the name of the root counts. The children are taken in order, whatever they are called:
    // first name, then host, city, country and state.
    QTest::newRow("children named otherwise")
        << kDecl + "<VpnServer><a>n</a><b>h</b><c>c</c><d>C</d><e>s</e></VpnServer>"
        << server("n", "h", "c", "C", "s");
    // Fields without an element stay empty.
    QTest::newRow("three children") << kDecl + "<VpnServer><name>n</name><host>h</host>"
                                               "<city>c</city></VpnServer>"
                                    << server("n", "h", "c");
    QTest::newRow("extra children ignored")
        << kDecl + "<VpnServer><name>n</name><host>h</host><city>c</city><country>C</country>"
                   "<state>s</state><more>x</more></VpnServer>"
        << server("n", "h", "c", "C", "s");
    // The element inside host ends the reading. The name read before is kept, host stays empty,
    // and the city is not reached although it is well formed.
    QTest::newRow("nested element stops reading")
        << kDecl + "<VpnServer><name>n</name><host><b>h</b></host><city>c</city></VpnServer>"
        << server("n", "");
    // The name in this text is well formed too, so the empty result comes from the declared
    // version.
    QTest::newRow("version 1.1") << "<?xml version=\"1.1\"?><VpnServer><name>n</name></VpnServer>"
                                 << VpnServer();
    QTest::newRow("no declaration") << "<VpnServer><name>n</name></VpnServer>" << VpnServer();
    QTest::newRow("other root") << kDecl + "<VpnCluster><name>n</name></VpnCluster>" << VpnServer();
    // The DTD declares an entity that would expand to "boom". The text is refused as a whole, so
    // no expanded value gets into the name.
    QTest::newRow("doctype before root")
        << kDecl + "<!DOCTYPE VpnServer [<!ENTITY x \"boom\">]><VpnServer><name>&x;</name>"
                   "</VpnServer>"
        << VpnServer();
    // A value counts only when its end tag has been read: the "h" already seen is dropped and the
    // finished name is kept.
    QTest::newRow("truncated in a value")
        << kDecl + "<VpnServer><name>n</name><host>h" << server("n", "");
    QTest::newRow("truncated after a child")
        << kDecl + "<VpnServer><name>n</name><ho" << server("n", "");
    // An entity that is not declared is an error within the first value, so nothing has been
    // completed and the server stays empty.
    QTest::newRow("undeclared entity")
        << kDecl + "<VpnServer><name>&nope;</name></VpnServer>" << VpnServer();
    // Plain text in place of XML is read without failing and gives an empty server.
    QTest::newRow("not xml") << "ZMR_VPN_ACTIVATE" << VpnServer();
    QTest::newRow("empty") << QString() << VpnServer();
}

// The fields are compared one by one, so a failure shows which field differs and both of its
// values.
void TestVpnXmlTexts::serverFromString() {
    QFETCH(QString, text);
    QFETCH(VpnServer, server);
    const VpnServer read = VpnServer::fromString(text);
    QCOMPARE(read.name, server.name);
    QCOMPARE(read.host, server.host);
    QCOMPARE(read.city, server.city);
    QCOMPARE(read.country, server.country);
    QCOMPARE(read.state, server.state);
}

// The expected server has a column of its own because a round trip is not lossless: line feeds are
// gone afterwards.
void TestVpnXmlTexts::serverRoundTrip_data() {
    QTest::addColumn<VpnServer>("server");
    QTest::addColumn<VpnServer>("expected");
    QTest::newRow("plain") << server("n", "1.2.3.4", "c", "C", "s")
                           << server("n", "1.2.3.4", "c", "C", "s");
    QTest::newRow("empty") << VpnServer() << VpnServer();
    // The sequence "]]>" is not allowed to stand literally in XML character data, so it comes back
    // only if its ">" was escaped.
    QTest::newRow("markup characters") << server("a&b", "<h>", "\"q\"", "it's", "x]]>y")
                                       << server("a&b", "<h>", "\"q\"", "it's", "x]]>y");
    QTest::newRow("line feed lost") << server("a\nb", "h") << server("ab", "h");
    QTest::newRow("non-ascii") << server("Zürich 1", "zh.example", "Zürich", "CH", "ZH")
                               << server("Zürich 1", "zh.example", "Zürich", "CH", "ZH");
}

void TestVpnXmlTexts::serverRoundTrip() {
    QFETCH(VpnServer, server);
    QFETCH(VpnServer, expected);
    const QString text = server.toString();
    // The written text must stay on a single line whatever the fields hold, which the row with a
    // line feed puts to the test.
    QVERIFY(!text.contains(QLatin1Char('\n')));
    QCOMPARE(VpnServer::fromString(text), expected);
}

void TestVpnXmlTexts::clusterToString_data() {
    QTest::addColumn<VpnCluster>("cluster");
    QTest::addColumn<QString>("text");
    // The server names are joined by the literal text "<separator>", and the result is escaped as
    // one value. The servers a and b thus become a&lt;separator&gt;b inside a single element.
    QTest::newRow("two servers")
        << VpnCluster{"de", "Germany", "DE", {"a", "b"}}
        << kDecl + "<VpnCluster><name>de</name><description>Germany</description>"
                   "<country>DE</country><servers>a&lt;separator&gt;b</servers></VpnCluster>";
    QTest::newRow("one server") << VpnCluster{"de", "", "DE", {"a"}}
                                << kDecl + "<VpnCluster><name>de</name><description></description>"
                                           "<country>DE</country><servers>a</servers></VpnCluster>";
    // An empty server list is written as a self-closing element, unlike an empty description or
    // country, which get a start and an end tag.
    QTest::newRow("no servers") << VpnCluster{"de", "d", "", {}}
                                << kDecl + "<VpnCluster><name>de</name><description>d</description>"
                                           "<country></country><servers/></VpnCluster>";
}

void TestVpnXmlTexts::clusterToString() {
    QFETCH(VpnCluster, cluster);
    QFETCH(QString, text);
    QCOMPARE(cluster.toString(), text);
    // The same rows also serve as a round trip, since none of their values is lost in writing.
    QCOMPARE(VpnCluster::fromString(text), cluster);
}

void TestVpnXmlTexts::clusterFromString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<VpnCluster>("cluster");
    // An open cluster with its first three fields; the rows add the servers element and the end
    // tag.
    const QString head = kDecl + "<VpnCluster><name>n</name><description>d</description>"
                                 "<country>C</country>";
    // Splitting gives an empty part at each end and one between the doubled separators; these are
    // dropped, which leaves a and b.
    QTest::newRow("separators at ends and doubled")
        << head + "<servers>&lt;separator&gt;a&lt;separator&gt;&lt;separator&gt;b"
                  "&lt;separator&gt;</servers></VpnCluster>"
        << VpnCluster{"n", "d", "C", {"a", "b"}};
    QTest::newRow("only a separator") << head + "<servers>&lt;separator&gt;</servers></VpnCluster>"
                                      << VpnCluster{"n", "d", "C", {}};
    // Names are not trimmed: the blanks around " a " belong to the name.
    QTest::newRow("names keep blanks")
        << head + "<servers> a &lt;separator&gt;b c</servers></VpnCluster>"
        << VpnCluster{"n", "d", "C", {" a ", "b c"}};
    // CDATA and escaped text are the same character data to an XML reader, so the separator is
    // found in either form.
    QTest::newRow("separator as CDATA")
        << head + "<servers><![CDATA[a<separator>b]]></servers></VpnCluster>"
        << VpnCluster{"n", "d", "C", {"a", "b"}};
    QTest::newRow("no servers element") << head + "</VpnCluster>" << VpnCluster{"n", "d", "C", {}};
    // The servers element has to hold text. Child elements in it give an empty list, while the
    // three fields read before are kept.
    QTest::newRow("servers holding elements")
        << head + "<servers><s>a</s><s>b</s></servers></VpnCluster>"
        << VpnCluster{"n", "d", "C", {}};
    // The root name tells the two kinds of text apart, so the text of a server does not fill the
    // name of a cluster.
    QTest::newRow("a server text")
        << kDecl + "<VpnServer><name>n</name></VpnServer>" << VpnCluster();
    QTest::newRow("no declaration") << "<VpnCluster><name>n</name></VpnCluster>" << VpnCluster();
}

void TestVpnXmlTexts::clusterFromString() {
    QFETCH(QString, text);
    QFETCH(VpnCluster, cluster);
    const VpnCluster read = VpnCluster::fromString(text);
    QCOMPARE(read.name, cluster.name);
    QCOMPARE(read.description, cluster.description);
    QCOMPARE(read.country, cluster.country);
    QCOMPARE(read.servers, cluster.servers);
}

// This form differs from VpnCluster::toString(): the elements are named "cluster" in lower case,
// the servers are left out, so s1 does not appear, and the line feed in the description is kept.
void TestVpnXmlTexts::clusterListToString_data() {
    QTest::addColumn<QList<VpnCluster>>("clusters");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QList<VpnCluster>() << kDecl + "<clusters/>";
    QTest::newRow("two") << QList<VpnCluster>{{"a", "A\nx", "AT", {"s1"}}, {"b", "", "", {}}}
                         << kDecl + "<clusters><cluster><name>a</name><description>A\nx"
                                    "</description><country>AT</country></cluster><cluster>"
                                    "<name>b</name><description></description><country>"
                                    "</country></cluster></clusters>";
}

void TestVpnXmlTexts::clusterListToString() {
    QFETCH(QList<VpnCluster>, clusters);
    QFETCH(QString, text);
    // The leading :: is needed because the test function of the same name hides the free function
    // inside this class.
    QCOMPARE(::clusterListToString(clusters), text);
}

QTEST_GUILESS_MAIN(TestVpnXmlTexts)
#include "tst_vpn_xml_texts.moc"
