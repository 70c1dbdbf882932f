#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// One notification of the in-process bus; the sending object is always nil.
struct Notification {
    QString name;
    QVariantMap userInfo;
};

} // namespace platform
