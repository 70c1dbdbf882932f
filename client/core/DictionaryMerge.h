#pragma once

#include <QVariantMap>

// Deep merge of dictionaries.
class DictionaryMerge {
public:
    // A copy of base in which every entry of extension is set; where both hold a
    // dictionary under one key, the two are merged by the same rule. Arrays and
    // all other values are replaced whole.
    static QVariantMap dictionaryByExtending(const QVariantMap& base, const QVariantMap& extension);
};
