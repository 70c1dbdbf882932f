#include "ManagementState.h"

#include "ConsoleOutput.h"

ManagementState::Reaction ManagementState::handleLine(const QByteArray& rawLine) {
    QByteArray line = rawLine;
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    Reaction reaction;
    if (line.startsWith(">HOLD:")) {
        // Hold only until the state notifications are on; later restarts
        // keep openvpn's own pacing.
        reaction.commands = {"state on", "hold off", "hold release"};
    } else if (line.startsWith(">STATE:")) {
        const QList<QByteArray> fields = line.mid(7).split(',');
        if (fields.size() >= 2)
            reaction = handleState(fields[1], fields.value(2));
    } else if (line.startsWith(">PASSWORD:")) {
        reaction = handlePassword(line);
    } else if (line.startsWith(">UPDOWN:")) {
        handleUpDown(line.mid(8), &reaction);
    } else if (line.startsWith(">FATAL:")) {
        reaction.diagnostic = QStringLiteral("openvpn: %1").arg(QString::fromUtf8(line.mid(7)));
    } else if (line.startsWith("ERROR:")) {
        reaction.diagnostic = QStringLiteral("openvpn management: %1").arg(QString::fromUtf8(line));
    }
    return reaction;
}

ManagementState::Reaction ManagementState::connected() {
    Reaction reaction;
    if (!holdsAtStart())
        reaction.commands = {"state on"};
    return reaction;
}

ManagementState::Reaction ManagementState::handlePassword(const QByteArray& line) {
    Reaction reaction;
    if (line.startsWith(">PASSWORD:Verification Failed: 'Auth'")) {
        authFailed(&reaction);
    } else if (line.startsWith(">PASSWORD:Need 'Auth' username/password")) {
        reaction.commands = {m_credentials.usernameCommand(), m_credentials.passwordCommand()};
    } else if (line.startsWith(">PASSWORD:Need ") && !silent()) {
        // A private key passphrase or a challenge: nobody can answer it here,
        // and openvpn would wait for ever.
        reaction.diagnostic = QStringLiteral("openvpn asks for a password ovpncli cannot give");
        m_final = true;
        reaction.texts.append(ConsoleOutput::kConnectError);
        reaction.endOpenVpn = true;
    }
    return reaction;
}

void ManagementState::handleUpDown(const QByteArray& event, Reaction* reaction) {
    if (event == "UP") {
        m_upDown = UpDown::Up;
        m_environment.clear();
    } else if (event == "DOWN") {
        m_upDown = UpDown::Down;
        tunnelDown(reaction);
    } else if (event == "ENV,END") {
        if (m_upDown == UpDown::Up)
            m_dns = DnsSettings::fromEnvironment(m_environment);
        m_environment.clear();
        m_upDown = UpDown::None;
    } else if (event.startsWith("ENV,") && m_upDown == UpDown::Up) {
        const QByteArray pair = event.mid(4);
        const int equals = pair.indexOf('=');
        if (equals > 0 && m_environment.size() < 1000)
            m_environment.append({pair.left(equals), pair.mid(equals + 1)});
    }
}

void ManagementState::tunnelDown(Reaction* reaction) {
    if (m_dnsOn) {
        m_dnsOn = false;
        reaction->restoreDns = true;
    }
}

ManagementState::Reaction ManagementState::handleState(const QByteArray& name,
                                                       const QByteArray& reason) {
    Reaction reaction;
    if (name == "CONNECTED") {
        if (!silent() && !m_connected) {
            m_connected = m_everConnected = true;
            if (!m_dns.isEmpty()) {
                reaction.applyDns = m_dns;
                m_dnsOn = true;
            }
            reaction.texts.append(ConsoleOutput::kConnected);
        }
    } else if (name == "EXITING" && reason == "auth-failure") {
        authFailed(&reaction);
    } else if (name == "RECONNECTING" || name == "EXITING") {
        if (silent())
            return reaction;
        if (m_connected) {
            m_connected = false;
            tunnelDown(&reaction);
            reaction.texts.append(ConsoleOutput::kDisconnected);
        } else if (!m_everConnected) {
            // The first connection failed; openvpn would go on trying while
            // the engine already shows the connection as failed.
            m_final = true;
            reaction.texts.append(ConsoleOutput::kConnectError);
            reaction.endOpenVpn = true;
        }
    }
    return reaction;
}

void ManagementState::authFailed(Reaction* reaction) {
    if (silent())
        return;
    m_final = true;
    m_connected = false;
    tunnelDown(reaction);
    reaction->texts.append(ConsoleOutput::kAuthFailed);
    reaction->endOpenVpn = true;
}

ManagementState::Reaction ManagementState::stopRequested() {
    Reaction reaction;
    if (!m_stopping) {
        m_stopping = true;
        reaction.endOpenVpn = true;
    }
    return reaction;
}

ManagementState::Reaction ManagementState::openVpnEnded() {
    Reaction reaction;
    tunnelDown(&reaction);
    if (m_final)
        return reaction;
    if (m_stopping) {
        reaction.texts.append(ConsoleOutput::kExitingDueToSignal);
        m_exitCode = 0;
    } else if (m_connected) {
        reaction.texts.append(ConsoleOutput::kDisconnected);
    } else if (!m_everConnected) {
        reaction.texts.append(ConsoleOutput::kConnectError);
    }
    m_connected = false;
    m_final = true;
    return reaction;
}
