#pragma once

#include <string>

// The user name and password of the caller's credentials file (first line,
// second line), held in memory only and handed to openvpn over the
// management interface when it asks.
class Credentials {
public:
    // False (with the reason, never the content, in *error) for values that
    // cannot go on a management line (NUL or another control character).
    static bool parse(const std::string& data, Credentials* credentials, std::string* error);

    // The two management commands that answer ">PASSWORD:Need 'Auth'".
    std::string usernameCommand() const;
    std::string passwordCommand() const;

    // A value as the management interface reads it: in double quotes, with
    // backslash and double quote escaped.
    static std::string quoted(const std::string& value);

    std::string username;
    std::string password;
};
