// Issued accounts and the accounts file the test OpenVPN server reads.
#include "AccountIssuer.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class AccountIssuerTest : public QObject {
    Q_OBJECT

private slots:
    void test_randomToken();
    void test_issue();
    void test_existingFileIsTightened();
    void test_refusesALink();
};

namespace {
int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

void AccountIssuerTest::test_randomToken() {
    const QRegularExpression alnum(QStringLiteral("^[A-Za-z0-9]{40}$"));
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString token = randomToken(40);
        QVERIFY(alnum.match(token).hasMatch());
        seen.insert(token);
    }
    QCOMPARE(seen.size(), 50);
}

void AccountIssuerTest::test_issue() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("accounts"));
    AccountIssuer issuer(path);
    QString error;
    QVERIFY(issuer.open(error));
    QCOMPARE(modeOf(path), 0600);

    IssuedAccount a, b, c, d;
    QVERIFY(issuer.issue(QStringLiteral("dev-1"), a, error));
    QVERIFY(issuer.issue(QStringLiteral("dev-1"), b, error));
    QVERIFY(issuer.issue(QString(), c, error));
    QVERIFY(issuer.issue(QString(), d, error));
    QCOMPARE(b.username, a.username);
    QCOMPARE(b.password, a.password);
    QVERIFY(c.username != d.username); // no device: a new account each time

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = a.username.toLatin1() + '\t' + a.password.toLatin1() + '\n' +
                                c.username.toLatin1() + '\t' + c.password.toLatin1() + '\n' +
                                d.username.toLatin1() + '\t' + d.password.toLatin1() + '\n';
    QCOMPARE(file.readAll(), expected);

    AccountIssuer memoryOnly;
    QVERIFY(memoryOnly.open(error));
    QVERIFY(memoryOnly.issue(QStringLiteral("dev-1"), a, error));
}

void AccountIssuerTest::test_existingFileIsTightened() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("accounts"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("old\tline\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    AccountIssuer issuer(path);
    QString error;
    IssuedAccount account;
    QVERIFY(issuer.open(error));
    QVERIFY(issuer.issue(QStringLiteral("d"), account, error));
    QCOMPARE(modeOf(path), 0600);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().startsWith("old\tline\n")); // appended, never truncated
}

void AccountIssuerTest::test_refusesALink() {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    const QString path = dir.filePath(QStringLiteral("accounts"));
    QVERIFY(QFile::link(target, path));
    AccountIssuer issuer(path);
    QString error;
    QVERIFY(!issuer.open(error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(target));
}

QTEST_GUILESS_MAIN(AccountIssuerTest)
#include "tst_AccountIssuer.moc"
