// The internet probe keeps its download in a folder of its own, never among
// the engine's files, and a probe still in flight when the application ends
// is ended with it: its connection closed, its file gone, its loader thread
// ended (and, in the sanitizer build, nothing of it left to leak), whatever
// the probe was doing. Against a server of the test on the probe host.
#include "HeldHttpServer.h"
#include "NetworkUtils.h"
#include "TemporaryDirectory.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

#include <sys/stat.h>

namespace {

int modeOf(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// The threads of a process that run a URL loader (Linux keeps 15 bytes of a name).
int loaderThreads(qint64 pid) {
    int count = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("URLSession load")) {
            ++count;
        }
    }
    return count;
}

} // namespace

class TestInternetProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void downloadStaysInTheProbesOwnFolder();
    void probeInFlightEndsWithTheApplication_data();
    void probeInFlightEndsWithTheApplication();

private:
    QString probeFolder() const {
        return platform::TemporaryDirectory::path() + QLatin1Char('/') +
               NetworkUtils::ProbeFolderName;
    }

    QTemporaryDir m_session;
    QUrl m_host;
    QScopedPointer<HeldHttpServer> m_server;
};

void TestInternetProbe::initTestCase() {
    QVERIFY(m_session.isValid());
    QVERIFY(QDir().mkpath(m_session.path() + QStringLiteral("/runtime")));
    QVERIFY(QFile::setPermissions(m_session.path() + QStringLiteral("/runtime"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_session.path() + QStringLiteral("/runtime")));
    m_host = QUrl(NetworkUtils::RequestAddress());
    if (m_host.scheme() != QLatin1String("http") || m_host.port() <= 0) {
        QSKIP("the build's API host is not a plain-HTTP address with a port");
    }
}

void TestInternetProbe::init() {
    m_server.reset(new HeldHttpServer);
    QVERIFY(m_server->listen(QHostAddress(m_host.host()), quint16(m_host.port())));
}

void TestInternetProbe::cleanup() {
    // The probe closes its connections (its loader goes after its answer).
    QVERIFY(QTest::qWaitFor([&] { return m_server->allConnectionsClosed(); }, 30000));
    m_server.reset();
}

void TestInternetProbe::downloadStaysInTheProbesOwnFolder() {
    m_server->setAnswer(HeldHttpServer::Answer::FirstPart);
    int calls = 0;
    QString errorText = QStringLiteral("unset");
    NetworkUtils::checkIsInternetAvailableWithCompletion([&](QString error) {
        ++calls;
        errorText = error;
    });
    // While the body comes in, its file is in the probe's folder, private.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(probeFolder()).size(), 1, 30000);
    const QString file = probeFolder() + QLatin1Char('/') + filesIn(probeFolder()).first();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 0, 30000);
    QCOMPARE(modeOf(probeFolder()), 0700);
    QCOMPARE(modeOf(file), 0600);
    // The engine's folder, where the whole-program walks look for leftovers, holds nothing.
    QCOMPARE(filesIn(platform::TemporaryDirectory::path()), QStringList());

    m_server->finishAnswers();
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 30000);
    QVERIFY2(errorText.isNull(), qPrintable(errorText));
    QCOMPARE(filesIn(probeFolder()), QStringList());
}

void TestInternetProbe::probeInFlightEndsWithTheApplication_data() {
    QTest::addColumn<QString>("when"); // what the probe does when the application ends
    QTest::newRow("before its request is out") << "at once";
    QTest::newRow("while the answer is held") << "held";
    QTest::newRow("while the body comes in") << "body";
}

void TestInternetProbe::probeInFlightEndsWithTheApplication() {
    QFETCH(QString, when);
    m_server->setAnswer(when == QLatin1String("body") ? HeldHttpServer::Answer::FirstPart
                                                      : HeldHttpServer::Answer::Held);
    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    application.start(
        QStringLiteral(PROBE_AT_END),
        {when == QLatin1String("at once") ? QStringLiteral("at-once") : QStringLiteral("on-quit")});
    QVERIFY(application.waitForStarted(30000));
    QByteArray output;
    const auto said = [&](const QByteArray& line) {
        output += application.readAllStandardOutput();
        return output.contains(line + '\n');
    };
    QVERIFY(QTest::qWaitFor([&] { return said("probing"); }, 30000));
    if (when == QLatin1String("held")) {
        QVERIFY(QTest::qWaitFor([&] { return m_server->requests() == 1; }, 30000));
    } else if (when == QLatin1String("body")) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QStringList files = filesIn(probeFolder());
                return files.size() == 1 &&
                       QFileInfo(probeFolder() + QLatin1Char('/') + files.first()).size() > 0;
            },
            30000));
    }
    if (when != QLatin1String("at once")) {
        application.write("quit\n");
    }
    QVERIFY2(QTest::qWaitFor([&] { return said("application ended"); }, 60000), output);

    // The application object is gone and the process still runs: the probe
    // ended with the application, not with the process.
    QCOMPARE(loaderThreads(application.processId()), 0);
    QVERIFY(QTest::qWaitFor([&] { return m_server->allConnectionsClosed(); }, 30000));
    QCOMPARE(filesIn(probeFolder()), QStringList());
    QVERIFY2(!output.contains("completion"), output);

    application.write("exit\n");
    QVERIFY(application.waitForFinished(30000));
    QCOMPARE(application.exitStatus(), QProcess::NormalExit);
    QCOMPARE(application.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestInternetProbe)
#include "tst_InternetProbe.moc"
