// The backend's reading of the network tools' output: on Linux "ip -json",
// "iw" and the resolver file; in the macOS-tool form scutil, netstat, the
// route monitor and the Wi-Fi tool. Any output reads without fault, and what
// is taken from it cannot carry more than one word into the next tool's
// script or arguments.
#include "FuzzSupport.h"
#include "IwOutput.h"
#include "LinuxIp.h"
#include "MacToolsOutput.h"
#include "ResolvConf.h"

namespace {

bool oneWord(const QString& value) {
    for (const QChar c : value) {
        if (c.isSpace() || c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

bool oneLine(const QString& value) {
    return !value.contains(QLatin1Char('\n'));
}

void readLinuxOutputs(const QByteArray& bytes) {
    using namespace platform::linuxnet;
    QList<IpInterface> interfaces;
    if (!parseIpInterfaces(bytes, &interfaces)) {
        FUZZ_CHECK(interfaces.isEmpty());
    }

    const IwLink link = parseIwLink(bytes);
    FUZZ_CHECK(oneLine(link.bssid));
    countIwScanNetworks(bytes);
    const int security = iwSecurityOf(bytes, link.bssid);
    FUZZ_CHECK(security >= -1 && security <= 9);

    // A value read from the resolver file never adds a line when written back.
    const ResolvConf conf = parseResolvConf(bytes);
    for (const QString& value : conf.nameservers + conf.search + conf.options) {
        FUZZ_CHECK(!value.isEmpty() && oneLine(value));
    }
}

void readMacToolOutputs(const QString& output) {
    using namespace platform::macos;
    for (const char* pattern : {kPrimaryInterfacePattern, kPrimaryServicePattern,
                                kConfigMethodPattern, kDnsServicePattern}) {
        // Interface names and service ids go into scutil scripts line by line.
        FUZZ_CHECK(oneWord(firstGroup(output, QLatin1String(pattern))));
    }
    const QString router = firstGroup(output, QLatin1String(kRouterPattern));
    FUZZ_CHECK(router.isEmpty() || (oneWord(router) && router.count(QLatin1Char('.')) == 3));

    for (const QString& gateway : parseDefaultGateways(output)) {
        // A gateway goes into "route add default GATEWAY" as one argument.
        FUZZ_CHECK(!gateway.isEmpty() && oneWord(gateway) && !gateway.startsWith(QLatin1Char('-')));
    }
    isDefaultRouteChange(output);
    scanListsNetworks(output);
    isWifiOff(output);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = fuzz::bytes(data, size);
    readLinuxOutputs(bytes);
    readMacToolOutputs(QString::fromUtf8(bytes));
    return 0;
}
