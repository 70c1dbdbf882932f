/*
 * Turns a record of a DNS change into lines of "key value" text and back. serialize writes a
 * header, the owner and then either the device or the state of the file, with both contents in
 * base64 so that line ends in them cannot break the line format. parse gathers the lines into a
 * map, checks each field it needs and fills the caller's record only when all of them pass. The
 * two must change together, since a key or number base altered in one is refused or misread by the
 * other.
 */
#include "DnsBackup.h"

#include "DnsSettings.h"
#include "Text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

const char* const kHeader = "ovpncli-dns-backup 2";
// Written before the owner's start time was kept.
const char* const kHeaderWithoutStart = "ovpncli-dns-backup 1";
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool number(const std::string& text, int base, unsigned long long max, unsigned long long* value) {
    const char* digits = base == 8 ? "01234567" : "0123456789";
    // strtoull alone would take leading blanks and a sign, so only plain digits get through to it.
    // 20 digits are enough for the largest 64-bit value, 18446744073709551615.
    if (text.empty() || text.size() > 20 || text.find_first_not_of(digits) != std::string::npos)
        return false;
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // error would otherwise look like a new one.
    errno = 0;
    *value = std::strtoull(text.c_str(), nullptr, base);
    return errno == 0 && *value <= max;
}

} // namespace

std::string DnsBackup::toBase64(const std::string& data) {
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for data shorter than two bytes.
    // Empty data gives an empty string.
    for (; i + 2 < data.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16 |
                           static_cast<unsigned char>(data[i + 1]) << 8 |
                           static_cast<unsigned char>(data[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == data.size()) {
        // One byte left: "M" is 0x4d, so v is 0x4d0000, its top six bits are 19 (T), the next six
        // 16 (Q), and the result is "TQ==".
        const unsigned v = static_cast<unsigned char>(data[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        const unsigned v = static_cast<unsigned char>(data[i]) << 16 |
                           static_cast<unsigned char>(data[i + 1]) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool DnsBackup::fromBase64(const std::string& text, std::string* data) {
    if (text.size() % 4 != 0)
        return false;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned v = 0;
        int padding = 0;
        for (size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            const char* at = c ? std::char_traits<char>::find(kAlphabet, 64, c) : nullptr;
            // Padding may stand only in the last group, as its fourth character or as its third
            // and fourth together; "TQ==" passes, "T===" and "TQ=A" do not. Shifting v for it as
            // well keeps the bytes at the same places as in a full group.
            if (c == '=' && i + 4 == text.size() && j >= 2 && (j == 3 || text[i + 3] == '=')) {
                ++padding;
                v <<= 6;
            } else if (at && padding == 0) {
                v = (v << 6) | static_cast<unsigned>(at - kAlphabet);
            } else {
                return false;
            }
        }
        // "TQ==" gives v = 0x4d0000 and two paddings, so only the first byte, "M", is kept.
        out += static_cast<char>(v >> 16);
        if (padding < 2)
            out += static_cast<char>((v >> 8) & 0xff);
        if (padding < 1)
            out += static_cast<char>(v & 0xff);
    }
    *data = out;
    return true;
}

std::string DnsBackup::serialize() const {
    std::string out = std::string(kHeader) + '\n';
    out += "owner " + std::to_string(owner.pid) + '\n';
    out += "start " + std::to_string(owner.start) + '\n';
    if (method == Method::Resolved) {
        out += "method resolved\n";
        out += "device " + device + '\n';
        return out;
    }
    out += "method file\n";
    out += std::string("kind ") +
           (kind == Kind::RegularFile    ? "file"
            : kind == Kind::SymbolicLink ? "link"
                                         : "absent") +
           '\n';
    // Octal, as parse reads it: 0644 is written as "644". An unsigned of 32 bits needs at most 11
    // octal digits, which fit with the final NUL.
    char octal[16];
    std::snprintf(octal, sizeof octal, "%o", mode);
    out += std::string("mode ") + octal + '\n';
    out += "uid " + std::to_string(uid) + '\n';
    out += "gid " + std::to_string(gid) + '\n';
    out += "previous " + toBase64(previous) + '\n';
    out += "written " + toBase64(written) + '\n';
    return out;
}

bool DnsBackup::parse(const std::string& text, DnsBackup* backup) {
    std::map<std::string, std::string> fields;
    const std::vector<std::string> lines = Text::split(text, '\n');
    // front() relies on split returning at least one part, even for an empty text.
    const std::string header = lines.front();
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t blank = lines[i].find(' ');
        // Only the first blank separates, so a value may be empty or hold blanks. Lines without a
        // key are skipped, and of two lines with the same key the later one counts.
        if (blank != std::string::npos && blank > 0)
            fields[lines[i].substr(0, blank)] = lines[i].substr(blank + 1);
    }
    const bool withStart = header == kHeader;
    if (!withStart && header != kHeaderWithoutStart)
        return false;
    DnsBackup result;
    unsigned long long value = 0;
    // A missing key reads as an empty string from the map, which number refuses. The upper limit
    // is the largest value a 32-bit signed pid holds.
    if (!number(fields["owner"], 10, 0x7fffffff, &value) || value == 0)
        return false;
    result.owner.pid = static_cast<pid_t>(value);
    if (withStart && !number(fields["start"], 10, ~0ULL, &result.owner.start))
        return false;
    const std::string method = fields["method"];
    if (method == "resolved") {
        result.method = Method::Resolved;
        result.device = fields["device"];
        if (!DnsSettings::isDeviceName(result.device))
            return false;
        *backup = result;
        return true;
    }
    if (method != "file")
        return false;
    const std::string kind = fields["kind"];
    if (kind == "file")
        result.kind = Kind::RegularFile;
    else if (kind == "link")
        result.kind = Kind::SymbolicLink;
    else if (kind == "absent")
        result.kind = Kind::Absent;
    else
        return false;
    unsigned long long mode = 0, uid = 0, gid = 0;
    // 0xffffffff is left out for uid and gid because chown takes that value, (uid_t)-1, as "do not
    // change". The contents are looked up with count, since an empty one is valid and must be told
    // apart from a missing line.
    if (!number(fields["mode"], 8, 07777, &mode) || !number(fields["uid"], 10, 0xfffffffe, &uid) ||
        !number(fields["gid"], 10, 0xfffffffe, &gid) || !fields.count("previous") ||
        !fields.count("written"))
        return false;
    result.mode = static_cast<unsigned>(mode);
    result.uid = static_cast<unsigned>(uid);
    result.gid = static_cast<unsigned>(gid);
    if (!fromBase64(fields["previous"], &result.previous) ||
        !fromBase64(fields["written"], &result.written))
        return false;
    *backup = result;
    return true;
}
