#include "DnsBackup.h"

#include <QList>
#include <QMap>

namespace {
const QByteArray kHeader = "ovpncli-dns-backup 1";
}

QByteArray DnsBackup::serialize() const {
    QByteArray out = kHeader + '\n';
    out += "owner " + QByteArray::number(owner) + '\n';
    if (method == Method::Resolved) {
        out += "method resolved\n";
        out += "device " + device + '\n';
        return out;
    }
    out += "method file\n";
    out += QByteArray("kind ") +
           (kind == Kind::RegularFile    ? "file"
            : kind == Kind::SymbolicLink ? "link"
                                         : "absent") +
           '\n';
    out += "mode " + QByteArray::number(mode, 8) + '\n';
    out += "uid " + QByteArray::number(uid) + '\n';
    out += "gid " + QByteArray::number(gid) + '\n';
    out += "previous " + previous.toBase64() + '\n';
    out += "written " + written.toBase64() + '\n';
    return out;
}

bool DnsBackup::parse(const QByteArray& text, DnsBackup* backup) {
    const QList<QByteArray> lines = text.split('\n');
    if (lines.value(0) != kHeader)
        return false;
    QMap<QByteArray, QByteArray> fields;
    for (const QByteArray& line : lines.mid(1)) {
        const int blank = line.indexOf(' ');
        if (blank > 0)
            fields.insert(line.left(blank), line.mid(blank + 1));
    }
    DnsBackup result;
    bool ok = false;
    result.owner = fields.value("owner").toLongLong(&ok);
    if (!ok || result.owner <= 0)
        return false;
    const QByteArray method = fields.value("method");
    if (method == "resolved") {
        result.method = Method::Resolved;
        result.device = fields.value("device");
        if (result.device.isEmpty())
            return false;
        *backup = result;
        return true;
    }
    if (method != "file")
        return false;
    const QByteArray kind = fields.value("kind");
    if (kind == "file")
        result.kind = Kind::RegularFile;
    else if (kind == "link")
        result.kind = Kind::SymbolicLink;
    else if (kind == "absent")
        result.kind = Kind::Absent;
    else
        return false;
    bool modeOk = false, uidOk = false, gidOk = false;
    result.mode = fields.value("mode").toUInt(&modeOk, 8);
    result.uid = fields.value("uid").toUInt(&uidOk);
    result.gid = fields.value("gid").toUInt(&gidOk);
    if (!modeOk || !uidOk || !gidOk || result.mode > 07777 || !fields.contains("previous") ||
        !fields.contains("written"))
        return false;
    const auto decode = [](const QByteArray& value, QByteArray* out) {
        const auto decoded =
            QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
        *out = decoded.decoded;
        return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok;
    };
    if (!decode(fields.value("previous"), &result.previous) ||
        !decode(fields.value("written"), &result.written))
        return false;
    *backup = result;
    return true;
}
