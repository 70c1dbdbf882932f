/*
 * Two small value classes for archiving tests, which differ in their answer to
 * supportsSecureCoding. Each writes its strings under fixed keys and rebuilds itself from the same
 * keys as a new shared object.
 */
#pragma once

#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <QSharedPointer>
#include <QString>

// A class of the tests that adopts secure coding.
class Bookmark {
public:
    static QString className() { return QStringLiteral("Bookmark"); }
    static bool supportsSecureCoding() { return true; }

    QString title;
    QString url;

    // The keys must stay the same as in initWithCoder, which finds the values by key.
    void encodeWithCoder(platform::KeyedArchiver& coder) const {
        coder.encodeObject(title, QStringLiteral("title"));
        coder.encodeObject(url, QStringLiteral("url"));
    }
    // Static, because decoding starts without an object: it creates one, fills it and hands shared
    // ownership to the caller.
    static QSharedPointer<Bookmark> initWithCoder(platform::KeyedUnarchiver& coder) {
        auto bookmark = QSharedPointer<Bookmark>::create();
        bookmark->title = coder.decodeStringForKey(QStringLiteral("title"));
        bookmark->url = coder.decodeStringForKey(QStringLiteral("url"));
        return bookmark;
    }
};

// One that does not.
class LegacyNote {
public:
    static QString className() { return QStringLiteral("LegacyNote"); }
    static bool supportsSecureCoding() { return false; }

    QString text;

    void encodeWithCoder(platform::KeyedArchiver& coder) const {
        coder.encodeObject(text, QStringLiteral("text"));
    }
    static QSharedPointer<LegacyNote> initWithCoder(platform::KeyedUnarchiver& coder) {
        auto note = QSharedPointer<LegacyNote>::create();
        note->text = coder.decodeStringForKey(QStringLiteral("text"));
        return note;
    }
};
