#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Generic-password items of one service in the Secret Service's default
// collection (libsecret; attributes "service" and "account"), values UTF-8 text.
// Every call is synchronous and bounded by timeoutMs(): a locked keyring, a
// prompt nobody answers or a missing session bus ends in an error, never a hang.
// Errors are logged (never with the secret) and handed back through `error`.
// There is no other store: without the Secret Service nothing is kept.
// Items named with keepInMemory() are read from the Secret Service once and
// then served from memory; writes and removals through this class update that
// copy, changes made by other programs are not seen until the next run.
class Keychain {
public:
    explicit Keychain(const QString& service);

    QString service() const { return m_service; }

    // Adds or replaces the item in one store call, so a failed write keeps the
    // old value; a null value removes it.
    bool set(const QString& account, const QString& value, QString* error = nullptr);
    // Null when the item is absent or on error (`error` tells the two apart).
    QString get(const QString& account, QString* error = nullptr) const;
    // Removing an absent item succeeds.
    bool remove(const QString& account, QString* error = nullptr);

    static int timeoutMs();
    static void setTimeoutMs(int milliseconds);

    // Items read on every request (from the main thread): after their first
    // successful read they come from memory.
    static void keepInMemory(const QString& service, const QStringList& accounts);

private:
    void removeOtherCopies(const QString& account) const;
    bool fail(const QString& action, const QString& account, const QString& reason,
              QString* error) const;

    QString m_service;
};

} // namespace platform
