#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

// One VPN country of the server list and the OpenVPN server that serves it.
struct ProviderCountry {
    qint64 id = 0;
    qint64 countryNumeric = 0;
    QString continent;
    QString countryIso;
    QString countryName;
    qint64 dateCreated = 0;
    qint64 dateModified = 0;
    bool enabled = true;
    bool isDefault = false;
    QString serverAddress;
    QString host;
    int port = 0;
    QString proto; // "udp" or "tcp"
};

// The countries that provider-api serves.
class ProviderData {
public:
    // The built-in demo set: a handful of countries on 127.0.0.1 ports.
    static ProviderData demo();
    // Reads a JSON array of countries (or an object with "countries"). Each
    // holds the server-list keys and "endpoint": {"host", "port", "proto"}.
    static bool fromJson(const QByteArray& json, ProviderData& data, QString& error);

    const QVector<ProviderCountry>& countries() const { return countries_; }
    const ProviderCountry* find(qint64 id) const;

    // The server-list answer: one object per country with every key the client reads.
    QJsonArray serverListJson() const;
    static QJsonObject countryJson(const ProviderCountry& country);

private:
    QVector<ProviderCountry> countries_;
};
