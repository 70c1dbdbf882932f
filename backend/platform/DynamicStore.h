#pragma once

#include <QString>
#include <QVariantMap>

namespace platform {

// A session with the system's store of network state and setup, addressed by
// keys such as "State:/Network/Interface/en0/Link".
class DynamicStore {
public:
    virtual ~DynamicStore() = default;

    // The dictionary stored under the key; empty when there is none.
    virtual QVariantMap copyValue(const QString& key) const = 0;
};

} // namespace platform
