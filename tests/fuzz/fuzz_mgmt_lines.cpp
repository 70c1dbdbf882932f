// The pieces of the backend's management-interface reading: state lines,
// statistics blocks and the credential lines it answers with. The credential
// lines read back the way openvpn reads a command line give exactly the
// values that were sent.
#include "FuzzSupport.h"
#include "VpnMgmt.h"

#include <QStringList>

namespace {

// openvpn's reading of a command line: blanks separate words, double quotes
// group, a backslash takes the next character as it is.
QStringList commandWords(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            word += line.at(++i);
            inWord = true;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord) {
                words.append(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    FUZZ_CHECK(!quoted);
    if (inWord) {
        words.append(word);
    }
    return words;
}

// The credentials come from the activation's XML text, which holds no NUL.
bool hasNul(const QString& text) {
    return text.contains(QChar(0));
}

void checkCredentials(const QString& username, const QString& password) {
    const QByteArray lines = VpnMgmt::credentialLines(username, password);
    const bool breaks =
        username.contains(QLatin1Char('\n')) || username.contains(QLatin1Char('\r')) ||
        password.contains(QLatin1Char('\n')) || password.contains(QLatin1Char('\r'));
    if (breaks) {
        FUZZ_CHECK(lines.isEmpty());
        return;
    }
    FUZZ_CHECK(lines.endsWith('\n') && lines.count('\n') == 2);
    if (hasNul(username) || hasNul(password)) {
        return;
    }
    // Sent as UTF-8, read back as the server reads it.
    const QList<QByteArray> both = lines.split('\n');
    FUZZ_CHECK(commandWords(QString::fromUtf8(both.at(0))) ==
               (QStringList{QStringLiteral("username"), QStringLiteral("Auth"), username}));
    FUZZ_CHECK(commandWords(QString::fromUtf8(both.at(1))) ==
               (QStringList{QStringLiteral("password"), QStringLiteral("Auth"), password}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const QString text = QString::fromUtf8(input);

    for (const QString& line : text.split(QLatin1Char('\n'))) {
        VpnState verdict = VpnState::Connecting;
        const auto reading = VpnMgmt::readStateLine(line.trimmed(), &verdict);
        if (reading == VpnMgmt::StateReading::Verdict) {
            FUZZ_CHECK(int(verdict) >= int(VpnState::Connecting) &&
                       int(verdict) <= int(VpnState::ConnectedWithErrors));
        }
    }
    VpnMgmt::readStatistics(text);

    const QList<QByteArray> parts = fuzz::pieces(input);
    if (parts.size() >= 2) {
        checkCredentials(QString::fromUtf8(parts.at(0)), QString::fromUtf8(parts.at(1)));
    }
    return 0;
}
