/*
 * Creates VPN logins from OpenSSL random bytes, appends them to a tab-separated file and remembers
 * them per device in memory. issue() holds one mutex over lookup, generation, append and
 * insertion, so two simultaneous requests from one device end with the same account. The map is
 * never filled from the file, so a new issuer knows no earlier devices. An empty path turns the
 * file off, and open() and append() then succeed without touching the disk.
 */
#include "AccountIssuer.h"

#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// O_NOFOLLOW refuses a symbolic link as the last path component. The checks run on the open
// descriptor, not on the path, so they concern the very file that gets written. The mode given to
// open() counts only on creation; fchmod() tightens a file that already existed.
int openAccountsFile(const QString& path, QString& error) {
    const QByteArray name = path.toLocal8Bit();
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error =
            QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::fchmod(fd, 0600) != 0) {
        error = QStringLiteral("%1 is not a regular file of ours that can be made 0600").arg(path);
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

QString randomToken(int length) {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const int size = int(sizeof(alphabet)) - 1; // 62
    QString out;
    while (out.size() < length) {
        unsigned char bytes[32];
        if (RAND_bytes(bytes, sizeof(bytes)) != 1)
            return QString();
        // Bytes 248 to 255 are dropped, because 248 % 62 is 0 again and would favour the first
        // eight letters; 247 still maps to index 61, the '9'.
        for (unsigned char b : bytes) {
            // Rejection keeps every character equally likely.
            if (b < 4 * size && out.size() < length)
                out += QLatin1Char(alphabet[b % size]);
        }
    }
    return out;
}

AccountIssuer::AccountIssuer(QString accountsFile)
    : accountsFile_(std::move(accountsFile)) {}

bool AccountIssuer::open(QString& error) {
    if (accountsFile_.isEmpty())
        return true;
    FileDescriptor fd(openAccountsFile(accountsFile_, error));
    return fd.get() >= 0;
}

bool AccountIssuer::issue(const QString& deviceId, IssuedAccount& account, QString& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!deviceId.isEmpty()) {
        const auto it = byDevice_.find(deviceId);
        if (it != byDevice_.end()) {
            account = it->second;
            return true;
        }
    }
    IssuedAccount fresh;
    fresh.username = QStringLiteral("cv") + randomToken(12).toLower();
    fresh.password = randomToken(24);
    // A failed randomToken() returns an empty text, which shows here as a wrong length: 2 + 12 =
    // 14 when all went well.
    if (fresh.username.size() != 14 || fresh.password.size() != 24) {
        error = QStringLiteral("no random bytes");
        return false;
    }
    // The account is remembered only after its line is written, so a device whose append failed
    // can simply ask again.
    if (!append(fresh, error))
        return false;
    if (!deviceId.isEmpty())
        byDevice_[deviceId] = fresh;
    account = fresh;
    return true;
}

bool AccountIssuer::append(const IssuedAccount& account, QString& error) {
    if (accountsFile_.isEmpty())
        return true;
    FileDescriptor fd(openAccountsFile(accountsFile_, error));
    if (fd.get() < 0)
        return false;
    const QByteArray line = account.username.toLatin1() + '\t' + account.password.toLatin1() + '\n';
    // One write with O_APPEND: a reader never sees half a line.
    if (::write(fd.get(), line.constData(), size_t(line.size())) != line.size()) {
        error = QStringLiteral("cannot write %1").arg(accountsFile_);
        return false;
    }
    return true;
}
