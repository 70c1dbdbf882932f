#include "Keychain.h"

#include "Log.h"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

std::atomic<int> g_timeoutMs{5000};

const SecretSchema* schema() {
    // Matching ignores the schema name, so items stored by other tools under the
    // same service and account (secret-tool) are found too.
    static const SecretSchema s = {"vaz.urozereder.Keychain.GenericPassword",
                                   SECRET_SCHEMA_DONT_MATCH_NAME,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Cancels a GCancellable when the time-out passes before the call returns.
class Deadline {
public:
    explicit Deadline(int milliseconds)
        : m_cancellable(g_cancellable_new())
        , m_thread([this, milliseconds] { run(milliseconds); }) {}

    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_condition.notify_one();
        m_thread.join();
        g_object_unref(m_cancellable);
    }

    GCancellable* cancellable() const { return m_cancellable; }
    bool expired() const { return m_expired; }

private:
    void run(int milliseconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return m_done; })) {
            m_expired = true;
            g_cancellable_cancel(m_cancellable);
        }
    }

    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
    std::atomic<bool> m_expired{false};
    std::thread m_thread;
};

QString reasonOf(GError* gerror, const Deadline& deadline) {
    if (deadline.expired()) {
        return QStringLiteral("no answer from the Secret Service within %1 ms "
                              "(keyring locked or service unavailable)")
            .arg(Keychain::timeoutMs());
    }
    return gerror && gerror->message ? QString::fromUtf8(gerror->message)
                                     : QStringLiteral("unknown error");
}

} // namespace

Keychain::Keychain(const QString& service)
    : m_service(service) {}

int Keychain::timeoutMs() {
    return g_timeoutMs.load();
}

void Keychain::setTimeoutMs(int milliseconds) {
    g_timeoutMs.store(milliseconds > 0 ? milliseconds : 1);
}

bool Keychain::fail(const QString& action, const QString& account, const QString& reason,
                    QString* error) const {
    const QString message = QStringLiteral("Keychain: cannot %1 item '%2' of service '%3': %4")
                                .arg(action, account, m_service, reason);
    Log::write(m_service, QStringLiteral("keychain"), LogLevel::Error, message);
    if (error) {
        *error = message;
    }
    return false;
}

bool Keychain::set(const QString& account, const QString& value, QString* error) {
    if (value.isNull()) {
        return remove(account, error);
    }
    if (error) {
        error->clear();
    }
    const QByteArray serviceBytes = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    const QByteArray label = serviceBytes + ": " + accountBytes;
    QByteArray secret = value.toUtf8();
    GError* gerror = nullptr;
    gboolean ok = FALSE;
    {
        Deadline deadline(timeoutMs());
        ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                        secret.constData(), deadline.cancellable(), &gerror,
                                        "service", serviceBytes.constData(), "account",
                                        accountBytes.constData(), nullptr);
        if (!ok) {
            const QString reason = reasonOf(gerror, deadline);
            g_clear_error(&gerror);
            secret.fill('\0');
            return fail(QStringLiteral("store"), account, reason, error);
        }
    }
    secret.fill('\0');
    return true;
}

QString Keychain::get(const QString& account, QString* error) const {
    if (error) {
        error->clear();
    }
    const QByteArray serviceBytes = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    GError* gerror = nullptr;
    Deadline deadline(timeoutMs());
    gchar* secret = secret_password_lookup_sync(schema(), deadline.cancellable(), &gerror,
                                                "service", serviceBytes.constData(), "account",
                                                accountBytes.constData(), nullptr);
    if (gerror || (!secret && deadline.expired())) {
        const QString reason = reasonOf(gerror, deadline);
        g_clear_error(&gerror);
        if (secret) {
            secret_password_free(secret);
        }
        fail(QStringLiteral("read"), account, reason, error);
        return QString();
    }
    if (!secret) {
        return QString();
    }
    const QString result = QString::fromUtf8(secret);
    secret_password_free(secret);
    return result;
}

bool Keychain::remove(const QString& account, QString* error) {
    if (error) {
        error->clear();
    }
    const QByteArray serviceBytes = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    GError* gerror = nullptr;
    Deadline deadline(timeoutMs());
    secret_password_clear_sync(schema(), deadline.cancellable(), &gerror, "service",
                               serviceBytes.constData(), "account", accountBytes.constData(),
                               nullptr);
    if (gerror || deadline.expired()) {
        const QString reason = reasonOf(gerror, deadline);
        g_clear_error(&gerror);
        return fail(QStringLiteral("remove"), account, reason, error);
    }
    return true;
}

} // namespace platform
