#pragma once

#include <QDir>
#include <QString>

// The service's file paths, derived from the application and data
// directories that the control client names in its handshake.
namespace paths {

extern QDir DATA_DIR;
extern QDir APP_DIR;
extern QString OPENVPN_FILE;
extern QString OPENVPN_CERT_FILE;
extern QString KERNEL_MODULE_DIR;
extern QString OPENVPN_DOWNSCRIPT_FILE;
extern QString OPENVPN_UPSCRIPT_FILE;
extern QString OPENVPN_PID_FILE;
extern QString OPENVPN_LAST_PID_FILE;
extern QString OPENVPN_LOG_FILE;
// The password of openvpn's management port, fresh for every start.
extern QString OPENVPN_MANAGEMENT_PASSWORD_FILE;

void set_app_directory(const QDir& dir);
void set_app_data_directory(const QDir& dir);

} // namespace paths
