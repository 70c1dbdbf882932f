/*
 * Both functions find the bounds by index and copy the bytes out, so the argument stays as it was.
 */
#include "Text.h"

std::string Text::trimmed(const std::string& text) {
    size_t from = 0, to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.substr(from, to - from);
}

std::vector<std::string> Text::split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    for (;;) {
        const size_t end = text.find(separator, from);
        // substr reads a length of npos as "up to the end", which gives the last piece.
        pieces.push_back(text.substr(from, end == std::string::npos ? end : end - from));
        if (end == std::string::npos)
            return pieces;
        from = end + 1;
    }
}
