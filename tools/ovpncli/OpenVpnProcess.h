#pragma once

#include <QProcess>

#include <sys/types.h>

// The openvpn child. It lives in a process group of its own (a Ctrl-C on the
// terminal reaches ovpncli only, which then ends openvpn in order), and the
// kernel sends it SIGTERM when ovpncli dies, however that happens.
class OpenVpnProcess : public QProcess {
    Q_OBJECT
public:
    explicit OpenVpnProcess(QObject* parent = nullptr);

protected:
    void setupChildProcess() override;

private:
    pid_t m_parentPid;
};
