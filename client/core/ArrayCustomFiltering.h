#pragma once

#include <QList>

#include <utility>

// Removal of repeats from a list.
class ArrayCustomFiltering {
public:
    // The elements in their order, keeping only the first element for each
    // distinct value that `valueOf` gives (values compared with ==).
    template <typename T, typename ValueOf>
    static QList<T> filterObjectsByKey(const QList<T>& list, ValueOf valueOf) {
        using Value = std::decay_t<decltype(valueOf(std::declval<const T&>()))>;
        QList<T> kept;
        QList<Value> seen;
        for (const T& element : list) {
            Value value = valueOf(element);
            if (!seen.contains(value)) {
                seen.append(std::move(value));
                kept.append(element);
            }
        }
        return kept;
    }
};
