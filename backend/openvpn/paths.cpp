/*
 * Holds the two open folders of the service and the path texts derived from them. Each folder and
 * its texts are replaced together by useAppFolder or useDataFolder, so that the descriptor and the
 * paths given to openvpn name the same place. One of the public setters has to run before the
 * folders or texts are used.
 */
#include "paths.h"

#include "ServiceFolders.h"

namespace paths {

QDir DATA_DIR{QString()};
QDir APP_DIR{QString()};
QString OPENVPN_CERT_FILE;
QString KERNEL_MODULE_DIR;
QString OPENVPN_DOWNSCRIPT_FILE;
QString OPENVPN_UPSCRIPT_FILE;
QString OPENVPN_PID_FILE;
QString OPENVPN_LAST_PID_FILE;
QString OPENVPN_LOG_FILE;
QString OPENVPN_MANAGEMENT_PASSWORD_FILE;

namespace {

// Assigning closes the descriptor held before. The texts are set even when the folder failed to
// open, so messages can still name it; callers must ask isOpen().
void useAppFolder(platform::Folder folder, const QString& path) {
    appFolder() = std::move(folder);
    APP_DIR = QDir(path);
    OPENVPN_CERT_FILE = APP_DIR.filePath(QLatin1String(kCertName));
    OPENVPN_UPSCRIPT_FILE = APP_DIR.filePath(QLatin1String(kUpScriptName));
    OPENVPN_DOWNSCRIPT_FILE = APP_DIR.filePath(QLatin1String(kDownScriptName));
    KERNEL_MODULE_DIR = APP_DIR.filePath(QLatin1String(kKernelModuleName));
}

void useDataFolder(platform::Folder folder, const QString& path) {
    dataFolder() = std::move(folder);
    DATA_DIR = QDir(path);
    OPENVPN_PID_FILE = DATA_DIR.filePath(QLatin1String(kPidName));
    OPENVPN_LAST_PID_FILE = DATA_DIR.filePath(QLatin1String(kLastPidName));
    OPENVPN_LOG_FILE = DATA_DIR.filePath(QLatin1String(kLogName));
    OPENVPN_MANAGEMENT_PASSWORD_FILE = DATA_DIR.filePath(QLatin1String(kManagementPasswordName));
}

} // namespace

// The same object for the whole run: a new folder is moved into it, so references taken earlier
// stay valid and see the change.
platform::Folder& appFolder() {
    static platform::Folder folder;
    return folder;
}

platform::Folder& dataFolder() {
    static platform::Folder folder;
    return folder;
}

bool use_service_folders(QString* error) {
    QString appError;
    QString dataError;
    // Both folders are tried even if the first fails, so that error can name both problems, joined
    // by "; ".
    useAppFolder(platform::ServiceFolders::openProgramFolder(&appError),
                 platform::ServiceFolders::programFolderPath());
    useDataFolder(platform::ServiceFolders::openDataFolder(true, &dataError),
                  platform::ServiceFolders::dataFolderPath());
    if (error) {
        QStringList problems;
        for (const QString& problem : {appError, dataError}) {
            if (!problem.isEmpty()) {
                problems.append(problem);
            }
        }
        *error = problems.join(QStringLiteral("; "));
    }
    return appFolder().isOpen() && dataFolder().isOpen();
}

// No error text is kept; a failure shows only in appFolder().isOpen().
void set_app_directory(const QDir& dir) {
    const QString path = dir.absolutePath();
    useAppFolder(platform::Folder::open(path, nullptr), path);
}

void set_app_data_directory(const QDir& dir) {
    const QString path = dir.absolutePath();
    useDataFolder(platform::Folder::open(path, nullptr), path);
}

} // namespace paths
