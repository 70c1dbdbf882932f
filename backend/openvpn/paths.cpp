#include "paths.h"

namespace paths {

QDir DATA_DIR{QString()};
QDir APP_DIR{QString()};
QString OPENVPN_FILE;
QString OPENVPN_CERT_FILE;
QString KERNEL_MODULE_DIR;
QString OPENVPN_DOWNSCRIPT_FILE;
QString OPENVPN_UPSCRIPT_FILE;
QString OPENVPN_PID_FILE;
QString OPENVPN_LAST_PID_FILE;
QString OPENVPN_LOG_FILE;
QString OPENVPN_MANAGEMENT_PASSWORD_FILE;

void set_app_directory(const QDir& dir) {
    APP_DIR = dir;
    OPENVPN_CERT_FILE = dir.filePath(QStringLiteral("cachain.pem"));
    OPENVPN_FILE = dir.filePath(QStringLiteral("openvpn"));
    OPENVPN_UPSCRIPT_FILE = dir.filePath(QStringLiteral("vpn-up-mac.sh"));
    OPENVPN_DOWNSCRIPT_FILE = dir.filePath(QStringLiteral("vpn-down-mac.sh"));
    KERNEL_MODULE_DIR = dir.filePath(QStringLiteral("tun.kext"));
}

void set_app_data_directory(const QDir& dir) {
    DATA_DIR = dir;
    OPENVPN_PID_FILE = dir.filePath(QStringLiteral("openvpn.pid"));
    OPENVPN_LAST_PID_FILE = dir.filePath(QStringLiteral("openvpn.last_pid"));
    OPENVPN_LOG_FILE = dir.filePath(QStringLiteral("openvpn.log"));
    OPENVPN_MANAGEMENT_PASSWORD_FILE = dir.filePath(QStringLiteral("openvpn.management"));
}

} // namespace paths
