#pragma once

#include <QString>

// Interface texts by key. Until the string tables come, a key is its own text,
// with "<app_name>" standing for the application's name.
class LocalString {
public:
    static QString forKey(const QString& key);
};
