#pragma once

#include "Bundle.h"

#include <QString>

// Version texts of a bundle.
class BundleZRExtended {
public:
    // "<CFBundleShortVersionString>.<CFBundleVersion>", "(null)" for a missing part.
    static QString
    appVersionString(const platform::Bundle& bundle = platform::Bundle::mainBundle());
};
