// The backend's reading of the network tools' output (scutil, netstat, the
// route monitor, the Wi-Fi tool). Any output reads without fault, and what is
// taken from it cannot carry more than one word into the next tool's script
// or arguments.
#include "FuzzSupport.h"
#include "NetworkCtl.h"
#include "RoutingTable.h"
#include "RoutingTableWatchThread.h"

namespace {

bool oneWord(const QString& value) {
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString output = QString::fromUtf8(fuzz::bytes(data, size));

    for (const char* pattern :
         {NetworkCtl::kPrimaryInterfacePattern, NetworkCtl::kPrimaryServicePattern,
          NetworkCtl::kConfigMethodPattern, NetworkCtl::kDnsServicePattern}) {
        // Interface names and service ids go into scutil scripts line by line.
        FUZZ_CHECK(oneWord(NetworkCtl::firstGroup(output, QLatin1String(pattern))));
    }
    const QString router =
        NetworkCtl::firstGroup(output, QLatin1String(NetworkCtl::kRouterPattern));
    FUZZ_CHECK(router.isEmpty() || (oneWord(router) && router.count(QLatin1Char('.')) == 3));

    for (const QString& gateway : RoutingTable::parseDefaultGateways(output)) {
        FUZZ_CHECK(!gateway.isEmpty() && !gateway.contains(QLatin1Char(' ')) &&
                   !gateway.contains(QLatin1Char('\n')));
    }
    RoutingTableWatchThread::isDefaultRouteChange(output);
    NetworkCtl::scanListsNetworks(output);
    NetworkCtl::isWifiOff(output);
    return 0;
}
