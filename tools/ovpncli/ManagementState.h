#pragma once

#include "Credentials.h"
#include "DnsSettings.h"

#include <optional>
#include <string>
#include <vector>

// Turns what openvpn says on its management interface, and how its process
// ends, into the texts ovpncli prints. No sockets or processes here.
//
// - "CONNECTED" each time the tunnel comes up, "DISCONNECTED" each time it
//   goes down (a restart or an exit of openvpn's own);
// - "AUTH_FAILED" when the server refuses the credentials, "connect error"
//   when the first connection does not come about: either is the last text;
// - "Exiting due to signal" after a requested stop, once openvpn has ended.
//
// It answers openvpn's request for the credentials, and says when the VPN's
// DNS settings (from openvpn's up event) go in: as the tunnel comes up,
// before "CONNECTED". They stay while openvpn restarts the connection (its
// routes into the tunnel may stay too) and go out only once openvpn has
// ended. A line that holds NUL or another control character is dropped
// whole: no value of it is used.
class ManagementState {
public:
    struct Reaction {
        std::vector<const char*> texts;      // state texts to print, in order
        std::vector<std::string> commands;   // management commands (may hold the password)
        std::string diagnostic;              // a line for standard error, may be empty
        bool endOpenVpn = false;             // openvpn has to be ended now
        bool restoreDns = false;             // before the texts: the old DNS settings back
        std::optional<DnsSettings> applyDns; // before the texts: the VPN's DNS settings
    };

    void setCredentials(const Credentials& credentials) {
        m_credentials = credentials;
        m_asksForCredentials = true;
    }
    // openvpn holds until released only when it will not ask for credentials:
    // the question is its first stop otherwise, and comes after "state on".
    bool holdsAtStart() const { return !m_asksForCredentials; }
    // openvpn has connected to the management socket.
    Reaction connected();

    Reaction handleLine(const std::string& line);
    Reaction stopRequested();
    Reaction openVpnEnded();
    // The VPN's DNS settings could not be applied: the run ends (fail
    // closed), without "CONNECTED" and without any later state text.
    Reaction dnsFailed();

    bool stopping() const { return m_stopping; }
    // How ovpncli exits once openvpn has ended: 0 after a requested stop,
    // 1 otherwise.
    int exitCode() const { return m_exitCode; }

    static bool holdsControlCharacter(const std::string& line);

private:
    Reaction handleState(const std::string& name, const std::string& reason);
    Reaction handlePassword(const std::string& line);
    void handleUpDown(const std::string& event);
    void authFailed(Reaction* reaction);
    bool silent() const { return m_final || m_stopping; }

    enum class UpDown { None, Up, Down };

    Credentials m_credentials;
    bool m_asksForCredentials = false;
    UpDown m_upDown = UpDown::None; // which event's environment is arriving
    DnsSettings::Environment m_environment;
    DnsSettings m_dns;        // from the last up event
    DnsSettings m_appliedDns; // what went in last
    bool m_dnsOn = false;     // the VPN's DNS settings are in place

    bool m_connected = false;
    bool m_everConnected = false;
    bool m_final = false;    // AUTH_FAILED or "connect error" printed, or DNS failed
    bool m_stopping = false; // a stop was requested
    int m_exitCode = 1;
};
