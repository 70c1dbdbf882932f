// The update helper's decisions on what dpkg's tools and sudo hand it: the
// control fields of a package, Debian versions, the installed state, the ids
// in sudo's variables and what a package must be to replace the product.
// (Where the control groups are and who may write them: rootbase's
// tst_control_group_rules.)
#include "Caller.h"
#include "PackageRules.h"

#include <QtTest>

namespace {

// Builds by hand the three fields that refusal() is given, so its rows do not depend on
// parseFields().
PackageRules::Fields fields(const char* package, const char* version, const char* architecture) {
    return {{"Package", package}, {"Version", version}, {"Architecture", architecture}};
}

} // namespace

// Qt Test runs each slot whose name ends in _data first, then calls the slot of the plain name
// once for every row it added. A new rule therefore needs a row, and a new pair of slots only for
// another function.
class TestUpdateHelperRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controlFields_data();
    void controlFields();
    void versions_data();
    void versions();
    void refusal_data();
    void refusal();
    void installedVersion_data();
    void installedVersion();
    void sudoIds_data();
    void sudoIds();
};

void TestUpdateHelperRules::controlFields_data() {
    QTest::addColumn<QByteArray>("text");
    // The number of fields parseFields() must return. An unusable text and an empty one both give
    // 0, so the rows do not tell these two apart.
    QTest::addColumn<int>("count"); // 0: unusable
    QTest::addColumn<QByteArray>("version");

    QTest::newRow("as dpkg-deb prints them")
        << QByteArray("Package: calvenor-vpn\nVersion: 2.1.46\nArchitecture: amd64\n") << 3
        << QByteArray("2.1.46");
    // Blanks go from both ends of the value, the tab before the line end included.
    QTest::newRow("blanks around the value")
        << QByteArray("Version:   2.1.46 \t\n") << 1 << QByteArray("2.1.46");
    QTest::newRow("no line end") << QByteArray("Version: 2.1.46") << 1 << QByteArray("2.1.46");
    // One bad line voids the whole text: the good Version line before it would give 1, but 0 is
    // expected.
    QTest::newRow("a continuation line")
        << QByteArray("Version: 2.1.46\n more\n") << 0 << QByteArray();
    // Neither the first nor the last value wins. Keeping either would leave one field, and the
    // count would be 1 instead of 0.
    QTest::newRow("a field twice")
        << QByteArray("Version: 2.1.46\nVersion: 9.9\n") << 0 << QByteArray();
    // The carriage return neither ends a line nor becomes part of a value: two fields would give
    // 2, one long value 1.
    QTest::newRow("a control character")
        << QByteArray("Version: 2.1.46\rArchitecture: amd64\n") << 0 << QByteArray();
    QTest::newRow("no colon") << QByteArray("Version 2.1.46\n") << 0 << QByteArray();
    QTest::newRow("a strange field name") << QByteArray("Ver sion: 2.1.46\n") << 0 << QByteArray();
    QTest::newRow("empty") << QByteArray() << 0 << QByteArray();
}

void TestUpdateHelperRules::controlFields() {
    QFETCH(QByteArray, text);
    QFETCH(int, count);
    QFETCH(QByteArray, version);
    const PackageRules::Fields parsed = PackageRules::parseFields(text.toStdString());
    QCOMPARE(int(parsed.size()), count);
    // at() throws when the key is absent, so rows that expect no fields must not reach it. Every
    // row with a count above 0 has a Version field.
    if (count > 0) {
        QCOMPARE(QByteArray::fromStdString(parsed.at("Version")), version);
    }
}

void TestUpdateHelperRules::versions_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("valid");

    QTest::newRow("release") << "2.1.46" << true;
    // Epoch 1 before the colon, revision 3 after the dash.
    QTest::newRow("epoch and revision") << "1:2.1.46-3" << true;
    QTest::newRow("tilde and plus") << "2.1.46~rc1+b2" << true;
    QTest::newRow("starts with a letter") << "v2.1.46" << false;
    QTest::newRow("empty") << "" << false;
    // A colon needs digits before it, so this row and the next are refused although "2.1" alone
    // would be well formed.
    QTest::newRow("empty epoch") << ":2.1" << false;
    QTest::newRow("a letter in the epoch") << "a:2.1" << false;
    QTest::newRow("a blank") << "2.1 46" << false;
    QTest::newRow("a slash") << "2.1/46" << false;
    QTest::newRow("ends with a dash") << "2.1.46-" << false;
    // A value that starts with a dash could be taken for an option on a command line.
    QTest::newRow("an option") << "--force-all" << false;
    // All 129 characters are digits, so only the length can be the reason for the refusal.
    QTest::newRow("very long") << QString(129, QLatin1Char('1')) << false;
}

void TestUpdateHelperRules::versions() {
    QFETCH(QString, version);
    QFETCH(bool, valid);
    QCOMPARE(PackageRules::isVersion(version.toStdString()), valid);
}

void TestUpdateHelperRules::refusal_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("architecture");
    // A part of the expected reason, not its full wording.
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("the product") << "calvenor-vpn"
                                 << "2.1.46"
                                 << "amd64"
                                 << "";
    // The name must match as a whole: a comparison of the beginning alone would accept this one.
    QTest::newRow("another package") << "calvenor-vpn-beta"
                                     << "2.1.46"
                                     << "amd64"
                                     << "it is the package \"calvenor-vpn-beta\"";
    QTest::newRow("another architecture") << "calvenor-vpn"
                                          << "2.1.46"
                                          << "arm64"
                                          << "for the architecture \"arm64\"";
    // Debian's "all" marks a package that fits every architecture, yet it is refused here: only
    // the named architecture counts.
    QTest::newRow("for every architecture") << "calvenor-vpn"
                                            << "2.1.46"
                                            << "all"
                                            << "for the architecture \"all\"";
    QTest::newRow("no Debian version") << "calvenor-vpn"
                                       << "latest"
                                       << "amd64"
                                       << "is no Debian version";
}

void TestUpdateHelperRules::refusal() {
    QFETCH(QString, package);
    QFETCH(QString, version);
    QFETCH(QString, architecture);
    QFETCH(QString, refusal);
    // The temporaries behind qPrintable() live until the end of this full expression, so the
    // pointers stay valid throughout the call. Storing them in variables first would leave them
    // dangling.
    const std::string reason = PackageRules::refusal(
        fields(qPrintable(package), qPrintable(version), qPrintable(architecture)), "amd64");
    if (refusal.isEmpty()) {
        QCOMPARE(QString::fromStdString(reason), QString());
    } else {
        QVERIFY2(QString::fromStdString(reason).contains(refusal), reason.c_str());
    }
    // With no fields at all there must still be a reason, not an exception or an empty string,
    // which would mean accepted.
    QVERIFY(!PackageRules::refusal({}, "amd64").empty());
}

// The text is the dpkg status, a tab and the version. An empty expected version stands for "not
// installed".
void TestUpdateHelperRules::installedVersion_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("version");

    QTest::newRow("installed") << "install ok installed\t2.1.45"
                               << "2.1.45";
    QTest::newRow("with a line end") << "install ok installed\t2.1.45\n"
                                     << "2.1.45";
    // The version is there, but a state other than "install ok installed" must not yield it.
    QTest::newRow("half configured") << "install ok half-configured\t2.1.45"
                                     << "";
    QTest::newRow("removed, configuration kept") << "deinstall ok config-files\t2.1.45"
                                                 << "";
    QTest::newRow("not installed") << ""
                                   << "";
    QTest::newRow("no version") << "install ok installed\t"
                                << "";
}

void TestUpdateHelperRules::installedVersion() {
    QFETCH(QString, output);
    QFETCH(QString, version);
    QCOMPARE(QString::fromStdString(PackageRules::installedVersion(output.toStdString())), version);
}

void TestUpdateHelperRules::sudoIds_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<uint>("id");

    QTest::newRow("a user") << "1000" << true << 1000u;
    QTest::newRow("root") << "0" << true << 0u;
    // 2147483647 is 2^31 - 1. The next row, one higher, would still fit an unsigned int but is
    // refused.
    QTest::newRow("the largest") << "2147483647" << true << 2147483647u;
    QTest::newRow("too large") << "2147483648" << false << 0u;
    // Too large even for 64 bits, so a conversion that ignores overflow would show up here.
    QTest::newRow("far too large") << "99999999999999999999" << false << 0u;
    QTest::newRow("negative") << "-1" << false << 0u;
    QTest::newRow("a sign") << "+1000" << false << 0u;
    // The whole text must be digits: a parser that stops at the first other character would return
    // 1000.
    QTest::newRow("a blank") << "1000 " << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
}

void TestUpdateHelperRules::sudoIds() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(uint, id);
    // No row expects 12345, so a valid row passes only if parseId() really wrote the id. Starting
    // from 0 would hide a missing write in the "root" row.
    unsigned int parsed = 12345;
    QCOMPARE(Caller::parseId(text.toLatin1().constData(), parsed), valid);
    if (valid) {
        QCOMPARE(parsed, id);
    }
    // A null pointer is what getenv() returns for an unset variable; it must be refused like a
    // malformed id.
    QVERIFY(!Caller::parseId(nullptr, parsed));
}

QTEST_GUILESS_MAIN(TestUpdateHelperRules)
#include "tst_UpdateHelperRules.moc"
