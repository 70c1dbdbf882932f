#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Turns what openvpn says on its management interface, and how its process
// ends, into the texts ovpncli prints. No sockets or processes here.
//
// - "CONNECTED" each time the tunnel comes up, "DISCONNECTED" each time it
//   goes down (a restart or an exit of openvpn's own);
// - "AUTH_FAILED" when the server refuses the credentials, "connect error"
//   when the first connection does not come about: either is the last text;
// - "Exiting due to signal" after a requested stop, once openvpn has ended.
class ManagementState {
public:
    struct Reaction {
        QList<const char*> texts;   // state texts to print, in order
        QList<QByteArray> commands; // management commands to send
        QString diagnostic;         // a line for standard error, may be empty
        bool endOpenVpn = false;    // openvpn has to be ended now
    };

    Reaction handleLine(const QByteArray& line);
    Reaction stopRequested();
    Reaction openVpnEnded();

    bool stopping() const { return m_stopping; }
    // How ovpncli exits once openvpn has ended: 0 after a requested stop,
    // 1 otherwise.
    int exitCode() const { return m_exitCode; }

private:
    Reaction handleState(const QByteArray& name, const QByteArray& reason);
    void authFailed(Reaction* reaction);
    bool silent() const { return m_final || m_stopping; }

    bool m_connected = false;
    bool m_everConnected = false;
    bool m_final = false;    // AUTH_FAILED or "connect error" printed
    bool m_stopping = false; // a stop was requested
    int m_exitCode = 1;
};
