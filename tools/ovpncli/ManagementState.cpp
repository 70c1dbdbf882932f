/*
 * Decides what each openvpn event means for the run and returns it as a Reaction, carrying out
 * nothing itself. Management lines enter through handleLine, which hands states, password requests
 * and up/down events to their own handlers; stop requests, DNS failure and the end of the process
 * have their own entries. An up event's environment has to be complete before CONNECTED arrives,
 * because handleState applies the settings gathered by then. Once m_final or m_stopping is set,
 * state changes print nothing more, and openVpnEnded closes the run.
 */
#include "ManagementState.h"

#include "ConsoleOutput.h"
#include "Text.h"

namespace {

constexpr size_t kMaxEnvironment = 1000;

bool startsWith(const std::string& text, const char* prefix) {
    return Text::startsWith(text, prefix);
}

} // namespace

bool ManagementState::holdsControlCharacter(const std::string& line) {
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast keeps UTF-8 text acceptable. A tab (0x09) does count as one.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

ManagementState::Reaction ManagementState::handleLine(const std::string& rawLine) {
    std::string line = rawLine;
    // Line ends go first, or the control character test below would drop each line that still has
    // its newline.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    Reaction reaction;
    if (holdsControlCharacter(line)) {
        reaction.diagnostic = "openvpn management: a line with a control character was dropped";
    } else if (startsWith(line, ">HOLD:")) {
        // Hold only until the state notifications are on; later restarts
        // keep openvpn's own pacing.
        reaction.commands = {"state on", "hold off", "hold release"};
    } else if (startsWith(line, ">STATE:")) {
        // ">STATE:1,EXITING,auth-failure" splits into "1", "EXITING" and "auth-failure": the name
        // is field 1, the reason field 2, empty if absent.
        const std::vector<std::string> fields = Text::split(line.substr(7), ',');
        if (fields.size() >= 2)
            reaction = handleState(fields[1], fields.size() > 2 ? fields[2] : std::string());
    } else if (startsWith(line, ">PASSWORD:")) {
        reaction = handlePassword(line);
    } else if (startsWith(line, ">UPDOWN:")) {
        handleUpDown(line.substr(8));
    } else if (startsWith(line, ">FATAL:")) {
        reaction.diagnostic = "openvpn: " + line.substr(7);
    } else if (startsWith(line, "ERROR:")) {
        reaction.diagnostic = "openvpn management: " + line;
    }
    return reaction;
}

ManagementState::Reaction ManagementState::connected() {
    Reaction reaction;
    // With a hold, "state on" is sent in answer to the >HOLD: line instead.
    if (!holdsAtStart())
        reaction.commands = {"state on"};
    return reaction;
}

ManagementState::Reaction ManagementState::handlePassword(const std::string& line) {
    Reaction reaction;
    if (startsWith(line, ">PASSWORD:Verification Failed: 'Auth'")) {
        authFailed(&reaction);
    } else if (startsWith(line, ">PASSWORD:Need 'Auth' username/password")) {
        reaction.commands = {m_credentials.usernameCommand(), m_credentials.passwordCommand()};
    } else if (startsWith(line, ">PASSWORD:Need ") && !silent()) {
        // A private key passphrase or a challenge: nobody can answer it here,
        // and openvpn would wait for ever.
        reaction.diagnostic = "openvpn asks for a password ovpncli cannot give";
        m_final = true;
        reaction.texts.push_back(ConsoleOutput::kConnectError);
        reaction.endOpenVpn = true;
    }
    return reaction;
}

void ManagementState::handleUpDown(const std::string& event) {
    if (event == "UP") {
        m_upDown = UpDown::Up;
        m_environment.clear();
    } else if (event == "DOWN") {
        m_upDown = UpDown::Down;
    } else if (event == "ENV,END") {
        if (m_upDown == UpDown::Up)
            m_dns = DnsSettings::fromEnvironment(m_environment);
        m_environment.clear();
        m_upDown = UpDown::None;
    } else if (startsWith(event, "ENV,") && m_upDown == UpDown::Up) {
        const std::string pair = event.substr(4);
        // Splits at the first equals sign: "ENV,a=b=c" gives the name "a" and the value "b=c". A
        // pair without a name is skipped.
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && equals > 0 && m_environment.size() < kMaxEnvironment)
            m_environment.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    }
}

ManagementState::Reaction ManagementState::handleState(const std::string& name,
                                                       const std::string& reason) {
    Reaction reaction;
    if (name == "CONNECTED") {
        if (!silent() && !m_connected) {
            m_connected = m_everConnected = true;
            // After a restart, settings equal to those already in place are not applied a second
            // time.
            if (!m_dns.isEmpty() && (!m_dnsOn || m_dns != m_appliedDns)) {
                reaction.applyDns = m_dns;
                m_appliedDns = m_dns;
                m_dnsOn = true;
            }
            reaction.texts.push_back(ConsoleOutput::kConnected);
        }
    } else if (name == "EXITING" && reason == "auth-failure") {
        authFailed(&reaction);
    } else if (name == "RECONNECTING" || name == "EXITING") {
        if (silent())
            return reaction;
        if (m_connected) {
            // The DNS settings stay: while openvpn restarts, names still go
            // to the VPN's servers or nowhere.
            m_connected = false;
            reaction.texts.push_back(ConsoleOutput::kDisconnected);
        } else if (!m_everConnected) {
            // The first connection failed; openvpn would go on trying while
            // the engine already shows the connection as failed.
            m_final = true;
            reaction.texts.push_back(ConsoleOutput::kConnectError);
            reaction.endOpenVpn = true;
        }
    }
    return reaction;
}

void ManagementState::authFailed(Reaction* reaction) {
    // A refusal can show up both as a password line and as an exit reason; the first sets m_final,
    // so the second adds nothing.
    if (silent())
        return;
    m_final = true;
    m_connected = false;
    reaction->texts.push_back(ConsoleOutput::kAuthFailed);
    reaction->endOpenVpn = true;
}

ManagementState::Reaction ManagementState::stopRequested() {
    Reaction reaction;
    // Only the first request asks for openvpn's end; repeated ones return an empty reaction.
    if (!m_stopping) {
        m_stopping = true;
        reaction.endOpenVpn = true;
    }
    return reaction;
}

ManagementState::Reaction ManagementState::dnsFailed() {
    Reaction reaction;
    // Takes back the connected state handleState has just set. m_dnsOn stays set, so openVpnEnded
    // still asks for the old settings.
    m_final = true;
    m_connected = false;
    reaction.endOpenVpn = true;
    return reaction;
}

ManagementState::Reaction ManagementState::openVpnEnded() {
    Reaction reaction;
    // Stands before the m_final return because a run that failed for good may still have the VPN's
    // DNS settings in place.
    if (m_dnsOn) {
        m_dnsOn = false;
        reaction.restoreDns = true;
    }
    if (m_final)
        return reaction;
    // A stop that comes after a final failure never gets here, so the exit code stays 1. If the
    // tunnel was up before but is down now, no branch applies: its disconnect has been printed
    // already.
    if (m_stopping) {
        reaction.texts.push_back(ConsoleOutput::kExitingDueToSignal);
        m_exitCode = 0;
    } else if (m_connected) {
        reaction.texts.push_back(ConsoleOutput::kDisconnected);
    } else if (!m_everConnected) {
        reaction.texts.push_back(ConsoleOutput::kConnectError);
    }
    m_connected = false;
    m_final = true;
    return reaction;
}
