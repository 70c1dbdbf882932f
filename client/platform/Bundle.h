#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// A bundle-like folder "X.app" with Contents/MacOS, Contents/Resources and
// Contents/Info.plist. The main bundle is the one holding the running program;
// a program outside such a layout has its own folder as its bundle.
class Bundle {
public:
    explicit Bundle(const QString& bundlePath);

    static Bundle mainBundle();
    // Points the main bundle at another bundle folder (tests, tools); an empty
    // path goes back to the bundle of the running program.
    static void setMainBundlePath(const QString& appFolder);

    QString bundlePath() const { return m_path; }
    QString resourcePath() const;
    QString infoPlistPath() const;
    // Path of Resources/<name>.<type>, null when there is no such file.
    QString pathForResource(const QString& name, const QString& type) const;
    // Read from Info.plist on every call; empty when it is missing or unreadable.
    QVariantMap infoDictionary() const;
    // "CFBundleIdentifier" of the information dictionary, null when absent.
    QString bundleIdentifier() const;
    // Path of the strings table Resources/strings/<table>.json, null when there is none.
    QString pathForStringsTable(const QString& table) const;
    // The text of the key in the strings table; when the table or the key is
    // missing, `value` unless it is empty, else the key itself.
    QString localizedStringForKey(const QString& key, const QString& value,
                                  const QString& table) const;

private:
    static QString runningBundlePath();

    QString m_path;
};

} // namespace platform
