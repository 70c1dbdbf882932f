#pragma once

#include <QString>
#include <QVariant>

namespace platform {

// The user defaults: one INI file per domain, $XDG_CONFIG_HOME/<domain>.ini.
// Every write is synced at once, so the next reader (any thread, any process)
// sees it. Flags and integers are written as text ("true"/"false", decimal).
// Readings: a text reads as absent when the stored value is no text or number
// (a list, a dictionary, bytes); flags and integers convert what is stored
// (TextValue rules for texts), and read NO or 0 when absent or unconvertible.
class UserDefaults {
public:
    // The domain named by the main bundle's identifier, else by the program name.
    static UserDefaults standardUserDefaults();
    explicit UserDefaults(const QString& domain);

    QString domain() const { return m_domain; }
    // Null when the domain name is not usable as a file name.
    QString filePath() const;
    static QString filePathForDomain(const QString& domain);

    bool boolForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    // The stored value as read back (scalars come back as texts); invalid when absent.
    QVariant objectForKey(const QString& key) const;

    void setBool(bool value, const QString& key);
    // A null text removes the key.
    void setString(const QString& value, const QString& key);
    void setInteger(qint64 value, const QString& key);
    // An invalid value removes the key.
    void setObject(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);

    // Removes every key of the named domain and its file.
    void removePersistentDomain(const QString& domainName);

private:
    QVariant read(const QString& key) const;
    void write(const QString& key, const QVariant& value);

    QString m_domain;
};

} // namespace platform
