/*
 * Converts libplist node trees to Qt values and back, recursing through dictionaries and arrays.
 * Reading goes from file to bytes to a tree whose root must be a dictionary, copies the values out
 * and frees the tree. Writing builds a complete tree first and then serialises it as XML or
 * binary. What cannot be converted is treated differently in each direction: reading leaves out
 * that entry, writing gives up the whole dictionary.
 */
#include "PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const qint64 referenceDateOffset = 978307200;

// plist_free releases a node with everything below it, so this may hold a root or a node not yet
// attached, never one that a container already owns.
struct PlistDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QVariant toVariant(plist_t node);

QVariant dictToVariant(plist_t node) {
    QVariantMap map;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    if (!iter) {
        return map;
    }
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        if (!key) {
            break;
        }
        const QVariant converted = toVariant(value);
        if (converted.isValid()) {
            map.insert(QString::fromUtf8(key), converted);
        }
        // The key is a copy that the caller must free; the value still belongs to the dictionary
        // and is left alone.
        std::free(key);
    }
    std::free(iter);
    return map;
}

QVariant arrayToVariant(plist_t node) {
    QVariantList list;
    const uint32_t size = plist_array_get_size(node);
    for (uint32_t i = 0; i < size; ++i) {
        const QVariant converted = toVariant(plist_array_get_item(node, i));
        // Leaving out an element moves later ones up: a number, a UID and a number become a list
        // of two.
        if (converted.isValid()) {
            list.append(converted);
        }
    }
    return list;
}

QVariant toVariant(plist_t node) {
    if (!node) {
        return QVariant();
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT:
        return dictToVariant(node);
    case PLIST_ARRAY:
        return arrayToVariant(node);
    case PLIST_STRING:
    case PLIST_KEY: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        const QString result = text ? QString::fromUtf8(text) : QString();
        std::free(text);
        return result;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        // Negative integers come back in two's complement.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return qlonglong(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The 64-bit offset keeps the product from overflowing 32 bits. With sec 0 and usec 1500
        // the result is 978307200001 ms; the remaining 500 microseconds are lost.
        const qint64 ms = (referenceDateOffset + sec) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        // The pointer leads into the node, so it is this copy that outlives the tree.
        return QByteArray(bytes, int(length));
    }
    case PLIST_UID:
    case PLIST_NONE:
        break;
    }
    return QVariant();
}

plist_t fromVariant(const QVariant& value);

plist_t dictFromMap(const QVariantMap& map) {
    PlistPtr dict(plist_new_dict());
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        plist_t item = fromVariant(it.value());
        // Returning here frees the dictionary with the items added so far; one unconvertible
        // value, however deeply nested, fails the whole conversion.
        if (!item) {
            return nullptr;
        }
        plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item);
    }
    return dict.release();
}

plist_t fromVariant(const QVariant& value) {
    switch (value.userType()) {
    case QMetaType::QVariantMap:
        return dictFromMap(value.toMap());
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        for (const QVariant& element : value.toList()) {
            plist_t item = fromVariant(element);
            if (!item) {
                return nullptr;
            }
            plist_array_append_item(array.get(), item);
        }
        return array.release();
    }
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - referenceDateOffset * 1000;
        // Rounds down before 2001 too, so that the microseconds are not negative: -1500 ms gives
        // -2 s, leaving 500 ms or 500000 microseconds. Plain division would give -1 s and -500 ms.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    default:
        return nullptr;
    }
}

} // namespace

QVariant PropertyList::readFile(const QString& path) {
    QFile file(path);
    // The size is checked before reading, so a huge file is not loaded.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maxFileSize) {
        return QVariant();
    }
    return fromData(file.readAll());
}

QVariant PropertyList::fromData(const QByteArray& data) {
    if (data.isEmpty() || data.size() > maxFileSize) {
        return QVariant();
    }
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    // Owned before the type check, so a tree with another kind of root is freed on the early
    // return too.
    PlistPtr owner(root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        return QVariant();
    }
    return dictToVariant(root);
}

QByteArray PropertyList::toXml(const QVariantMap& dictionary) {
    PlistPtr root(dictFromMap(dictionary));
    if (!root) {
        return QByteArray();
    }
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &text, &length);
    const QByteArray result(text, int(length));
    plist_to_xml_free(text);
    return result;
}

QByteArray PropertyList::toBinary(const QVariantMap& dictionary) {
    PlistPtr root(dictFromMap(dictionary));
    if (!root) {
        return QByteArray();
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    // Binary output may contain zero bytes, so the length decides how much is copied; libplist's
    // own buffer is freed afterwards.
    const QByteArray result(bytes, int(length));
    plist_to_bin_free(bytes);
    return result;
}

} // namespace platform
