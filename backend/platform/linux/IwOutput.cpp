/*
 * Turns the printed output of iw into a link record, a network count and a security number by
 * going through it line by line. The bssid that parseIwLink returns is in lower case and serves as
 * the key with which iwSecurityOf finds the network's block in a scan dump. No state is kept
 * between calls, and text that does not match yields defaults, zero or -1.
 */
#include "IwOutput.h"

#include <QList>

namespace platform::linuxnet {

namespace {

// "BSS 00:11:22:33:44:55(on wlan0) -- associated" -> "00:11:22:33:44:55".
QString bssOf(const QByteArray& line) {
    QByteArray rest = line.mid(4).trimmed();
    const int end = rest.indexOf('(');
    if (end >= 0) {
        rest = rest.left(end);
    }
    return QString::fromLatin1(rest.split(' ').value(0)).toLower();
}

// The lines of the block of one network, the "BSS" line excluded.
QList<QByteArray> blockOf(const QByteArray& scanOutput, const QString& bssid) {
    QList<QByteArray> block;
    bool inside = false;
    for (const QByteArray& line : scanOutput.split('\n')) {
        if (line.startsWith("BSS ")) {
            // The next BSS line closes the wanted block, so a later block with the same address is
            // not read.
            if (inside) {
                break;
            }
            inside = bssOf(line) == bssid;
            continue;
        }
        if (inside) {
            block.append(line);
        }
    }
    return block;
}

} // namespace

QString decodeIwText(const QByteArray& text) {
    // Bytes are collected before decoding because one UTF-8 character can span several escapes:
    // "\xc3\xa9" becomes two bytes and then a single letter.
    QByteArray bytes;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == '\\' && i + 3 < text.size() && text.at(i + 1) == 'x') {
            bool ok = false;
            const int value = text.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                bytes.append(static_cast<char>(value));
                // Three here and one from the loop step over the four characters of the escape; an
                // incomplete escape is copied as it stands.
                i += 3;
                continue;
            }
        }
        bytes.append(text.at(i));
    }
    return QString::fromUtf8(bytes);
}

IwLink parseIwLink(const QByteArray& output) {
    IwLink link;
    for (const QByteArray& raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("Connected to ")) {
            link.connected = true;
            link.bssid = QString::fromLatin1(line.mid(13).split(' ').value(0)).toLower();
        } else if (line.startsWith("SSID: ") && link.connected) {
            link.ssid = decodeIwText(line.mid(6));
        }
    }
    return link;
}

int countIwScanNetworks(const QByteArray& output) {
    int count = 0;
    for (const QByteArray& line : output.split('\n')) {
        count += line.startsWith("BSS ") ? 1 : 0;
    }
    return count;
}

int iwSecurityOf(const QByteArray& scanOutput, const QString& bssid) {
    if (bssid.isEmpty()) {
        return -1;
    }
    bool privacy = false;
    bool rsn = false;
    bool wpa = false;
    bool enterprise = false;
    // Names the RSN or WPA section being read, so that an authentication line elsewhere in the
    // block does not count.
    QByteArray section;
    const QList<QByteArray> block = blockOf(scanOutput, bssid.toLower());
    const bool found = !block.isEmpty();
    for (const QByteArray& raw : block) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("capability:")) {
            privacy = line.contains(" Privacy");
        } else if (line.startsWith("RSN:")) {
            rsn = true;
            section = "RSN";
        } else if (line.startsWith("WPA:")) {
            wpa = true;
            section = "WPA";
        } else if (!line.startsWith("*")) {
            // Lines starting with "*" belong to the section above them; another kind of line ends
            // it.
            section.clear();
        }
        if (!section.isEmpty() && line.contains("Authentication suites:") &&
            line.contains("IEEE 802.1X")) {
            enterprise = true;
        }
    }
    if (!found) {
        return -1;
    }
    // The pair is tested before the single cases, which would match it too. RSN alone with IEEE
    // 802.1X gives 9, both sections without it give 3.
    if (rsn && wpa) {
        return enterprise ? 8 : 3;
    }
    if (rsn) {
        return enterprise ? 9 : 4;
    }
    if (wpa) {
        return enterprise ? 7 : 2;
    }
    return privacy ? 1 : 0;
}

} // namespace platform::linuxnet
