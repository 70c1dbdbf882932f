/*
 * Turns plain values (an engine state, a continent and country code, a count of seconds, a text
 * and its frame) into what the main panel shows. The functions keep no state, so each answer
 * depends on the arguments, plus the fonts and ICU's country names where those are used. The
 * two-argument lookForState and choiceReplacesCountry build on the one-argument lookForState, so a
 * change to that mapping reaches all three.
 */
#include "MainPanelRules.h"

#include "ZRVPNStatus.h"

#include <QFontMetricsF>

#include <unicode/locid.h>
#include <unicode/unistr.h>

MainPanelRules::Look MainPanelRules::lookForState(int state) {
    switch (state) {
    case ZRVPNStatusConnected:
        return Look::Connected;
    case ZRVPNStatusConnecting:
        return Look::Connecting;
    case ZRVPNStatusDisconnecting:
        return Look::Disconnecting;
    default:
        return Look::Disconnected;
    }
}

// Changes just the two looks that claim a live link: with the flag set, 2 and 3 become
// EarlierRunOn, while Disconnecting and Disconnected stay as they are.
MainPanelRules::Look MainPanelRules::lookForState(int state, bool earlierRunMayBeAlive) {
    const Look look = lookForState(state);
    if (earlierRunMayBeAlive && (look == Look::Connected || look == Look::Connecting)) {
        return Look::EarlierRunOn;
    }
    return look;
}

// With a country already held, states 2, 3 and 5 keep it, and any state that maps to Disconnected
// lets the choice through. Without one the state does not matter.
bool MainPanelRules::choiceReplacesCountry(int state, bool engineHasCountry) {
    return !engineHasCountry || lookForState(state) == Look::Disconnected;
}

// The continent decides first and the code only refines it: "Europe" with "UA" gives Ukraine, with
// any other code Eu. An unknown or differently spelt continent gives None, whatever the code.
MainPanelRules::Region MainPanelRules::regionForCountry(const QString& continent,
                                                        const QString& countryIso) {
    if (continent == QLatin1String("North America")) {
        return Region::US;
    }
    if (continent == QLatin1String("South America")) {
        return countryIso == QLatin1String("MX") ? Region::Mexico : Region::Brasil;
    }
    if (continent == QLatin1String("Europe")) {
        return countryIso == QLatin1String("UA") ? Region::Ukraine : Region::Eu;
    }
    if (continent == QLatin1String("Africa")) {
        return Region::Africa;
    }
    if (continent == QLatin1String("Australia")) {
        return Region::Australia;
    }
    if (continent == QLatin1String("Asia")) {
        return countryIso == QLatin1String("IN") ? Region::India : Region::EastAsia;
    }
    return Region::None;
}

QString MainPanelRules::regionImageName(Region region) {
    switch (region) {
    case Region::None:
        return QString();
    case Region::Eu:
        return QStringLiteral("map_region_eu");
    case Region::Ukraine:
        return QStringLiteral("map_region_ukraine");
    case Region::India:
        return QStringLiteral("map_region_india");
    case Region::Korea:
        return QStringLiteral("map_region_korea");
    case Region::US:
        return QStringLiteral("map_region_us");
    case Region::Brasil:
        return QStringLiteral("map_region_brasil");
    case Region::Africa:
        return QStringLiteral("map_region_africa");
    case Region::EastAsia:
        return QStringLiteral("map_region_eastasia");
    case Region::Mexico:
        return QStringLiteral("map_region_mexico");
    case Region::Australia:
        return QStringLiteral("map_region_australia");
    }
    return QString();
}

// 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, so "01:02:05"; 360000 seconds
// give "100:00:00".
QString MainPanelRules::sessionDurationText(quint64 seconds) {
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, zero)
        .arg(seconds / 60 % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

QString MainPanelRules::connectedTimeText(const QString& label, quint64 seconds) {
    // One pass: a placeholder inside the label's text stays as it is.
    return QStringLiteral("%1: %2").arg(label, sessionDurationText(seconds));
}

// Tries each size from the top, so the first fit is the largest. Size 1 is returned without being
// measured: a frame too small for anything still gets 1, and 0 keeps its meaning of "no text".
int MainPanelRules::fittedPointSize(const QString& text, const QSizeF& frame, const QFont& font) {
    if (text.isEmpty()) {
        return 0;
    }
    QFont candidate = font;
    int size = 72;
    while (size > 1) {
        candidate.setPointSize(size);
        const QFontMetricsF metrics(candidate);
        if (frame.width() >= metrics.horizontalAdvance(text) &&
            frame.height() >= metrics.height()) {
            break;
        }
        --size;
    }
    return size;
}

bool MainPanelRules::isFlagCode(const QString& code) {
    // The length is tested first, so at(0) and at(1) stay in range. isLetter also accepts letters
    // such as "é" (233); the limit of 128 leaves A to Z in either case.
    return code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter() &&
           code.at(0).unicode() < 128 && code.at(1).unicode() < 128;
}

QString MainPanelRules::countryDisplayName(const QString& code, const QString& locale) {
    if (!isFlagCode(code)) {
        return QString();
    }
    // The check above leaves plain ASCII letters, so toLatin1 loses nothing here. The empty
    // language makes this a locale that carries just the country.
    const icu::Locale country("", code.toUpper().toLatin1().constData());
    const icu::Locale display(locale.toLatin1().constData());
    icu::UnicodeString name;
    country.getDisplayCountry(display, name);
    // ICU's buffer need not end in a zero, so the length is passed along. QString copies the
    // UTF-16 units, which matters because `name` dies on return.
    return QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
}
