#pragma once

#include <QFont>
#include <QSizeF>
#include <QString>

// The main panel's decisions as plain functions.
class MainPanelRules {
public:
    // EarlierRunOn: a run that this process does not hold (an earlier start's)
    // may still be up; pressing the button stops it.
    enum class Look { Connected, Connecting, Disconnecting, Disconnected, EarlierRunOn };
    enum class Region {
        None,
        Eu,
        Ukraine,
        India,
        Korea,
        US,
        Brasil,
        Africa,
        EastAsia,
        Mexico,
        Australia
    };

    // 3 connected, 2 connecting, 5 disconnecting; every other value disconnected.
    static Look lookForState(int state);
    // The same, but 2 and 3 show an earlier start's run while one may be up.
    static Look lookForState(int state, bool earlierRunMayBeAlive);
    // A country chosen in the list becomes the one to connect to unless a run
    // is on that already has its country: that run keeps it until its end.
    static bool choiceReplacesCountry(int state, bool engineHasCountry);

    // The map region of a country's continent and ISO code, compared exactly.
    static Region regionForCountry(const QString& continent, const QString& countryIso);
    // The animated picture of a region ("map_region_eu", ...); null for none.
    static QString regionImageName(Region region);

    // "HH:MM:SS"; the hours are not wrapped at 24 and take at least two digits.
    static QString sessionDurationText(quint64 seconds);
    // "<connected time text>: <clock>".
    static QString connectedTimeText(const QString& label, quint64 seconds);

    // The point size, from 72 down to 1, at which `font` shows the text in the
    // frame on one line; 0 for an empty text (nothing changes).
    static int fittedPointSize(const QString& text, const QSizeF& frame, const QFont& font);

    // A location answer's country code names a flag only when it is two letters.
    static bool isFlagCode(const QString& code);
    // The country's name in the ICU locale `locale` ("de_DE"); null when the
    // code is no two-letter code.
    static QString countryDisplayName(const QString& code, const QString& locale);
};
