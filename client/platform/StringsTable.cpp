/*
 * Parses JSON strings tables and keeps them in one process-wide cache by path, guarded by a mutex.
 * A lookup returns the kept texts while the file's modification time and size match, and otherwise
 * reads the file and replaces the entry. Failures are kept too, as empty tables, so a bad file is
 * not read or logged again until it changes.
 */
#include "StringsTable.h"

#include "Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace platform {

namespace {

struct CachedTable {
    QDateTime modified;
    qint64 size = -1;
    StringsTable::Texts texts;
};

std::mutex& cacheMutex() {
    static std::mutex m;
    return m;
}

QHash<QString, CachedTable>& cache() {
    static QHash<QString, CachedTable> tables;
    return tables;
}

// Tables are a few kilobytes; anything far larger is not one of ours.
constexpr qint64 maximumTableSize = 4 * 1024 * 1024;

} // namespace

StringsTable::Texts StringsTable::parse(const QByteArray& bytes, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // Valid JSON can still fail here: [1] parses without error but is an array, hence the second
    // reason.
    if (!document.isObject()) {
        if (error) {
            *error = parseError.error != QJsonParseError::NoError
                         ? parseError.errorString()
                         : QStringLiteral("not a JSON object");
        }
        return Texts();
    }
    Texts texts;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.value().isString()) {
            texts.insert(it.key(), it.value().toString());
        }
    }
    return texts;
}

StringsTable::Texts StringsTable::textsAtPath(const QString& path) {
    if (path.isEmpty()) {
        return Texts();
    }
    const QFileInfo info(path);
    // A missing file returns before the cache and the log, so it is not reported.
    if (!info.isFile()) {
        return Texts();
    }
    // Taken before reading, so a later change to the file makes the next lookup read again.
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    // Held during the read as well, so two threads do not load the same table twice; other lookups
    // wait meanwhile.
    std::lock_guard<std::mutex> lock(cacheMutex());
    auto cached = cache().constFind(path);
    if (cached != cache().constEnd() && cached->modified == modified && cached->size == size) {
        return cached->texts;
    }

    CachedTable table;
    table.modified = modified;
    table.size = size;
    QString error;
    QFile file(path);
    if (size > maximumTableSize) {
        error = QStringLiteral("too large");
    } else if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
    } else {
        table.texts = parse(file.readAll(), &error);
    }
    if (!error.isEmpty()) {
        Log::plain(
            QStringLiteral("|StringsTable| Unreadable strings table '%1': %2.").arg(path, error));
    }
    cache().insert(path, table);
    return table.texts;
}

} // namespace platform
