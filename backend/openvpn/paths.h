#pragma once

#include "Folder.h"

#include <QDir>
#include <QString>

// The service's files. Its program folder and its data folder are each opened
// once; every file of the service in them is reached through those folders'
// descriptors by name. The path texts only name the files to openvpn, which
// takes paths, and in messages.
namespace paths {

inline constexpr char kOpenVpnName[] = "openvpn";
inline constexpr char kCertName[] = "cachain.pem";
inline constexpr char kUpScriptName[] = "vpn-up-mac.sh";
inline constexpr char kDownScriptName[] = "vpn-down-mac.sh";
inline constexpr char kKernelModuleName[] = "tun.kext";
inline constexpr char kPidName[] = "openvpn.pid";
inline constexpr char kLastPidName[] = "openvpn.last_pid";
inline constexpr char kLogName[] = "openvpn.log";
inline constexpr char kManagementPasswordName[] = "openvpn.management";

extern QDir DATA_DIR;
extern QDir APP_DIR;
extern QString OPENVPN_CERT_FILE;
extern QString KERNEL_MODULE_DIR;
extern QString OPENVPN_DOWNSCRIPT_FILE;
extern QString OPENVPN_UPSCRIPT_FILE;
extern QString OPENVPN_PID_FILE;
extern QString OPENVPN_LAST_PID_FILE;
extern QString OPENVPN_LOG_FILE;
// The password of openvpn's management port, fresh for every start.
extern QString OPENVPN_MANAGEMENT_PASSWORD_FILE;

// The folders themselves; not open before one is set.
platform::Folder& appFolder();
platform::Folder& dataFolder();

// The service's own folders: the folder of its executable and its fixed data
// folder, emptied of what an earlier start left. False, with error, when one
// could not be had (no openvpn starts then).
bool use_service_folders(QString* error);

// Other folders, opened here; the service itself never names one.
void set_app_directory(const QDir& dir);
void set_app_data_directory(const QDir& dir);

} // namespace paths
