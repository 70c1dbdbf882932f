#pragma once

#include "NetworkConnection.h"
#include "NetworkTypes.h"

#include <QList>
#include <QString>

// Condenses the machine's connections into one physical state.
namespace ConnectionChecker {

ConnectionPhysicalState currentPhysicalState();

// The decision alone, first rule winning.
ConnectionPhysicalState physicalStateOf(const QList<NetworkConnection>& connections,
                                        bool internetExists);
QString nameOf(ConnectionPhysicalState state);

} // namespace ConnectionChecker
