#pragma once

// Shared set-up of the OpenVPN drive tests: a program folder and a data folder
// of the test's own in place of the service's, and the test server's accounts
// (see drive-env.sh).

#include "paths.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <sys/stat.h>

namespace drive {

inline bool writeExecutable(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    file.write(text);
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), 0755) == 0;
}

// The application directory: "openvpn" (a copy of the machine's or a given
// program), "cachain.pem", up and down scripts that record their runs in the
// data directory, and "tun.kext".
struct AppDirs {
    QTemporaryDir root;
    QString app;
    QString data;

    bool make(const QString& openvpnProgram = QStringLiteral("/usr/sbin/openvpn")) {
        if (!root.isValid()) {
            return false;
        }
        ::chmod(QFile::encodeName(root.path()).constData(), 0755);
        app = root.filePath(QStringLiteral("app"));
        data = root.filePath(QStringLiteral("data"));
        QDir().mkpath(app + QStringLiteral("/tun.kext"));
        QDir().mkpath(data);
        ::chmod(QFile::encodeName(app).constData(), 0755);
        ::chmod(QFile::encodeName(data).constData(), 0700);
        if (!QFile::copy(openvpnProgram, app + QStringLiteral("/openvpn")) ||
            ::chmod(QFile::encodeName(app + QStringLiteral("/openvpn")).constData(), 0755) != 0) {
            return false;
        }
        const QString ca = qEnvironmentVariable("VPN_DRIVE_CA");
        if (!ca.isEmpty() && !QFile::copy(ca, app + QStringLiteral("/cachain.pem"))) {
            return false;
        }
        for (const char* kind : {"up", "down"}) {
            const QString name = QStringLiteral("vpn-%1-mac.sh").arg(QLatin1String(kind));
            const QByteArray script = QByteArray("#!/bin/sh\necho \"") + kind + " $*\" >> \"" +
                                      QFile::encodeName(data) + "/scripts.log\"\n";
            if (!writeExecutable(app + QLatin1Char('/') + name, script)) {
                return false;
            }
        }
        paths::set_app_directory(QDir(app));
        paths::set_app_data_directory(QDir(data));
        return true;
    }

    QString scriptsLog() const {
        QFile file(data + QStringLiteral("/scripts.log"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
};

// Replaces the accounts the test servers accept.
inline bool setAccounts(const QList<QPair<QString, QString>>& accounts) {
    QFile file(qEnvironmentVariable("VPN_DRIVE_ACCOUNTS"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    for (const auto& account : accounts) {
        file.write(account.first.toUtf8() + '\t' + account.second.toUtf8() + '\n');
    }
    return true;
}

} // namespace drive
