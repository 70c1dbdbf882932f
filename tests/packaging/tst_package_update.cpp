// The self-update of the installed package, as a member of the group calvenor
// meets it. In a package-world (an overlay over the machine's root; nothing of
// the machine changes) this test, as root, installs version N of the package
// that scripts/package made (with the update key replaced by one made here) with
// apt-get, adds a normal user to the group, and plays the provider: provider-api
// over HTTPS for the application, and for each row another one that offers
// N+1 and serves that row's package. The user's side (package-update-walk)
// runs the installed application and presses Yes in its update dialog for
// each row. Refused rows leave N installed and the dialog in its update-found
// look; the last row installs N+1 through the bundle's update helper and
// ends the application.
#include "ProcessList.h"
#include "PropertyList.h"
#include "ProviderProcess.h"
#include "ScreenShots.h"
#include "UserSession.h"

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace {

const QString kInstalled = QStringLiteral("/opt/calvenor/VPN by Calvenor.app");
const QString kTools = QStringLiteral(VPN_SOURCE_DIR "/tests/packaging/package-tools");
const QString kHelperFolder = QStringLiteral("/var/cache/calvenor-update");

// Runs a program to its end (at most 5 minutes); its output, or a null array
// when it failed.
QByteArray run(const QString& program, const QStringList& arguments,
               const QString& folder = QString()) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    process.start(program, arguments);
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s %s failed:\n%s", qPrintable(program), qPrintable(arguments.join(' ')),
                 process.readAll().constData());
        process.kill();
        process.waitForFinished(5000);
        return QByteArray();
    }
    const QByteArray output = process.readAll();
    return output.isNull() ? QByteArray("") : output;
}

// "install ok installed 2.1.45" for the installed product.
QString installedPackage() {
    return QString::fromUtf8(
        run(QStringLiteral("dpkg-query"),
            {QStringLiteral("--show"), QStringLiteral("--showformat=${Status} ${Version}"),
             QStringLiteral("calvenor-vpn")}));
}

// The version with its last number moved by `step`: 2.1.45 and 1 give 2.1.46.
QString otherVersion(const QString& version, int step) {
    QStringList parts = version.split(QLatin1Char('.'));
    parts.last() = QString::number(parts.last().toInt() + step);
    return parts.join(QLatin1Char('.'));
}

} // namespace

class TestPackageUpdate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void update_data();
    void update();
    void theApplicationHasEnded();

private:
    bool makePackages(const QString& built);
    bool addUser();
    // provider-api over HTTPS with the test PKI's certificate.
    bool startProvider(ProviderProcess& provider, const QStringList& arguments);
    bool pointInstalledBundleAt(const QVariantMap& values);
    bool prepareHome();
    bool startWalk();
    // Waits for a line of the walk that starts with one of the texts.
    QString waitForWalkLine(const QStringList& starts, int timeoutMs);
    QString helperFolderEntries() const;

    QTemporaryDir m_work;
    QString m_version;
    QString m_newer;
    QMap<QString, QString> m_packages;
    uid_t m_uid = 0;
    QString m_home;
    ProviderProcess m_api;
    ProviderProcess m_probeHost;
    QProcess m_walk;
    QStringList m_walkLines;
    int m_walkRead = 0;
    bool m_ended = false;
};

void TestPackageUpdate::initTestCase() {
    QVERIFY2(qEnvironmentVariable("VPN_PACKAGE_WORLD") == QLatin1String("1"),
             "run inside tests/packaging/package-world");
    QVERIFY(!qEnvironmentVariable("DISPLAY").isEmpty());
    const QString built = qEnvironmentVariable("VPN_PACKAGE_DEB");
    QVERIFY2(QFileInfo(built).isFile(), "VPN_PACKAGE_DEB names no package");
    QVERIFY(m_work.isValid());
    QVERIFY(makePackages(built));

    // Version N, as an administrator installs it.
    QVERIFY(!run(QStringLiteral("apt-get"),
                 {QStringLiteral("install"), QStringLiteral("--yes"),
                  QStringLiteral("--no-install-recommends"),
                  QStringLiteral("./") + QFileInfo(m_packages["N"]).fileName()},
                 m_work.path())
                 .isNull());
    QCOMPARE(installedPackage(), QStringLiteral("install ok installed ") + m_version);
    QVERIFY(addUser());

    QVERIFY(!run(QStringLiteral(VPN_SOURCE_DIR "/tests/support/make-test-pki"),
                 {m_work.filePath(QStringLiteral("pki"))})
                 .isNull());
    const QString pki = m_work.filePath(QStringLiteral("pki"));
    QVERIFY(startProvider(m_api, {QStringLiteral("--accounts"),
                                  m_work.filePath(QStringLiteral("accounts")),
                                  QStringLiteral("--vpn-ca"), pki + QStringLiteral("/ca.crt"),
                                  QStringLiteral("--latest-version"), m_version}));
    // The internet probe asks the host built into the client, over plain HTTP.
    QVERIFY(m_probeHost.start({QStringLiteral("--bind"), QStringLiteral("127.0.0.1")}, 18080));
    // Until the rows: the provider offers the installed version.
    QVERIFY(pointInstalledBundleAt(
        {{QStringLiteral("Host URL"), m_api.url()},
         {QStringLiteral("UpdateUrlLatestVersion"), m_api.url() + QStringLiteral("/update/latest")},
         {QStringLiteral("Update Url Direct"),
          m_api.url() + QStringLiteral("/update/VPNbyCalvenor.deb")}}));
    QVERIFY(prepareHome());
    QVERIFY(startWalk());
    QVERIFY2(waitForWalkLine({QStringLiteral("walk: home")}, 240000) == QLatin1String("walk: home"),
             "the application did not reach its home");
}

bool TestPackageUpdate::makePackages(const QString& built) {
    const QString work = m_work.path();
    const QByteArray version = run(QStringLiteral("dpkg-deb"),
                                   {QStringLiteral("--field"), built, QStringLiteral("Version")});
    m_version = QString::fromUtf8(version).trimmed();
    m_newer = otherVersion(m_version, 1);
    if (m_version.isEmpty() || run(kTools, {QStringLiteral("key"), work + "/release"}).isNull() ||
        run(kTools, {QStringLiteral("key"), work + "/other"}).isNull()) {
        return false;
    }
    const QString n = work + QStringLiteral("/calvenor-vpn_%1.deb").arg(m_version);
    m_packages["N"] = n;
    m_packages["newer"] = work + QStringLiteral("/newer.deb");
    m_packages["older"] = work + QStringLiteral("/older.deb");
    m_packages["other name"] = work + QStringLiteral("/other-name.deb");
    // N as its release owner builds it with the release key's public half.
    return !run(kTools, {QStringLiteral("repack"), built, n, QStringLiteral("--key"),
                         work + QStringLiteral("/release.pub")})
                .isNull() &&
           !run(kTools, {QStringLiteral("repack"), n, m_packages["newer"],
                         QStringLiteral("--version"), m_newer})
                .isNull() &&
           !run(kTools, {QStringLiteral("repack"), n, m_packages["older"],
                         QStringLiteral("--version"), otherVersion(m_version, -1)})
                .isNull() &&
           !run(kTools,
                {QStringLiteral("repack"), n, m_packages["other name"], QStringLiteral("--version"),
                 m_newer, QStringLiteral("--name"), QStringLiteral("calvenor-vpn-beta")})
                .isNull();
}

bool TestPackageUpdate::addUser() {
    // What the package's note tells the administrator to do.
    if (!::getgrnam("calvenor")) {
        return false;
    }
    const QByteArray uid = run(
        kTools, {QStringLiteral("member"), QStringLiteral("calvupdate"), QStringLiteral("47400")});
    m_uid = uid.trimmed().split('\n').last().toUInt();
    return m_uid > 0;
}

bool TestPackageUpdate::startProvider(ProviderProcess& provider, const QStringList& arguments) {
    const QString pki = m_work.filePath(QStringLiteral("pki"));
    return provider.start(QStringList{QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                      QStringLiteral("--cert"), pki + QStringLiteral("/server.crt"),
                                      QStringLiteral("--key"),
                                      pki + QStringLiteral("/server.key")} +
                          arguments) &&
           provider.url().startsWith(QLatin1String("https://127.0.0.1:"));
}

bool TestPackageUpdate::pointInstalledBundleAt(const QVariantMap& values) {
    // As an administrator points the installed package at the provider.
    for (const QString& name :
         {QStringLiteral("CommonConfig.plist"), QStringLiteral("ReleaseConfig.plist")}) {
        const QString path = kInstalled + QStringLiteral("/Contents/Resources/") + name;
        QVariantMap config = platform::PropertyList::readFile(path).toMap();
        if (config.isEmpty()) {
            return false;
        }
        for (auto it = values.begin(); it != values.end(); ++it) {
            config.insert(it.key(), it.value());
        }
        QFile file(path);
        const QByteArray xml = platform::PropertyList::toXml(config);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(xml) != xml.size()) {
            return false;
        }
    }
    return true;
}

bool TestPackageUpdate::prepareHome() {
    const QString update = QStringLiteral("cache/vaz.urozereder.udu.vav/update");
    m_home = usersession::makeHome(
        QStringLiteral("/tmp/calvupdate.XXXXXX"), m_uid, {update, QStringLiteral("shots")},
        {{QStringLiteral(UPDATE_WALK), QStringLiteral("walk")},
         {m_work.filePath(QStringLiteral("pki/ca.crt")), QStringLiteral("test-ca.crt")}},
        {QStringLiteral("cache/vaz.urozereder.udu.vav"), update});
    return !m_home.isNull();
}

bool TestPackageUpdate::startWalk() {
    m_walk.setProgram(QStringLiteral("setpriv"));
    m_walk.setArguments(usersession::walkArguments(m_uid, m_home, kInstalled));
    m_walk.setProcessChannelMode(QProcess::MergedChannels);
    connect(&m_walk, &QProcess::readyRead, this, [this] {
        while (m_walk.canReadLine()) {
            const QString line = QString::fromUtf8(m_walk.readLine()).trimmed();
            qInfo("walk| %s", qPrintable(line));
            m_walkLines << line;
        }
    });
    m_walk.start();
    return m_walk.waitForStarted(10000);
}

QString TestPackageUpdate::waitForWalkLine(const QStringList& starts, int timeoutMs) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
            for (; m_walkRead < m_walkLines.size(); ++m_walkRead) {
                for (const QString& start : starts) {
                    if (m_walkLines.at(m_walkRead).startsWith(start)) {
                        found = m_walkLines.at(m_walkRead++);
                        return true;
                    }
                }
            }
            return m_walk.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

QString TestPackageUpdate::helperFolderEntries() const {
    return QDir(kHelperFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ');
}

void TestPackageUpdate::cleanupTestCase() {
    if (m_walk.state() != QProcess::NotRunning) {
        m_walk.closeWriteChannel();
        if (!m_walk.waitForFinished(30000)) {
            m_walk.kill();
            m_walk.waitForFinished(10000);
        }
    }
    // The pictures of the screens, as test artefacts.
    for (const QString& name :
         QDir(m_home + QStringLiteral("/shots")).entryList({QStringLiteral("*.png")})) {
        const QString target = ScreenShots::folder() + QLatin1Char('/') + name;
        QFile::remove(target);
        if (QFile::copy(m_home + QStringLiteral("/shots/") + name, target)) {
            qInfo("screenshot: %s", qPrintable(target));
        }
    }
    if (!m_home.isEmpty()) {
        run(QStringLiteral("rm"), {QStringLiteral("-rf"), m_home});
    }
}

void TestPackageUpdate::update_data() {
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("key"); // the key the provider signs with; empty: no signature
    QTest::addColumn<bool>("changeAfterCheck");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("logged");

    // Each row is pressed in the same running application, in this order; the
    // helper's refusals are its own checks of its own copy.
    QTest::newRow("unsigned") << "newer"
                              << "" << false << "refused"
                              << "Download error: signature: HTTP status 404";
    QTest::newRow("signed by another key") << "newer"
                                           << "other" << false << "refused"
                                           << "Package refused, not installed";
    QTest::newRow("an older version")
        << "older"
        << "release" << false << "refused"
        << "calvenor-update: refused, nothing installed: its version " +
               otherVersion(m_version, -1) + " is not newer than the installed " + m_version;
    QTest::newRow("another package's name")
        << "other name"
        << "release" << false << "refused"
        << "calvenor-update: refused, nothing installed: it is the package "
           "\"calvenor-vpn-beta\"";
    QTest::newRow("changed after the client's check")
        << "newer"
        << "release" << true << "refused"
        << "calvenor-update: refused, nothing installed: the signature does not match";
    QTest::newRow("newer and signed by the release")
        << "newer"
        << "release" << false << "ended"
        << "calvenor-update: installed calvenor-vpn " + m_newer;
}

void TestPackageUpdate::update() {
    QFETCH(QString, package);
    QFETCH(QString, key);
    QFETCH(bool, changeAfterCheck);
    QFETCH(QString, outcome);
    QFETCH(QString, logged);
    const QString row = QString::fromUtf8(QTest::currentDataTag());
    QVERIFY2(m_walk.state() == QProcess::Running, "the application is not running");

    // This row's provider offers N+1 and serves the row's package.
    ProviderProcess provider;
    QStringList arguments{QStringLiteral("--latest-version"), m_newer, QStringLiteral("--package"),
                          m_packages.value(package)};
    if (!key.isEmpty()) {
        arguments << QStringLiteral("--signing-key")
                  << m_work.filePath(key + QStringLiteral(".pem"));
    }
    QVERIFY(startProvider(provider, arguments));
    const QString url = provider.url();
    QVERIFY(pointInstalledBundleAt(
        {{QStringLiteral("UpdateUrlLatestVersion"), url + QStringLiteral("/update/latest")},
         {QStringLiteral("Update Url Direct"),
          url + QStringLiteral("/update/VPNbyCalvenor.deb")}}));

    // The checked copy changes when the helper opens it, after the client's check.
    QProcess changer;
    if (changeAfterCheck) {
        changer.setProgram(QStringLiteral(CHANGE_ON_OPEN));
        changer.setArguments({m_home + QStringLiteral("/cache/vaz.urozereder.udu.vav/update"),
                              kInstalled + QStringLiteral("/Contents/Resources/calvenor-update")});
        changer.start();
        QVERIFY(changer.waitForStarted(10000));
        QVERIFY(QTest::qWaitFor([&] { return changer.canReadLine(); }, 30000));
        QCOMPARE(changer.readLine().trimmed(), QByteArray("ready"));
    }

    const int logFrom = m_walkLines.size();
    m_walk.write(QStringLiteral("yes %1\n").arg(row).toUtf8());
    const QString result =
        waitForWalkLine({QStringLiteral("walk: refused"), QStringLiteral("walk: ended"),
                         QStringLiteral("walk: stuck")},
                        900000);
    QCOMPARE(result, QStringLiteral("walk: %1 %2").arg(outcome, row));
    const QString log = m_walkLines.mid(logFrom).join('\n');
    QVERIFY2(log.contains(logged), qPrintable(log));

    const QString expected = outcome == QLatin1String("ended") ? m_newer : m_version;
    QCOMPARE(installedPackage(), QStringLiteral("install ok installed ") + expected);
    QCOMPARE(helperFolderEntries(), QString());
    if (changeAfterCheck) {
        QVERIFY(changer.waitForReadyRead(10000) || changer.canReadLine());
        const QByteArray changed = changer.readAll();
        QVERIFY2(changed.startsWith("changed checked-"), changed.constData());
        changer.closeWriteChannel();
        QVERIFY(changer.waitForFinished(10000));
    }
    m_ended = outcome == QLatin1String("ended");
}

void TestPackageUpdate::theApplicationHasEnded() {
    QVERIFY2(m_ended, "the update did not install");
    QVERIFY(m_walk.waitForFinished(120000));
    QCOMPARE(m_walk.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_walk.exitCode(), 0);
    // Nothing of the old version runs on: the launcher took the service along.
    const QByteArray installed = QFile::encodeName(kInstalled);
    QTRY_VERIFY2_WITH_TIMEOUT(processlist::mentioning(installed).isEmpty(),
                              qPrintable(processlist::mentioning(installed).join('\n')), 30000);
    // The new version is the installed one, its rules in place.
    const QVariantMap info =
        platform::PropertyList::readFile(kInstalled + QStringLiteral("/Contents/Info.plist"))
            .toMap();
    QCOMPARE(info.value(QStringLiteral("CFBundleShortVersionString")).toString() +
                 QLatin1Char('.') + info.value(QStringLiteral("CFBundleVersion")).toString(),
             m_newer);
    QVERIFY(QFileInfo::exists(QStringLiteral("/etc/sudoers.d/calvenor-update")));
    QVERIFY(!run(QStringLiteral("visudo"), {QStringLiteral("-cq")}).isNull());
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(kHelperFolder).constData(), &status), 0);
    QCOMPARE(status.st_uid, uid_t(0));
    QCOMPARE(status.st_mode & 07777, mode_t(0700));
}

QTEST_GUILESS_MAIN(TestPackageUpdate)
#include "tst_package_update.moc"
