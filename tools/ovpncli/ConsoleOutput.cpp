#include "ConsoleOutput.h"

#include "FileDescriptor.h"

#include <cctype>
#include <unistd.h>

namespace {

// DISCONNECTED contains CONNECTED, so one word covers both.
const char* const kMasked[] = {"connected", "auth_failed", "connect error", "exiting due to signal",
                               "killall"};

bool startsWithAnyCase(const std::string& text, size_t at, const char* word) {
    for (size_t i = 0; word[i]; ++i) {
        if (at + i >= text.size() ||
            std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    }
    return true;
}

// The length of the UTF-8 sequence at text[at], 0 when there is none.
size_t utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    unsigned int minimum = 0, code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, minimum = 0x80, code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, minimum = 0x800, code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, minimum = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    // C1 control characters count as control characters.
    if (code >= 0x80 && code <= 0x9f)
        return 0;
    return length;
}

} // namespace

void ConsoleOutput::printText(const char* text) {
    // A reader that is gone leaves nothing sensible to do.
    FileDescriptor::writeAll(STDOUT_FILENO, std::string(text) + '\n');
}

void ConsoleOutput::printError(const std::string& message) {
    FileDescriptor::writeAll(STDERR_FILENO,
                             "ovpncli: " + maskStateTexts(cleanLine(message)) + '\n');
}

std::string ConsoleOutput::cleanLine(const std::string& message) {
    std::string clean;
    clean.reserve(message.size());
    for (size_t i = 0; i < message.size();) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c < 0x80) {
            clean += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
            ++i;
        } else if (const size_t length = utf8Length(message, i)) {
            clean.append(message, i, length);
            i += length;
        } else if (c == 0xc2 && i + 1 < message.size() &&
                   static_cast<unsigned char>(message[i + 1]) <= 0x9f &&
                   static_cast<unsigned char>(message[i + 1]) >= 0x80) {
            clean += ' '; // a C1 control character
            i += 2;
        } else {
            clean += '?';
            ++i;
        }
    }
    return clean;
}

std::string ConsoleOutput::maskStateTexts(const std::string& message) {
    std::string masked;
    for (size_t i = 0; i < message.size();) {
        bool replaced = false;
        for (const char* word : kMasked) {
            if (startsWithAnyCase(message, i, word)) {
                masked += "[...]";
                i += std::char_traits<char>::length(word);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            masked += message[i++];
    }
    return masked;
}
