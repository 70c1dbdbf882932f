#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// The check of a client configuration that came from the network and is run
// as root. Only the directives a client needs pass, each with its arguments
// checked; anything else (scripts, plugins, nested files, options ovpncli
// controls itself, quoting or escape tricks, unknown names) refuses the whole
// configuration. openvpn then runs a copy rendered from what was checked, so
// what it reads is exactly what passed.
class ConfigCheck {
public:
    struct Entry {
        QByteArray name;        // directive, or inline block name
        QList<QByteArray> args; // directive arguments, unquoted
        QByteArray body;        // inline block content (lines with '\n')
        bool isBlock = false;
    };

    struct Result {
        bool accepted = false;
        QString error; // the first reason for refusal, with its line number
        QVector<Entry> entries;
        QString credentialsPath; // argument of auth-user-pass, empty when absent
    };

    static constexpr int kMaxLineLength = 250; // openvpn splits longer lines
    static constexpr qint64 kMaxConfigSize = 1024 * 1024;

    static Result check(const QByteArray& text);
    // The configuration openvpn reads: the checked entries, with a bare
    // auth-user-pass (openvpn asks ovpncli for the credentials).
    static QByteArray render(const Result& result);
};
