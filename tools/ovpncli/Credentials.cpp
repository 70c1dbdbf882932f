/*
 * Takes the first two lines of a text as user name and password and builds the management commands
 * that carry them. parse refuses control characters, while quoted escapes only backslash and
 * double quote. A command therefore stays on one line only if its values went through parse first.
 */
#include "Credentials.h"

#include "Text.h"

namespace {

bool hasControlCharacter(const std::string& value) {
    for (const char c : value) {
        // Without the cast, bytes from 0x80 up (UTF-8 letters) would be negative where char is
        // signed and count as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return true;
    }
    return false;
}

// Line number index of data, without its line end (LF or CR LF).
std::string lineAt(const std::string& data, size_t index) {
    const std::vector<std::string> lines = Text::split(data, '\n');
    std::string line = index < lines.size() ? lines[index] : std::string();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

bool Credentials::parse(const std::string& data, Credentials* credentials, std::string* error) {
    // Empty values go to the server as they are, which refuses them.
    const std::string username = lineAt(data, 0);
    const std::string password = lineAt(data, 1);
    if (hasControlCharacter(username) || hasControlCharacter(password)) {
        *error = "the user name or password holds a control character";
        return false;
    }
    credentials->username = username;
    credentials->password = password;
    return true;
}

std::string Credentials::quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string Credentials::usernameCommand() const {
    return "username \"Auth\" " + quoted(username);
}

std::string Credentials::passwordCommand() const {
    return "password \"Auth\" " + quoted(password);
}
