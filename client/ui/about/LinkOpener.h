#pragma once

#include <QString>

// Opens the links the screens offer (support, uninstall, agreement, privacy
// policy) in the user's browser through the desktop's URL handling. The links
// come from the configuration or the backend, so only what LinkPolicy allows
// is opened (https; plain http only to this machine).
class LinkOpener {
public:
    // Opens the link; false when it was refused or the desktop could not open
    // it. A refusal is logged as "|<component>| ..." without the link itself.
    static bool open(const QString& link, const QString& component);
};
