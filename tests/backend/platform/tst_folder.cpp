// A folder of the root service reached through its descriptor: links are
// never followed, reads take regular files only and are bounded, a rename
// that fails is never followed by a copy, and the private folder takes the
// place of whatever stood at its name. Runs as root in a mount view of its
// own (the read-only bind mounts).
#include "FileSafety.h"
#include "Folder.h"
#include "openvpn_manager.h"
#include "paths.h"

#include <QtTest>

#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set by main before the tests start, once the process has a mount view of its own.
// failedRenameIsNeverACopy skips without it, since its mounts would otherwise reach the view
// shared with other processes.
bool g_ownMountView = false;

bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        return false;
    }
    // Closing flushes the buffered bytes. The chmod then sets the exact mode, whatever the umask
    // made of it when the file was created.
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// A file that cannot be opened and an empty one both give an empty array, so the callers compare
// with text that is not empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isLink(const QString& path) {
    struct stat st {};
    // lstat looks at the name itself, so a dangling link counts as a link too; stat would follow
    // it and fail.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

struct stat attributes(const QString& path) {
    // Zeroed first, so a missing path gives mode 0 and fails the S_ISREG and S_ISDIR checks of the
    // callers.
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QStringList entries(const QString& folder) {
    // Hidden brings in leftover dot files, and System brings in pipes and dangling links, which
    // QDir would otherwise leave out. Without them a folder could look emptier than it is.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

} // namespace

// Works on a fresh pair of folders for each row: one that the Folder calls act on, and one that
// they must leave alone, whose secret file shows whether a link was followed.
class TestFolder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void trustRule_data();
    void trustRule();
    void folderTrust_data();
    void folderTrust();
    void folderThatMovedIsNotTrusted();
    void plainNames_data();
    void plainNames();
    void openRefusesALinkOnTheWay();
    void readTakesRegularFilesOnly_data();
    void readTakesRegularFilesOnly();
    void readsAreBounded();
    void createEmptyTakesTheLinksPlace();
    void writeAtomicallyLeavesTheLinksTargetAlone();
    void failedRenameIsNeverACopy();
    void emptyKeepsOnlyTheKeptRegularFiles();
    void openPrivateTakesTheNamesPlace_data();
    void openPrivateTakesTheNamesPlace();

private:
    QScopedPointer<QTemporaryDir> m_base;
    QString m_dir;      // the folder under test
    QString m_rootOnly; // another folder, root's alone, with a secret
};

// Qt Test calls this before each test function and again for each data row. The reset deletes the
// previous tree, so modes, owners and links set by one row do not reach the next.
void TestFolder::init() {
    m_base.reset(new QTemporaryDir);
    QVERIFY(m_base->isValid());
    // QTemporaryDir makes its folder 0700. With 0755 others may enter it but not write there, so
    // the folder above does not by itself cost m_dir its trust.
    QCOMPARE(::chmod(QFile::encodeName(m_base->path()).constData(), 0755), 0);
    m_dir = m_base->filePath("folder");
    m_rootOnly = m_base->filePath("root-only");
    QVERIFY(QDir().mkpath(m_dir));
    QVERIFY(QDir().mkpath(m_rootOnly));
    QCOMPARE(::chmod(QFile::encodeName(m_rootOnly).constData(), 0700), 0);
    QVERIFY(writeFile(m_rootOnly + "/secret", "root-only secret\n", 0600));
}

void TestFolder::trustRule_data() {
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("folderAbove");
    QTest::addColumn<bool>("trusted");
    // Has to match the user id 1000 that trustRule passes as the caller's own. Owners 0 and 1000
    // can then be trusted, while 65534 cannot, even with mode 0755.
    const uint self = 1000;
    const uint dir = S_IFDIR;
    QTest::newRow("root's, 0755") << 0u << (dir | 0755) << false << true;
    QTest::newRow("own, 0700") << self << (dir | 0700) << false << true;
    QTest::newRow("another user's") << 65534u << (dir | 0755) << false << false;
    QTest::newRow("group may write") << 0u << (dir | 0775) << false << false;
    QTest::newRow("others may write") << 0u << (dir | 0757) << false << false;
    QTest::newRow("sticky, all may write") << 0u << (dir | 01777) << false << false;
    // The sticky bit counts only for a folder above: there it stops other users from renaming or
    // removing an entry they do not own. So 01777 passes here and fails in the row before, where
    // the folder itself is judged and anyone could still add files to it.
    QTest::newRow("sticky above, all may write") << 0u << (dir | 01777) << true << true;
    QTest::newRow("above, all may write") << 0u << (dir | 0777) << true << false;
    QTest::newRow("file, others may write") << self << uint(S_IFREG | 0646) << false << false;
    QTest::newRow("file, own, 0600") << self << uint(S_IFREG | 0600) << false << true;
}

void TestFolder::trustRule() {
    QFETCH(uint, owner);
    QFETCH(uint, mode);
    QFETCH(bool, folderAbove);
    QFETCH(bool, trusted);
    // Owner and mode arrive as plain numbers, so files of other users can be judged without root
    // and without creating them.
    QCOMPARE(platform::isSafeOwnership(uid_t(owner), mode_t(mode), folderAbove, 1000), trusted);
}

void TestFolder::folderTrust_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("owner"); // -1: the test's own user
    QTest::addColumn<int>("parentMode");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("0755 own") << 0755 << -1 << 0700 << true;
    QTest::newRow("0700 own") << 0700 << -1 << 0700 << true;
    QTest::newRow("0775 group writable") << 0775 << -1 << 0700 << false;
    QTest::newRow("1777 sticky world writable") << 01777 << -1 << 0700 << false;
    QTest::newRow("0755 other user") << 0755 << 65534 << 0700 << false;
    // Whoever may write the folder above can put another folder in its place.
    QTest::newRow("folder above writable by others") << 0755 << -1 << 0777 << false;
    // The counterpart of the row above: 0777 lets anyone swap the folder for another, while 01777
    // keeps the name with its owner.
    QTest::newRow("folder above sticky") << 0755 << -1 << 01777 << true;
}

void TestFolder::folderTrust() {
    QFETCH(int, mode);
    QFETCH(int, owner);
    QFETCH(int, parentMode);
    QFETCH(bool, trusted);
    QCOMPARE(::chmod(QFile::encodeName(m_base->path()).constData(), mode_t(parentMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir).constData(), mode_t(mode)), 0);
    if (owner >= 0) {
        if (::geteuid() != 0) {
            QSKIP("changing the owner needs root");
        }
        // A group of -1 leaves the group as it is, so only the owner differs in this row.
        QCOMPARE(::chown(QFile::encodeName(m_dir).constData(), uid_t(owner), gid_t(-1)), 0);
    }
    const platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    // Opening succeeds in every row, the untrusted ones included. Trust is a separate answer that
    // a caller has to ask for with isTrusted.
    QVERIFY(folder.isOpen());
    QString reason;
    QCOMPARE(folder.isTrusted(&reason), trusted);
    // The reason is filled exactly when trust is refused: a trusted folder leaves it empty.
    QCOMPARE(reason.isEmpty(), trusted);
}

void TestFolder::folderThatMovedIsNotTrusted() {
    const platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    // Trust has to hold before the move, so that the refusal further down can come only from the
    // move.
    QVERIFY(folder.isTrusted(nullptr));
    // A program given the folder's path would now find another folder there.
    QVERIFY(QDir().rename(m_dir, m_dir + ".moved"));
    // The descriptor still holds the moved folder, while the path now leads to a new one. Since
    // the new folder has ordinary permissions as well, only comparing the two folders can tell
    // them apart.
    QVERIFY(QDir().mkpath(m_dir));
    QString reason;
    QVERIFY(!folder.isTrusted(&reason));
    QVERIFY2(reason.contains("no longer leads"), qPrintable(reason));
}

void TestFolder::plainNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("file") << "openvpn.log" << true;
    QTest::newRow("hidden") << ".openvpn.log.1" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("a path") << "a/b" << false;
    QTest::newRow("up") << "../etc" << false;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // The nul is joined in as a QChar because a C string literal would end at it. The name has
    // three characters, but a system call would see only "a".
    QTest::newRow("nul") << QString("a") + QChar(0) + "b" << false;
}

void TestFolder::plainNames() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(platform::Folder::isPlainName(name), plain);
    // The operations themselves must refuse these names, not only the predicate: a caller that
    // skips isPlainName could otherwise leave the folder with "../etc".
    if (!plain) {
        platform::Folder folder = platform::Folder::open(m_dir, nullptr);
        QByteArray content;
        QVERIFY(!folder.read(name, 100, &content));
        QVERIFY(!folder.remove(name));
        QVERIFY(!folder.writeAtomically(name, "x", 0600));
    }
}

void TestFolder::openRefusesALinkOnTheWay() {
    QVERIFY(QDir().mkpath(m_dir + "/real/inner"));
    QVERIFY(QFile::link(m_dir + "/real", m_dir + "/link"));
    QString error;
    // Here the link is in the middle of the path, and in the next check it is the last part.
    // O_NOFOLLOW on a single open covers only the last part, so each step of the way has to be
    // checked.
    QVERIFY(!platform::Folder::open(m_dir + "/link/inner", &error).isOpen());
    QVERIFY(!platform::Folder::open(m_dir + "/link", &error).isOpen());
    QVERIFY(!error.isEmpty());
    QVERIFY(platform::Folder::open(m_dir + "/real/inner", nullptr).isOpen());
    // A relative path is refused outright, since what it means depends on the current directory.
    QVERIFY(!platform::Folder::open("relative/path", &error).isOpen());
}

void TestFolder::readTakesRegularFilesOnly_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("a link to a root-only file") << "secret";
    QTest::newRow("a link to /dev/zero") << "zero";
    QTest::newRow("a pipe nobody writes") << "fifo";
    QTest::newRow("a folder") << "folder";
    QTest::newRow("nothing") << "missing";
}

void TestFolder::readTakesRegularFilesOnly() {
    QFETCH(QString, kind);
    const QString log = m_dir + "/openvpn.log";
    if (kind == "secret") {
        QVERIFY(QFile::link(m_rootOnly + "/secret", log));
    } else if (kind == "zero") {
        // This device never reaches an end, so a read that followed the link would get zeros up to
        // its limit and report success.
        QVERIFY(QFile::link("/dev/zero", log));
    } else if (kind == "fifo") {
        // With no writer, an ordinary blocking open for reading would wait forever, so a wrong
        // open shows up here as a hang.
        QCOMPARE(::mkfifo(QFile::encodeName(log).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkpath(log));
    }
    const platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    // The marker shows that a refused read leaves the caller's buffer unchanged. The kind
    // "missing" has no branch above and simply leaves the name absent.
    QByteArray content = "untouched";
    QVERIFY(!folder.read("openvpn.log", 1 << 20, &content));
    QVERIFY(!folder.readTail("openvpn.log", 1 << 20, &content));
    QCOMPARE(content, QByteArray("untouched"));
}

void TestFolder::readsAreBounded() {
    QByteArray big;
    // Numbered lines make the start and the end of the data differ, so a read that returns the
    // wrong part cannot pass by chance.
    for (int i = 0; big.size() < 300000; ++i) {
        big += "line " + QByteArray::number(i) + "\n";
    }
    QVERIFY(writeFile(m_dir + "/openvpn.log", big));
    QVERIFY(writeFile(m_dir + "/short", "short\n"));
    const platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    QByteArray content;
    // The limit shortens the result and is not an error: out of at least 300000 bytes the call
    // succeeds with the first 1000, and readTail with the last 1000.
    QVERIFY(folder.read("openvpn.log", 1000, &content));
    QCOMPARE(content, big.left(1000));
    QVERIFY(folder.readTail("openvpn.log", 1000, &content));
    QCOMPARE(content, big.right(1000));
    QVERIFY(folder.read("openvpn.log", 200000, &content)); // more than one chunk
    QCOMPARE(content, big.left(200000));
    QVERIFY(folder.read("short", 1000, &content));
    QCOMPARE(content, QByteArray("short\n"));
    // The file has 6 bytes, fewer than the limit, so the tail must begin at the start of the file
    // and not 994 bytes before it.
    QVERIFY(folder.readTail("short", 1000, &content));
    QCOMPARE(content, QByteArray("short\n"));
}

void TestFolder::createEmptyTakesTheLinksPlace() {
    const QString log = m_dir + "/openvpn.log";
    QVERIFY(QFile::link(m_rootOnly + "/secret", log));
    platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    QVERIFY(folder.createEmpty("openvpn.log", 0644));
    // attributes() does not follow links, so a regular file here means that the link itself was
    // replaced. Had the call truncated through the link, the secret would now be empty.
    const struct stat st = attributes(log);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), 0644);
    QCOMPARE(st.st_size, off_t(0));
    QCOMPARE(readFile(m_rootOnly + "/secret"), QByteArray("root-only secret\n"));
}

void TestFolder::writeAtomicallyLeavesTheLinksTargetAlone() {
    const QString password = m_dir + "/openvpn.management";
    QVERIFY(QFile::link(m_rootOnly + "/secret", password));
    platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    QVERIFY(folder.writeAtomically("openvpn.management", "fresh\n", 0600));
    QVERIFY(!isLink(password));
    QCOMPARE(readFile(password), QByteArray("fresh\n"));
    QCOMPARE(int(attributes(password).st_mode & 07777), 0600);
    QCOMPARE(readFile(m_rootOnly + "/secret"), QByteArray("root-only secret\n"));
    // The listing includes hidden names, so this also shows that no temporary file stays behind
    // after the write.
    QCOMPARE(entries(m_dir), QStringList{"openvpn.management"});
}

void TestFolder::failedRenameIsNeverACopy() {
    if (!g_ownMountView) {
        QSKIP("a read-only bind mount needs root in a mount view of its own");
    }
    // A dangling link to a root-only path where the last pid goes, a pid file
    // beside it, and the folder read-only over a writable view.
    const QString target = m_rootOnly + "/cron-job";
    QVERIFY(writeFile(m_dir + "/openvpn.pid", "4242\n"));
    QVERIFY(QFile::link(target, m_dir + "/openvpn.last_pid"));
    const QByteArray dir = QFile::encodeName(m_dir);
    // A read-only bind mount takes two calls, because the first one ignores the read-only flag:
    // bind the folder onto itself, then remount that bind read-only. m_rootOnly stays writable, so
    // a copy that followed the dangling link would succeed and leave cron-job behind.
    QCOMPARE(::mount(dir.constData(), dir.constData(), nullptr, MS_BIND, nullptr), 0);
    QCOMPARE(::mount(nullptr, dir.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
             0);

    // Opened after the mounts on purpose: a descriptor taken earlier would still refer to the
    // writable folder beneath, and the calls below would succeed.
    platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    QVERIFY(!folder.rename("openvpn.pid", "openvpn.last_pid"));
    QVERIFY(!folder.remove("openvpn.last_pid"));
    QVERIFY(!folder.createEmpty("openvpn.log", 0644));
    QVERIFY(!folder.writeAtomically("openvpn.last_pid", "text of the caller\n", 0644));
    // The service's own road after an OpenVPN ended.
    paths::set_app_data_directory(QDir(m_dir));
    // Has to be announced before the call that logs it. The test also fails if the warning never
    // comes, so keepLastPid must report the failed rename.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^openvpn_manager: cannot keep the last pid file"));
    openvpn_manager::keepLastPid();
    openvpn_manager::removeManagementPassword();

    QVERIFY(!QFile::exists(target));
    QVERIFY(isLink(m_dir + "/openvpn.last_pid"));
    // The pid file has to survive with its content: a failed rename must not cost the source
    // either.
    QCOMPARE(readFile(m_dir + "/openvpn.pid"), QByteArray("4242\n"));
    QCOMPARE(entries(m_rootOnly), QStringList{"secret"});
    // Its descriptors let go of the mount.
    folder = platform::Folder();
    paths::set_app_data_directory(QDir(m_base->path()));
    // umount fails with EBUSY while anything is still open below the mount. It has to be gone
    // before the next init deletes the tree, since a read-only folder cannot be emptied.
    QCOMPARE(::umount(dir.constData()), 0);
}

void TestFolder::emptyKeepsOnlyTheKeptRegularFiles() {
    QVERIFY(writeFile(m_dir + "/openvpn.pid", "1\n"));
    QVERIFY(writeFile(m_dir + "/resolv.conf.saved", "nameserver 10.0.0.1\n", 0600));
    QVERIFY(QFile::link(m_rootOnly + "/secret", m_dir + "/openvpn.log"));
    // On the keep list below, yet a link: a listed name stays only if it is a regular file.
    QVERIFY(QFile::link(m_rootOnly + "/secret", m_dir + "/kept-but-a-link"));
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir + "/fifo").constData(), 0600), 0);
    // Three levels deep, so that emptying has to recurse. The link inside the tree points at
    // m_rootOnly and must be removed as a name, not entered.
    QVERIFY(QDir().mkpath(m_dir + "/tree/deeper/deepest"));
    QVERIFY(writeFile(m_dir + "/tree/deeper/deepest/file", "x"));
    QVERIFY(QFile::link(m_rootOnly, m_dir + "/tree/link-to-a-folder"));

    platform::Folder folder = platform::Folder::open(m_dir, nullptr);
    QVERIFY(folder.empty({"resolv.conf.saved", "kept-but-a-link"}));
    QCOMPARE(entries(m_dir), QStringList{"resolv.conf.saved"});
    QCOMPARE(readFile(m_dir + "/resolv.conf.saved"), QByteArray("nameserver 10.0.0.1\n"));
    // Links were removed, never followed.
    QCOMPARE(entries(m_rootOnly), QStringList{"secret"});
    QCOMPARE(readFile(m_rootOnly + "/secret"), QByteArray("root-only secret\n"));
}

void TestFolder::openPrivateTakesTheNamesPlace_data() {
    QTest::addColumn<QString>("before");
    QTest::newRow("nothing") << "missing";
    QTest::newRow("another user's open folder") << "foreign";
    QTest::newRow("a link to a folder") << "link";
    QTest::newRow("a file") << "file";
}

void TestFolder::openPrivateTakesTheNamesPlace() {
    QFETCH(QString, before);
    const QString path = m_dir + "/corvashelm";
    if (before == "foreign") {
        if (::geteuid() != 0) {
            QSKIP("changing the owner needs root");
        }
        QVERIFY(QDir().mkpath(path));
        // This file shows later that an existing folder is taken over with its content, not
        // deleted and made again.
        QVERIFY(writeFile(path + "/left", "left\n"));
        QCOMPARE(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0777), 0);
    } else if (before == "link") {
        QVERIFY(QFile::link(m_rootOnly, path));
    } else if (before == "file") {
        QVERIFY(writeFile(path, "file\n"));
    }
    QString error;
    const platform::Folder folder = platform::Folder::openPrivate(m_dir, "corvashelm", &error);
    QVERIFY2(folder.isOpen(), qPrintable(error));
    QCOMPARE(folder.path(), path);
    // Read without following links, so S_ISDIR fails if the link still stands at the name.
    // Whatever was there before, the result has mode 0700 and belongs to the current user; the
    // foreign folder started as 0777 under user 65534.
    const struct stat st = attributes(path);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QCOMPARE(st.st_uid, ::geteuid());
    QVERIFY(folder.isTrusted(nullptr));
    // A private folder keeps its content; what stood at its name was no folder.
    QCOMPARE(entries(path), before == "foreign" ? QStringList{"left"} : QStringList());
    // For the link row this shows that the folder it pointed to was neither emptied nor written
    // to.
    QCOMPARE(entries(m_rootOnly), QStringList{"secret"});
    QCOMPARE(int(attributes(m_rootOnly).st_mode & 07777), 0700);
}

int main(int argc, char* argv[]) {
    // Before any thread: a mount view of its own for the bind mounts.
    if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
        // Reached only if all three steps worked; otherwise the mount test skips and the others
        // still run. unshare acts on the calling thread, and threads started later inherit its
        // view. Making the whole tree private is needed as well, because a new mount view can
        // still pass its mounts on to the one it was copied from.
        g_ownMountView = true;
    }
    QCoreApplication app(argc, argv);
    TestFolder test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_folder.moc"
