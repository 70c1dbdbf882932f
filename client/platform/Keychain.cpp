/*
 * Stores, reads and removes text secrets in the Secret Service through libsecret, each addressed
 * by a service and an account. The calls block, so each one runs under a Deadline, whose helper
 * thread cancels it when the time-out passes. Accounts named through keepInMemory also get a
 * process-wide copy in MemoryCopy, which get consults before the bus. set and remove keep that
 * copy in step, and failures are logged and reported through one helper.
 */
#include "Keychain.h"

#include "Log.h"

#include <libsecret/secret.h>

#include <QHash>
#include <QMutex>
#include <QSet>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// Atomic because threads may read and change it at once. A Deadline takes the value when it is
// built, so a change affects later calls only.
std::atomic<int> g_timeoutMs{5000};

// Stored with each item and compared in removeOtherCopies. With a changed name, items stored
// earlier would count as other copies and be deleted after the next set.
const char* const kSchemaName = "vaz.urozereder.Keychain.GenericPassword";

// The items kept in memory and the values read or written so far.
class MemoryCopy {
public:
    // One instance serves the whole process, so Keychain objects for the same service see the same
    // values.
    static MemoryCopy& instance() {
        static MemoryCopy copy;
        return copy;
    }
    // Only marks the key; a value arrives with the next successful get or set.
    void keep(const QString& key) {
        QMutexLocker lock(&m_mutex);
        m_kept.insert(key);
    }
    bool lookup(const QString& key, QString* value) const {
        QMutexLocker lock(&m_mutex);
        const auto it = m_values.constFind(key);
        if (it == m_values.constEnd()) {
            return false;
        }
        *value = *it;
        return true;
    }
    // Ignores keys that were not marked, so callers may pass each value without asking first.
    void store(const QString& key, const QString& value) {
        QMutexLocker lock(&m_mutex);
        if (m_kept.contains(key)) {
            m_values.insert(key, value);
        }
    }
    // Drops the value but keeps the mark, so the next successful read fills it again.
    void forget(const QString& key) {
        QMutexLocker lock(&m_mutex);
        m_values.remove(key);
    }

private:
    mutable QMutex m_mutex;
    QSet<QString> m_kept;
    QHash<QString, QString> m_values;
};

// The NUL keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would share the
// key "abc".
QString memoryKey(const QString& service, const QString& account) {
    return service + QLatin1Char('\0') + account;
}

const SecretSchema* schema() {
    // Matching ignores the schema name, so items stored by other tools under the
    // same service and account (secret-tool) are found too.
    static const SecretSchema s = {kSchemaName,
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
            // Setting the flag under the mutex means the thread cannot miss it: either it is
            // already waiting and gets woken, or it finds the flag set before it waits.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_condition.notify_one();
        // The join must come before the unref, because the thread may still be cancelling the
        // object.
        m_thread.join();
        g_object_unref(m_cancellable);
    }

    GCancellable* cancellable() const { return m_cancellable; }
    bool expired() const { return m_expired; }

private:
    void run(int milliseconds) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate filters out spurious wake-ups; false means the time passed with the call
        // still running.
        if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return m_done; })) {
            // Set before cancelling, so a caller woken by the cancellation already sees expired()
            // as true.
            m_expired = true;
            g_cancellable_cancel(m_cancellable);
        }
    }

    GCancellable* m_cancellable;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_done = false;
    std::atomic<bool> m_expired{false};
    // Declared last so that the mutex, the condition and the flags exist before the thread starts
    // to use them.
    std::thread m_thread;
};

// The deadline is asked first because a cancelled call also sets a GError, whose text would not
// mention the time-out. The text is copied, so the caller may free the GError afterwards.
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
    // Zero and negative values become 1 ms.
    g_timeoutMs.store(milliseconds > 0 ? milliseconds : 1);
}

// Call this before the first get or set of an account; values read earlier were not kept.
void Keychain::keepInMemory(const QString& service, const QStringList& accounts) {
    for (const QString& account : accounts) {
        MemoryCopy::instance().keep(memoryKey(service, account));
    }
}

// Returns false in each case so that callers can end with it. It is given the account and the
// reason but not the secret, which keeps the value out of the log; new callers must not put it
// into the reason.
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
    // A null value means removal, while an empty one that is not null is stored as an item.
    if (value.isNull()) {
        return remove(account, error);
    }
    if (error) {
        error->clear();
    }
    const QString key = memoryKey(m_service, account);
    const QByteArray serviceBytes = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    const QByteArray label = serviceBytes + ": " + accountBytes;
    QByteArray secret = value.toUtf8();
    GError* gerror = nullptr;
    {
        // The inner scope ends this deadline before removeOtherCopies starts its own. With the
        // default time-out, set can therefore take about 10000 ms.
        Deadline deadline(timeoutMs());
        // One store call: the Secret Service replaces our item with the same
        // attributes, so the old value stays whenever the store fails.
        const gboolean ok = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.constData(),
            deadline.cancellable(), &gerror, "service", serviceBytes.constData(), "account",
            accountBytes.constData(), nullptr);
        // Overwrites the UTF-8 copy on success and failure alike; the caller's string is not
        // touched.
        secret.fill('\0');
        if (!ok || gerror) {
            const QString reason = reasonOf(gerror, deadline);
            g_clear_error(&gerror);
            // A store that timed out may still land: read it again next time.
            MemoryCopy::instance().forget(key);
            return fail(QStringLiteral("store"), account, reason, error);
        }
    }
    // Only after the service has accepted the value, so memory does not run ahead of it.
    MemoryCopy::instance().store(key, value);
    removeOtherCopies(account);
    return true;
}

// Another tool (secret-tool) may have stored the item under another schema
// name; the store above then added ours beside it, and a lookup could return
// either. Once ours holds the new value, the other copies go.
void Keychain::removeOtherCopies(const QString& account) const {
    const QByteArray serviceBytes = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    // Made without free functions, so the table only borrows the bytes; both arrays must outlive
    // the search.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>(serviceBytes.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>(accountBytes.constData()));
    GError* gerror = nullptr;
    Deadline deadline(timeoutMs());
    // SECRET_SEARCH_ALL is needed because the default returns only the first match, which may be
    // our own item.
    GList* items = secret_service_search_sync(nullptr, schema(), attributes, SECRET_SEARCH_ALL,
                                              deadline.cancellable(), &gerror);
    g_hash_table_unref(attributes);
    // One deadline covers the search and the deletions; copies left when it expires stay until a
    // later set.
    for (GList* node = items; node && !deadline.expired(); node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        GHashTable* itemAttributes = secret_item_get_attributes(item);
        const auto* schemaName =
            static_cast<const char*>(g_hash_table_lookup(itemAttributes, "xdg:schema"));
        // An item without a schema name also counts as another copy.
        if (!schemaName || qstrcmp(schemaName, kSchemaName) != 0) {
            GError* deleteError = nullptr;
            secret_item_delete_sync(item, deadline.cancellable(), &deleteError);
            // A failed deletion is dropped without a log entry, and the loop goes on with the next
            // copy.
            g_clear_error(&deleteError);
        }
        g_hash_table_unref(itemAttributes);
    }
    g_list_free_full(items, g_object_unref);
    // Only logged: the new value is already stored, so set still reports success.
    if (gerror) {
        Log::write(m_service, QStringLiteral("keychain"), LogLevel::Error,
                   QStringLiteral("Keychain: cannot look for other copies of item '%1': %2")
                       .arg(account, reasonOf(gerror, deadline)));
        g_clear_error(&gerror);
    }
}

// A null result has two meanings: with an empty error the item does not exist, with a filled one
// the read failed.
QString Keychain::get(const QString& account, QString* error) const {
    if (error) {
        error->clear();
    }
    const QString key = memoryKey(m_service, account);
    QString kept;
    if (MemoryCopy::instance().lookup(key, &kept)) {
        return kept;
    }
    const QByteArray serviceBytes = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    GError* gerror = nullptr;
    Deadline deadline(timeoutMs());
    gchar* secret = secret_password_lookup_sync(schema(), deadline.cancellable(), &gerror,
                                                "service", serviceBytes.constData(), "account",
                                                accountBytes.constData(), nullptr);
    // A secret that arrives just as the time runs out is still used if no error came with it.
    if (gerror || (!secret && deadline.expired())) {
        const QString reason = reasonOf(gerror, deadline);
        g_clear_error(&gerror);
        if (secret) {
            secret_password_free(secret);
        }
        fail(QStringLiteral("read"), account, reason, error);
        return QString();
    }
    // Absence is not remembered, so the next get asks the service again.
    if (!secret) {
        return QString();
    }
    const QString result = QString::fromUtf8(secret);
    secret_password_free(secret);
    MemoryCopy::instance().store(key, result);
    return result;
}

bool Keychain::remove(const QString& account, QString* error) {
    if (error) {
        error->clear();
    }
    // Forgotten before the call and whatever its outcome, so a later get asks the service and not
    // an outdated copy.
    MemoryCopy::instance().forget(memoryKey(m_service, account));
    const QByteArray serviceBytes = m_service.toUtf8();
    const QByteArray accountBytes = account.toUtf8();
    GError* gerror = nullptr;
    Deadline deadline(timeoutMs());
    secret_password_clear_sync(schema(), deadline.cancellable(), &gerror, "service",
                               serviceBytes.constData(), "account", accountBytes.constData(),
                               nullptr);
    // The return value of the clear call is not used: it is also false when nothing matched, and
    // removing an absent item counts as success.
    if (gerror || deadline.expired()) {
        const QString reason = reasonOf(gerror, deadline);
        g_clear_error(&gerror);
        return fail(QStringLiteral("remove"), account, reason, error);
    }
    return true;
}

} // namespace platform
