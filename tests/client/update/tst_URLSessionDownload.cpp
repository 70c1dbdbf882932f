// The URL loader's download task against the real provider-api over HTTPS: the
// body streamed into a private file with progress, answers of any status, and
// no file left behind by a failure.
#include "HttpScriptServer.h"
#include "HttpsProvider.h"
#include "TemporaryDirectory.h"
#include "UpdateTestKit.h"
#include "URLSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <sys/stat.h>

using platform::Error;
using platform::URLRequest;
using platform::URLResponse;
using platform::URLSession;

namespace {

// Milliseconds, the limit for waiting until a download reports its outcome.
const int Wait = 30000;

// What the completion saw, recorded while the file still existed. The test reads it after `done`
// is true, because until then the other fields hold their defaults.
struct Outcome {
    bool done = false;
    QString location;
    bool fileWasThere = false;
    QByteArray content;
    mode_t mode = 0;
    bool onLoaderThread = false;
    URLResponse response;
    Error error;
    QList<QPair<qint64, qint64>> progress;
};

} // namespace

// The tests go through start(), which runs a download and brings what its completion saw back to
// the main thread, and most wait for it with download(). The shared session is the last member and
// so is destroyed first, before the servers and the folder its downloads use.
class tst_URLSessionDownload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void bodyIsStreamedToAPrivateFile();
    void completionMayKeepTheFile();
    void answersOfAnyStatusAreFiles_data();
    void answersOfAnyStatusAreFiles();
    void failuresLeaveNoFile_data();
    void failuresLeaveNoFile();
    void defaultFolderIsThePrivateTemporaryFolder();
    void destroyedSessionCancelsTheDownload();

private:
    std::shared_ptr<Outcome> start(URLSession* session, const QUrl& url, const QString& folder,
                                   const QString& keepAt = QString());
    std::shared_ptr<Outcome> download(const QUrl& url, const QString& folder);
    QUrl url(const QString& path) const { return QUrl(m_provider.url() + path); }
    // Includes hidden files, so a partial file under a dot name counts as left behind.
    QStringList filesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir m_dir;
    HttpsProvider m_provider;
    HttpScriptServer m_script;
    QByteArray m_package;
    QString m_folder;
    URLSession m_session;
};

// The user folders are redirected before any download runs, since the default download folder is
// tested as well. The package must be on disk before the provider is started with its path.
void tst_URLSessionDownload::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(kit::useOwnFolders(m_dir.filePath(QStringLiteral("user"))));
    QVERIFY(kit::makeKeyPair(m_dir.path(), QStringLiteral("sign")));
    // Several megabytes: the body arrives in many pieces.
    QFile random(QStringLiteral("/dev/urandom"));
    QVERIFY(random.open(QIODevice::ReadOnly));
    // 3145745 bytes; the odd 17 keep the size from being a round number of blocks.
    m_package = random.read(3 * 1024 * 1024 + 17);
    QVERIFY(kit::writeFile(m_dir.filePath(QStringLiteral("package.deb")), m_package));
    QVERIFY(m_provider.start(m_dir.path(), {QStringLiteral("--package"),
                                            m_dir.filePath(QStringLiteral("package.deb")),
                                            QStringLiteral("--signing-key"),
                                            m_dir.filePath(QStringLiteral("sign.pem"))}));

    QVERIFY(m_script.listenLocal());
    // An answer that announces more than it sends, then closes.
    m_script.on("/cut", [](QTcpSocket* socket, const HttpScriptServer::Request&) {
        // Announces 100000 bytes and sends 5000, so the loader is still owed 95000 when the
        // connection closes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(5000, 'x'));
        socket->flush();
        // Closes once the pending bytes are written, so the 5000 bytes arrive and the cut falls
        // inside the body.
        socket->disconnectFromHost();
    });
}

// Runs before each data row too. The folder is named after the test function and made anew, so a
// listing shows only the files of the current row.
void tst_URLSessionDownload::init() {
    m_folder = m_dir.filePath(QStringLiteral("downloads-%1").arg(QTest::currentTestFunction()));
    QDir(m_folder).removeRecursively();
    QVERIFY(QDir().mkpath(m_folder));
    QVERIFY(m_provider.setFault({}));
}

// Must be called on the main thread, because the calling thread is taken as the one the completion
// must not run on. When keepAt is given, the completion moves the file there before it returns.
std::shared_ptr<Outcome> tst_URLSessionDownload::start(URLSession* session, const QUrl& url,
                                                       const QString& folder,
                                                       const QString& keepAt) {
    auto outcome = std::make_shared<Outcome>();
    // Shared by the two callbacks alone. The completion copies the list into its record, and the
    // test reads that copy, not this list.
    auto progress = std::make_shared<QList<QPair<qint64, qint64>>>();
    QThread* mainThread = QThread::currentThread();
    session->downloadTask(
        URLRequest(url),
        [outcome, progress, mainThread, keepAt](QString location, URLResponse response,
                                                Error error) {
            // Read here: the file is gone once the completion has returned.
            Outcome seen;
            seen.location = location;
            seen.fileWasThere = !location.isNull() && QFile::exists(location);
            seen.content = location.isNull() ? QByteArray() : kit::readFile(location);
            struct stat st;
            // Without a file the stat call is skipped and the mode stays 0.
            if (!location.isNull() && ::stat(QFile::encodeName(location).constData(), &st) == 0) {
                seen.mode = st.st_mode & 07777;
            }
            seen.onLoaderThread = QThread::currentThread() != mainThread;
            seen.response = response;
            seen.error = error;
            seen.progress = *progress;
            // The move happens inside the completion, while the file is still there to be taken
            // over.
            if (!keepAt.isEmpty()) {
                QFile::rename(location, keepAt);
            }
            // With qApp as context the lambda is queued to the main thread. The shared outcome is
            // thus written on the thread that reads it, so no lock is needed, and `done` is set
            // after the copy, which would otherwise overwrite it with false.
            QMetaObject::invokeMethod(qApp, [outcome, seen] {
                *outcome = seen;
                outcome->done = true;
            });
        },
        [progress](qint64 written, qint64 expected) {
            progress->append({written, expected});
        },
        folder);
    return outcome;
}

// Starts a download on the shared session and waits for it. On a timeout the outcome still comes
// back, with `done` false, so the caller has to look at its fields.
std::shared_ptr<Outcome> tst_URLSessionDownload::download(const QUrl& url, const QString& folder) {
    std::shared_ptr<Outcome> outcome = start(&m_session, url, folder);
    // On failure the QTRY macro returns without a value, which this function's return type does
    // not allow. The lambda takes that return, so a timeout records the failure but does not leave
    // this function.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome->done, Wait); }();
    return outcome;
}

void tst_URLSessionDownload::bodyIsStreamedToAPrivateFile() {
    const auto outcome = download(url(QStringLiteral("/update/VPNbyCalvenor.deb")), m_folder);
    QVERIFY(outcome->done);
    QVERIFY2(outcome->error.isNull(), qPrintable(outcome->error.debugDescription()));
    QCOMPARE(outcome->response.statusCode(), 200);
    QVERIFY(outcome->fileWasThere);
    // The file must lie directly in the folder that was passed, not in a subfolder of it.
    QCOMPARE(QFileInfo(outcome->location).absolutePath(), QFileInfo(m_folder).absoluteFilePath());
    QCOMPARE(outcome->content.size(), m_package.size());
    QVERIFY(outcome->content == m_package);
    QCOMPARE(outcome->mode, mode_t(0600));
    QVERIFY(outcome->onLoaderThread);

    // Progress in many steps, never backwards, ending at the whole announced length.
    QVERIFY(outcome->progress.size() > 3);
    for (int i = 1; i < outcome->progress.size(); ++i) {
        // Equal neighbours are allowed, as a report may repeat the same count.
        QVERIFY(outcome->progress.at(i).first >= outcome->progress.at(i - 1).first);
    }
    QCOMPARE(outcome->progress.last().first, qint64(m_package.size()));
    // The second number is the expected total, which has to equal the package size by the last
    // report.
    QCOMPARE(outcome->progress.last().second, qint64(m_package.size()));

    // The outcome is posted from inside the completion, so the main thread can get here before the
    // loader has removed the file. Hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(filesIn(m_folder).isEmpty(), 30000); // removed after the completion
}

// The file belongs to the completion until it returns: if it is moved away in time, the loader's
// cleanup does not reach it.
void tst_URLSessionDownload::completionMayKeepTheFile() {
    const QString kept = m_dir.filePath(QStringLiteral("kept.deb"));
    const auto outcome =
        start(&m_session, url(QStringLiteral("/update/VPNbyCalvenor.deb")), m_folder, kept);
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, Wait);
    QVERIFY(outcome->error.isNull());
    QVERIFY(kit::readFile(kept) == m_package);
    // No wait is needed here, because the file left the folder before the outcome was posted.
    QVERIFY(filesIn(m_folder).isEmpty());
}

// An HTTP error status is not a failed download: the body is still delivered as a file with a null
// error, and the caller has to look at the status.
void tst_URLSessionDownload::answersOfAnyStatusAreFiles_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("bodyStart");

    QTest::newRow("404 of an unknown route")
        << "/update/no-such-file" << QJsonObject() << 404 << QByteArray("{\"error\"");
    // The first 64 bytes of the package are expected, which shows that the real body is stored
    // despite the 503.
    QTest::newRow("503 with the package's body")
        << "/update/VPNbyCalvenor.deb" << QJsonObject{{"op", "package"}, {"status", 503}} << 503
        << m_package.left(64);
    // An empty prefix matches any content, so this row is about the file existing even when the
    // body has no bytes.
    QTest::newRow("200 with an empty body")
        << "/update/VPNbyCalvenor.deb" << QJsonObject{{"op", "package"}, {"body", "empty"}} << 200
        << QByteArray("");
}

void tst_URLSessionDownload::answersOfAnyStatusAreFiles() {
    QFETCH(QString, path);
    QFETCH(QJsonObject, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, bodyStart);
    // init() has already cleared the fault, so rows without one need no call.
    if (!fault.isEmpty()) {
        QVERIFY(m_provider.setFault(fault));
    }
    const auto outcome = download(url(path), m_folder);
    QVERIFY(outcome->error.isNull());
    QCOMPARE(outcome->response.statusCode(), status);
    QVERIFY(outcome->fileWasThere);
    QVERIFY(outcome->content.startsWith(bodyStart));
    QTRY_VERIFY_WITH_TIMEOUT(filesIn(m_folder).isEmpty(), 30000);
}

// `where` names the server to ask. Text that is none of the three known words is used as the URL
// itself, and `path` is then ignored.
void tst_URLSessionDownload::failuresLeaveNoFile_data() {
    QTest::addColumn<QString>("where"); // provider, script, closed or text of a URL
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<int>("code");

    QTest::newRow("connection dropped before the answer")
        << "provider"
        << "/update/VPNbyCalvenor.deb" << QJsonObject{{"op", "package"}, {"drop", true}} << true
        << int(URLSession::NetworkConnectionLost);
    // Losing the connection in the middle of the body gives the same code as losing it before the
    // answer.
    QTest::newRow("answer cut off in the middle")
        << "script"
        << "/cut" << QJsonObject() << true << int(URLSession::NetworkConnectionLost);
    QTest::newRow("nothing listens")
        << "closed"
        << "/x" << QJsonObject() << true << int(URLSession::CannotConnectToHost);
    QTest::newRow("not an http URL")
        << "ftp://127.0.0.1/x"
        << "" << QJsonObject() << true << int(URLSession::UnsupportedURL);
    // The loader is expected to report a missing folder, not to create it.
    QTest::newRow("folder missing") << "provider"
                                    << "/update/VPNbyCalvenor.deb" << QJsonObject() << false
                                    << int(URLSession::CannotCreateFile);
}

void tst_URLSessionDownload::failuresLeaveNoFile() {
    QFETCH(QString, where);
    QFETCH(QString, path);
    QFETCH(QJsonObject, fault);
    QFETCH(bool, folderExists);
    QFETCH(int, code);
    if (!fault.isEmpty()) {
        QVERIFY(m_provider.setFault(fault));
    }
    QUrl target;
    if (where == QLatin1String("provider")) {
        target = url(path);
    } else if (where == QLatin1String("script")) {
        target = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_script.serverPort()).arg(path));
    } else if (where == QLatin1String("closed")) {
        // Listening on port 0 lets the system pick a free port. The server is destroyed at the end
        // of this block, so the port is closed again by the time the download starts.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        target = QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(probe.serverPort()).arg(path));
    } else {
        target = QUrl(where);
    }
    const QString folder = folderExists ? m_folder : m_folder + QStringLiteral("/no/such/folder");

    const auto outcome = download(target, folder);
    QVERIFY(outcome->location.isNull());
    QCOMPARE(outcome->error.domain(), Error::URLErrorDomain);
    QCOMPARE(outcome->error.code(), qint64(code));
    // Zero also for "/cut", although its server did send a 200: a failed download does not hand
    // over the status it had received.
    QCOMPARE(outcome->response.statusCode(), 0);
    // Checked without waiting, unlike after a success: by the time a failure is reported, the
    // partial file must already be gone.
    QVERIFY(filesIn(m_folder).isEmpty());
}

void tst_URLSessionDownload::defaultFolderIsThePrivateTemporaryFolder() {
    const QString temporary = platform::TemporaryDirectory::path();
    QVERIFY(!temporary.isEmpty());
    // The null folder is what selects the default.
    const auto outcome = download(url(QStringLiteral("/update/VPNbyCalvenor.deb")), QString());
    QVERIFY(outcome->error.isNull());
    QCOMPARE(QFileInfo(outcome->location).absolutePath(), temporary);
    QVERIFY(outcome->content == m_package);
    // Looks only at names with "download-", because other files may live in the temporary folder.
    QTRY_VERIFY_WITH_TIMEOUT(filesIn(temporary).filter(QStringLiteral("download-")).isEmpty(),
                             30000);
}

// Uses a session of its own, since the shared one must outlive this test. The provider holds its
// answer for 20 seconds, which leaves time to destroy the session in the middle of the download.
void tst_URLSessionDownload::destroyedSessionCancelsTheDownload() {
    QVERIFY(m_provider.setFault({{"op", "package"}, {"delayMs", 20000}}));
    auto session = std::make_unique<URLSession>();
    const auto outcome =
        start(session.get(), url(QStringLiteral("/update/VPNbyCalvenor.deb")), m_folder);
    // Waiting for the file shows that the download has really begun before the session is
    // destroyed.
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(m_folder).size(), 1,
                              30000); // the file is open while the answer waits
    session.reset();
    // Destroying the session does not drop the completion; it still runs, with an error. The
    // delayed answer would also fit into this wait, so it is the Cancelled code below that proves
    // the cancellation.
    QTRY_VERIFY_WITH_TIMEOUT(outcome->done, Wait);
    QCOMPARE(outcome->error.code(), qint64(URLSession::Cancelled));
    QVERIFY(outcome->location.isNull());
    QVERIFY(filesIn(m_folder).isEmpty());
}

QTEST_GUILESS_MAIN(tst_URLSessionDownload)
#include "tst_URLSessionDownload.moc"
