/*
 * Keeps a small set of links in memory and moves them to and from the user defaults. Storing goes
 * through UserDefaultsExtended, and the two coder methods translate between the fields and the
 * archive keys. The shared instance and the stored archive are separate, so a setter changes
 * nothing on disk until the model is stored.
 */
#include "LabelConfigModel.h"

#include "UserDefaults.h"
#include "UserDefaultsExtended.h"

const QString LabelConfigModel::SharedInstanceKey = QStringLiteral("labelconfig");

namespace {
// These names are part of the archive format: after a rename, links stored under the old name read
// as absent.
const QString LinkSupportKey = QStringLiteral("linkSupport");
const QString LinkAfterInstallKey = QStringLiteral("linkAfterInstall");
const QString LinkAfterUninstallKey = QStringLiteral("linkAfterUninstall");
} // namespace

QSharedPointer<LabelConfigModel> LabelConfigModel::sharedInstance() {
    static const QSharedPointer<LabelConfigModel> instance =
        QSharedPointer<LabelConfigModel>::create();
    return instance;
}

bool LabelConfigModel::storeInstance(const LabelConfigModel& model, const QString& identifier,
                                     platform::Error* error) {
    // Collected locally because the return value needs the error even when the caller passes no
    // pointer.
    platform::Error local;
    UserDefaultsExtended::setObject(model, identifier, &local);
    if (error) {
        *error = local;
    }
    return local.isNull();
}

bool LabelConfigModel::storeSharedInstance() const {
    return storeInstance(*this, SharedInstanceKey);
}

bool LabelConfigModel::removeSharedInstance() {
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(SharedInstanceKey);
    return true;
}

void LabelConfigModel::encodeWithCoder(platform::KeyedArchiver& coder) const {
    coder.encodeObject(m_linkAfterInstall, LinkAfterInstallKey);
    coder.encodeObject(m_linkAfterUninstall, LinkAfterUninstallKey);
    coder.encodeObject(m_linkSupport, LinkSupportKey);
}

QSharedPointer<LabelConfigModel> LabelConfigModel::initWithCoder(platform::KeyedUnarchiver& coder) {
    auto model = QSharedPointer<LabelConfigModel>::create();
    // A missing key leaves the field null, so an archive without some of the links still loads.
    if (coder.containsValueForKey(LinkAfterInstallKey)) {
        model->m_linkAfterInstall = coder.decodeStringForKey(LinkAfterInstallKey);
    }
    if (coder.containsValueForKey(LinkAfterUninstallKey)) {
        model->m_linkAfterUninstall = coder.decodeStringForKey(LinkAfterUninstallKey);
    }
    if (coder.containsValueForKey(LinkSupportKey)) {
        model->m_linkSupport = coder.decodeStringForKey(LinkSupportKey);
    }
    return model;
}
