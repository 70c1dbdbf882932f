#pragma once

#include <QString>

namespace platform {

// The machine's model name, from the firmware's DMI tables
// (/sys/class/dmi/id) or, on boards without them, the device tree.
class HardwareModel {
public:
    // "<vendor> <product>" (the vendor left out when the product already names
    // it or it is a placeholder), else the device-tree model, else "". `root`
    // stands for "/" (tests).
    static QString modelIdentifier(const QString& root = QStringLiteral("/"));
    static QString modelFrom(const QString& vendor, const QString& product,
                             const QString& deviceTreeModel);
    // Texts firmware writers leave in unfilled fields ("To be filled by O.E.M.", ...).
    static bool isPlaceholder(const QString& text);
};

} // namespace platform
