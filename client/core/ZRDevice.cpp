/*
 * Passes the model lookup to the platform layer and ignores the error pointer.
 */
#include "ZRDevice.h"

#include "HardwareModel.h"

QString ZRDevice::modelIdentifierWithError(platform::Error* /*error*/) {
    return platform::HardwareModel::modelIdentifier();
}
