// The engine's reading of the OpenVPN client's output: any chunk is decoded
// or refused without fault, a decoded chunk is exactly the bytes that came,
// and it yields one of the engine's states or none.
#include "FuzzSupport.h"
#include "ZRVPNOutputParser.h"
#include "ZRVPNStatus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray chunk = fuzz::bytes(data, size);
    QString text;
    if (!ZRVPNOutputParser::decodeChunk(chunk, &text)) {
        return 0;
    }
    FUZZ_CHECK(text.toUtf8() == chunk);
    const int status = ZRVPNOutputParser::statusForOutput(text);
    FUZZ_CHECK(status == ZRVPNOutputParser::NoChange || status == ZRVPNStatusConnected ||
               status == ZRVPNStatusDisconnected || status == ZRVPNStatusAuthenticationFailed);
    return 0;
}
