#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariantMap>

class ZRVPNCountry;
using ZRVPNCountryPtr = QSharedPointer<ZRVPNCountry>;
using ZRVPNCountryList = QList<ZRVPNCountryPtr>;

// One VPN country ("cluster") of the server list. Countries have no equality of
// their own: two pointers are the same country only when they are the same object.
class ZRVPNCountry {
public:
    ZRVPNCountry() = default;

    // One object of the server list; a null or a value of the wrong type leaves
    // its field at the initial value.
    static ZRVPNCountryPtr initWithDictionary(const QVariantMap& dictionary);

    // The keyed archive: "countryId", "countryNumeric" (64-bit integers),
    // "countryIso", "countryName", "serverAddress", "continent" (texts),
    // "enabled", "isDefault", "clusterFavourited", "clusterSelected" (flags).
    QVariantMap encodeWithCoder() const;
    // Secure decoding: an entry of another type than the archive's is ignored.
    static ZRVPNCountryPtr initWithCoder(const QVariantMap& archive);
    static bool supportsSecureCoding() { return true; }

    // An array of countries as bytes and back; false for data that is not such an archive.
    static QByteArray archivedDataWithCountries(const ZRVPNCountryList& countries);
    static bool unarchiveCountries(const QByteArray& data, ZRVPNCountryList* countries);

    // The value rules of the server list (also used by tests).
    static qint64 integerValue(const QVariant& value, bool* present = nullptr);
    static bool boolValue(const QVariant& value, bool* present = nullptr);

    qint64 countryId() const { return m_countryId; }
    void setCountryId(qint64 value) { m_countryId = value; }
    qint64 countryNumeric() const { return m_countryNumeric; }
    void setCountryNumeric(qint64 value) { m_countryNumeric = value; }
    QString countryIso() const { return m_countryIso; }
    void setCountryIso(const QString& value) { m_countryIso = value; }
    QString countryName() const { return m_countryName; }
    void setCountryName(const QString& value) { m_countryName = value; }
    qint64 dateCreated() const { return m_dateCreated; }
    void setDateCreated(qint64 value) { m_dateCreated = value; }
    qint64 dateModified() const { return m_dateModified; }
    void setDateModified(qint64 value) { m_dateModified = value; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool value) { m_enabled = value; }
    bool isDefault() const { return m_isDefault; }
    void setIsDefault(bool value) { m_isDefault = value; }
    QString ovpn() const { return m_ovpn; }
    void setOvpn(const QString& value) { m_ovpn = value; }
    QString serverAddress() const { return m_serverAddress; }
    void setServerAddress(const QString& value) { m_serverAddress = value; }
    bool clusterFavourited() const { return m_clusterFavourited; }
    void setClusterFavourited(bool value) { m_clusterFavourited = value; }
    bool clusterSelected() const { return m_clusterSelected; }
    void setClusterSelected(bool value) { m_clusterSelected = value; }
    QString continent() const { return m_continent; }
    void setContinent(const QString& value) { m_continent = value; }

private:
    qint64 m_countryId = 0;
    qint64 m_countryNumeric = 0;
    QString m_countryIso;
    QString m_countryName;
    qint64 m_dateCreated = 0;
    qint64 m_dateModified = 0;
    bool m_enabled = false;
    bool m_isDefault = false;
    QString m_ovpn;
    QString m_serverAddress;
    bool m_clusterFavourited = false;
    bool m_clusterSelected = false;
    QString m_continent;
};

Q_DECLARE_METATYPE(ZRVPNCountryPtr)
Q_DECLARE_METATYPE(ZRVPNCountryList)
