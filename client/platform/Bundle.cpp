/*
 * Builds paths inside an app folder and reads its Info.plist and strings tables through them. A
 * Bundle holds just its cleaned path. Which folder is the main bundle is decided anew on each
 * mainBundle() call: the process-wide override wins while it is set, otherwise the folder is
 * derived from the running program's place.
 */
#include "Bundle.h"

#include "PropertyList.h"
#include "StringsTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace platform {

namespace {
// Function-local statics are built on first use, so a call made during another file's static
// initialization still finds them ready.
std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}
QString& overridePath() {
    static QString path;
    return path;
}
} // namespace

Bundle::Bundle(const QString& bundlePath)
    : m_path(QDir::cleanPath(bundlePath)) {}

Bundle Bundle::mainBundle() {
    {
        std::lock_guard<std::mutex> lock(overrideMutex());
        if (!overridePath().isEmpty()) {
            return Bundle(overridePath());
        }
    }
    return Bundle(runningBundlePath());
}

void Bundle::setMainBundlePath(const QString& appFolder) {
    std::lock_guard<std::mutex> lock(overrideMutex());
    overridePath() = appFolder;
}

QString Bundle::runningBundlePath() {
    // applicationDirPath() needs the application object; /proc serves before it exists.
    const QString programDir = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    QDir dir(programDir);
    // Each cdUp() moves dir while the condition is evaluated: "/opt/X.app/Contents/MacOS" ends at
    // "/opt/X.app". A partial match such as "/opt/MacOS" has already moved dir, so the fallback
    // returns programDir.
    if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() &&
        dir.dirName() == QLatin1String("Contents") && dir.cdUp()) {
        return dir.path();
    }
    return programDir;
}

QString Bundle::resourcePath() const {
    return m_path + QStringLiteral("/Contents/Resources");
}

QString Bundle::infoPlistPath() const {
    return m_path + QStringLiteral("/Contents/Info.plist");
}

QString Bundle::pathForResource(const QString& name, const QString& type) const {
    // Without a slash a name cannot step into another folder, and a plain ".." is a directory,
    // which isFile() turns down.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || type.contains(QLatin1Char('/'))) {
        return QString();
    }
    QString fileName = name;
    if (!type.isEmpty()) {
        fileName += QLatin1Char('.') + type;
    }
    const QString path = resourcePath() + QLatin1Char('/') + fileName;
    return QFileInfo(path).isFile() ? path : QString();
}

QVariantMap Bundle::infoDictionary() const {
    return PropertyList::readFile(infoPlistPath()).toMap();
}

QString Bundle::bundleIdentifier() const {
    const QVariant value = infoDictionary().value(QStringLiteral("CFBundleIdentifier"));
    // A value of another type, a number for example, counts as absent and is not converted to
    // text.
    return value.type() == QVariant::String ? value.toString() : QString();
}

QString Bundle::pathForStringsTable(const QString& table) const {
    if (table.isEmpty() || table.contains(QLatin1Char('/')) || table.startsWith(QLatin1Char('.'))) {
        return QString();
    }
    const QString path =
        resourcePath() + QStringLiteral("/strings/") + table + QStringLiteral(".json");
    return QFileInfo(path).isFile() ? path : QString();
}

QString Bundle::localizedStringForKey(const QString& key, const QString& value,
                                      const QString& table) const {
    const StringsTable::Texts texts = StringsTable::textsAtPath(pathForStringsTable(table));
    const auto found = texts.constFind(key);
    // A key that is present wins even when its text is empty; the fallback is for missing keys.
    if (found != texts.constEnd()) {
        return *found;
    }
    return value.isEmpty() ? key : value;
}

} // namespace platform
