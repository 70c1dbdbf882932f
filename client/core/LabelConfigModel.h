#pragma once

#include "Error.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <QSharedPointer>
#include <QString>

// The label's three links (support, after install, after uninstall), kept in the
// user defaults as a keyed archive under "labelconfig". Null texts stand for
// absent links. The fields are plain values without locks.
class LabelConfigModel {
public:
    static const QString SharedInstanceKey; // "labelconfig"

    static QString className() { return QStringLiteral("LabelConfigModel"); }
    static bool supportsSecureCoding() { return true; }

    // One process-wide instance, created empty on first use (not read back from
    // the user defaults).
    static QSharedPointer<LabelConfigModel> sharedInstance();
    // Stores the model under the identifier (a user-defaults key); true when no
    // error was reported. The error out-parameter may be null.
    static bool storeInstance(const LabelConfigModel& model, const QString& identifier,
                              platform::Error* error = nullptr);
    // Stores this model under "labelconfig".
    bool storeSharedInstance() const;
    // Removes "labelconfig"; always true.
    static bool removeSharedInstance();

    QString instanceID() const { return m_instanceID; }
    void setInstanceID(const QString& value) { m_instanceID = value; }
    QString linkSupport() const { return m_linkSupport; }
    void setLinkSupport(const QString& value) { m_linkSupport = value; }
    QString linkAfterInstall() const { return m_linkAfterInstall; }
    void setLinkAfterInstall(const QString& value) { m_linkAfterInstall = value; }
    QString linkAfterUninstall() const { return m_linkAfterUninstall; }
    void setLinkAfterUninstall(const QString& value) { m_linkAfterUninstall = value; }

    // The archive: the three links under their own names; instanceID stays out.
    void encodeWithCoder(platform::KeyedArchiver& coder) const;
    static QSharedPointer<LabelConfigModel> initWithCoder(platform::KeyedUnarchiver& coder);

private:
    QString m_instanceID;
    QString m_linkSupport;
    QString m_linkAfterInstall;
    QString m_linkAfterUninstall;
};
