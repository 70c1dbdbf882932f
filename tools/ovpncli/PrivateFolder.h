#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A folder of ovpncli's own (mode 0700) for the checked configuration, the
// copy of the credentials and the management socket; removed with the object.
// Its parent must be one that no other user can rename entries in: the
// runtime folder when it belongs to us, otherwise /run (root) or /tmp
// (sticky).
class PrivateFolder {
public:
    PrivateFolder() = default;
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool create(QString* error);
    // The folder where ovpncli keeps what outlives one run (the DNS backup):
    // "ovpncli-state" under the first usable parent, ours alone (0700). It may
    // not exist yet; createStateFolder() makes it when there is something to keep.
    static QString stateFolder(QString* error);
    static bool createStateFolder(const QString& path, QString* error);
    QString path() const { return m_path; }
    QString filePath(const QString& name) const { return m_path + QLatin1Char('/') + name; }
    // Writes a file readable by us only.
    bool writeFile(const QString& name, const QByteArray& data, QString* error) const;
    void remove();

private:
    // The parents a folder of ours may go in, best first.
    static QList<QByteArray> parents();

    QString m_path;
};
