#pragma once

#include <QString>

#include <map>
#include <mutex>

struct IssuedAccount {
    QString username;
    QString password;
};

// Issues VPN accounts with random credentials and appends each new one as
// "username<TAB>password" to the accounts file (mode 0600) that the test
// OpenVPN server checks logins against. A device that asks again gets the
// account it was given before; an empty device id gets a new one every time.
class AccountIssuer {
public:
    explicit AccountIssuer(QString accountsFile = QString());

    // Creates the accounts file (or tightens an existing one to 0600).
    bool open(QString& error);
    bool issue(const QString& deviceId, IssuedAccount& account, QString& error);

private:
    bool append(const IssuedAccount& account, QString& error);

    QString accountsFile_;
    std::mutex mutex_;
    std::map<QString, IssuedAccount> byDevice_;
};

// A random text of letters and digits from the system's CSPRNG; empty on failure.
QString randomToken(int length);
