#pragma once

#include <string>
#include <vector>

// The few text operations the parsers of ovpncli share, on bytes.
class Text {
public:
    // Without blanks (space, tab, CR, LF, VT, FF) at either end.
    static std::string trimmed(const std::string& text);
    // The pieces between separators, empty ones included ("a\n" gives "a", "").
    static std::vector<std::string> split(const std::string& text, char separator);
    static bool startsWith(const std::string& text, const std::string& prefix) {
        return text.compare(0, prefix.size(), prefix) == 0;
    }
    static bool isBlank(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
};
