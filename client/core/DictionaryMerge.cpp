/*
 * Merges nested maps recursively into a new map, leaving both inputs as they were.
 */
#include "DictionaryMerge.h"

namespace {
bool isDictionary(const QVariant& value) {
    return value.userType() == QMetaType::QVariantMap;
}
} // namespace

QVariantMap DictionaryMerge::dictionaryByExtending(const QVariantMap& base,
                                                   const QVariantMap& extension) {
    QVariantMap result = base;
    for (auto it = extension.cbegin(); it != extension.cend(); ++it) {
        const auto existing = result.constFind(it.key());
        if (existing != result.cend() && isDictionary(existing.value()) &&
            isDictionary(it.value())) {
            // Both toMap() calls hand over copies before insert replaces the entry. {a:{x:1}}
            // extended by {a:{y:2}} gives {a:{x:1,y:2}}.
            result.insert(it.key(),
                          dictionaryByExtending(existing.value().toMap(), it.value().toMap()));
        } else {
            result.insert(it.key(), it.value());
        }
    }
    return result;
}
