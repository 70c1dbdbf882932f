// The stored archive of the country list. Any bytes read without fault (a
// damaged archive is refused, never a crash), what was read is archived and
// read back unchanged, and countries made from the input come back as they
// were archived.
#include "FuzzSupport.h"
#include "ZRVPNCountry.h"

namespace {

ZRVPNCountryList readBack(const ZRVPNCountryList& countries) {
    ZRVPNCountryList back;
    FUZZ_CHECK(ZRVPNCountry::unarchiveCountries(ZRVPNCountry::archivedDataWithCountries(countries),
                                                &back));
    FUZZ_CHECK(back.size() == countries.size());
    for (int i = 0; i < countries.size(); ++i) {
        FUZZ_CHECK(back.at(i)->encodeWithCoder() == countries.at(i)->encodeWithCoder());
    }
    return back;
}

qint64 number(const QByteArray& bytes) {
    qint64 value = 0;
    for (const char c : bytes.left(8)) {
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);

    ZRVPNCountryList read;
    if (ZRVPNCountry::unarchiveCountries(input, &read)) {
        readBack(read);
    } else {
        FUZZ_CHECK(read.isEmpty());
    }

    // One country from every seven pieces of the input.
    const QList<QByteArray> parts = fuzz::pieces(input);
    ZRVPNCountryList made;
    for (int i = 0; i + 7 <= parts.size() && made.size() < 8; i += 7) {
        auto country = ZRVPNCountryPtr::create();
        country->setCountryId(number(parts.at(i)));
        country->setCountryNumeric(number(parts.at(i + 1)));
        country->setCountryIso(QString::fromUtf8(parts.at(i + 2)));
        country->setCountryName(QString::fromUtf8(parts.at(i + 3)));
        country->setServerAddress(QString::fromUtf8(parts.at(i + 4)));
        country->setContinent(parts.at(i + 5).isEmpty() ? QString()
                                                        : QString::fromUtf8(parts.at(i + 5)));
        const char flags = parts.at(i + 6).isEmpty() ? 0 : parts.at(i + 6).at(0);
        country->setEnabled(flags & 1);
        country->setIsDefault(flags & 2);
        country->setClusterFavourited(flags & 4);
        country->setClusterSelected(flags & 8);
        made.append(country);
    }
    readBack(made);
    return 0;
}
