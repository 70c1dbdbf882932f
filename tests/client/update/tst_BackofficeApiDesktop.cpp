// The location lookup against the real provider-api over HTTPS: its answers,
// its one-at-a-time rule ("Already called" inside the call) and its errors.
#include "BackofficeApiDesktop.h"
#include "Bundle.h"
#include "BundleFixture.h"
#include "HttpsProvider.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Milliseconds. This is an upper limit, since the QTRY macros poll and go on as soon as the value
// matches.
const int Wait = 30000;

// What one lookup's callback saw. It counts calls rather than noting that one came, so a second
// answer to the same lookup shows up as 2.
struct Lookup {
    bool returned = false;
    int calls = 0;
    bool insideTheCall = false;
    bool onMainThread = false;
    QString ip, code, name, error;
};

// The callback holds its own share of the Lookup, so an answer that comes after the test function
// has ended still writes into a live object. The flag `returned` is set after checkMyLocation
// comes back, and that order is what lets the callback tell the two cases apart.
std::shared_ptr<Lookup> lookUp() {
    auto lookup = std::make_shared<Lookup>();
    BackofficeApiDesktop::checkMyLocation(
        [lookup](QString ip, QString code, QString name, QString error) {
            ++lookup->calls;
            // While checkMyLocation is still running, `returned` is false and this becomes true.
            // An answer delivered later, from the event loop, finds `returned` set and stores
            // false.
            lookup->insideTheCall = !lookup->returned;
            lookup->onMainThread = QThread::currentThread() == qApp->thread();
            lookup->ip = ip;
            lookup->code = code;
            lookup->name = name;
            lookup->error = error;
        });
    lookup->returned = true;
    return lookup;
}

} // namespace

// One provider serves all the tests; each test sets a fault on it, sends lookups through lookUp()
// and waits for the counts to change. Members are destroyed in reverse order, so the provider goes
// before the folder it was started in.
class tst_BackofficeApiDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void lookupGivesTheAddressAndItsCountry();
    void lookupInFlightAnswersAlreadyCalledInsideTheCall();
    void replies_data();
    void replies();

private:
    QTemporaryDir m_dir;
    BundleFixture m_bundle;
    HttpsProvider m_provider;
};

// The order matters: the provider is started first because its address is written into
// CommonConfig.plist as "Host URL", and the bundle path is set last, when both files exist. A
// lookup made before this has run would not have this configuration.
void tst_BackofficeApiDesktop::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY(m_provider.start(m_dir.path(), {}));
    QVERIFY(m_bundle.writeInfo({{"CFBundleIdentifier", "vaz.urozereder.udu.vav"}}));
    QVERIFY(m_bundle.writeResource(QStringLiteral("CommonConfig.plist"),
                                   QVariantMap{{"Host URL", m_provider.url()}}));
    platform::Bundle::setMainBundlePath(m_bundle.path());
}

// Qt Test runs this before each test function and before each data row, so a fault left by a row
// that failed halfway does not reach the next one.
void tst_BackofficeApiDesktop::init() {
    QVERIFY(m_provider.setFault({}));
}

void tst_BackofficeApiDesktop::lookupGivesTheAddressAndItsCountry() {
    const auto lookup = lookUp();
    QTRY_COMPARE_WITH_TIMEOUT(lookup->calls, 1, Wait);
    QVERIFY(!lookup->insideTheCall);
    QVERIFY(lookup->onMainThread);
    QCOMPARE(lookup->ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(lookup->code, QStringLiteral("CH"));
    QCOMPARE(lookup->name, QStringLiteral("Switzerland"));
    QVERIFY(lookup->error.isNull());
}

void tst_BackofficeApiDesktop::lookupInFlightAnswersAlreadyCalledInsideTheCall() {
    // The provider holds its answer, so the first lookup is surely in flight.
    QVERIFY(m_provider.setFault({{"op", "iptocountry"}, {"delayMs", 1500}}));
    // The event loop does not run between this call and the next, so the first answer cannot be
    // delivered to the main thread in between.
    const auto first = lookUp();
    const auto second = lookUp();
    // Checked without waiting: the refusal has to be there as soon as the call returns.
    QCOMPARE(second->calls, 1);
    QVERIFY(second->insideTheCall);
    QVERIFY(second->onMainThread);
    QCOMPARE(second->error, BackofficeApiDesktop::AlreadyCalled);
    QVERIFY(second->ip.isNull() && second->code.isNull() && second->name.isNull());
    // The refused lookup must not finish the pending one or take its place.
    QCOMPARE(first->calls, 0);

    QTRY_COMPARE_WITH_TIMEOUT(first->calls, 1, Wait);
    QVERIFY(!first->insideTheCall);
    QCOMPARE(first->code, QStringLiteral("CH"));
    QVERIFY(first->error.isNull());
    // Still 1: the answer to the first lookup is not also handed to the refused one.
    QCOMPARE(second->calls, 1);

    // Once the answer has come, a lookup is sent again.
    QVERIFY(m_provider.setFault({}));
    const auto third = lookUp();
    // Zero right after the call means the lookup was sent. A refusal would already have counted 1
    // here.
    QCOMPARE(third->calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(third->calls, 1, Wait);
    QCOMPARE(third->ip, QStringLiteral("127.0.0.1"));
    QVERIFY(third->error.isNull());
}

// Each row gives the provider's fault, the three values expected from it, and texts that must all
// occur in the error. Values and error are checked separately, because a reply with one bad field
// still delivers the fields that could be read.
void tst_BackofficeApiDesktop::replies_data() {
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("errorHolds"); // empty: no error

    const QString op = QStringLiteral("iptocountry");
    // A null string. QCOMPARE treats null and empty QStrings as equal, so these columns accept
    // either.
    const QString none;
    // The body decides, not the status: a 500 that carries the normal answer gives the normal
    // values and no error.
    QTest::newRow("status 500 with the normal body")
        << QJsonObject{{"op", op}, {"status", 500}} << "127.0.0.1"
        << "CH"
        << "Switzerland" << QStringList();
    QTest::newRow("country name missing alone is no error")
        << QJsonObject{{"op", op}, {"body", R"(raw:{"ip":"203.0.113.7","country":"FR"})"}}
        << "203.0.113.7"
        << "FR" << none << QStringList();
    // The values must come through character for character. If one were used as a format string on
    // the way, "%1" would be replaced by the next QString::arg().
    QTest::newRow("markup and format signs are data")
        << QJsonObject{{"op", op},
                       {"body", R"(raw:{"ip":"%1","country":"%s","countryName":"<b>%@ %n</b>"})"}}
        << "%1"
        << "%s"
        << "<b>%@ %n</b>" << QStringList();
    // Unlike the country name, a missing country code is an error, yet the ip and name that were
    // read are still delivered with it.
    QTest::newRow("country missing")
        << QJsonObject{{"op", op}, {"body", R"(raw:{"ip":"203.0.113.7","countryName":"Atlantis"})"}}
        << "203.0.113.7" << none << "Atlantis"
        << QStringList{"NSURLErrorDomain", "-1", "Parse response failed."};
    QTest::newRow("ip null")
        << QJsonObject{{"op", op},
                       {"body", R"(raw:{"ip":null,"country":"DE","countryName":"Germany"})"}}
        << none << "DE"
        << "Germany" << QStringList{"Parse response failed."};
    QTest::newRow("values of the wrong types")
        << QJsonObject{{"op", op}, {"body", "wrong-types"}} << none << none << none
        << QStringList{"Parse response failed."};
    // An array fails one step earlier than wrong field types do: it is refused as a whole, with
    // the deserialize message instead of the parse message.
    QTest::newRow("an array") << QJsonObject{{"op", op}, {"body", "array"}} << none << none << none
                              << QStringList{"Deserialize response failed."};
    QTest::newRow("not JSON") << QJsonObject{{"op", op}, {"body", "malformed"}} << none << none
                              << none << QStringList{"Deserialize response failed.", "3840"};
    QTest::newRow("connection dropped") << QJsonObject{{"op", op}, {"drop", true}} << none << none
                                        << none << QStringList{"NSURLErrorDomain", "-1005"};
}

void tst_BackofficeApiDesktop::replies() {
    QFETCH(QJsonObject, fault);
    QFETCH(QString, ip);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QStringList, errorHolds);
    QVERIFY(m_provider.setFault(fault));

    // A lookup before this one that had left its flag set would answer "Already called".
    const auto lookup = lookUp();
    QTRY_COMPARE_WITH_TIMEOUT(lookup->calls, 1, Wait);
    QVERIFY(!lookup->insideTheCall);
    QVERIFY(lookup->onMainThread);
    QCOMPARE(lookup->ip, ip);
    QCOMPARE(lookup->code, code);
    QCOMPARE(lookup->name, name);
    // One comparison covers both directions: an unexpected error fails the rows with an empty
    // list, and a missing error fails the others.
    QCOMPARE(lookup->error.isNull(), errorHolds.isEmpty());
    // Does nothing for rows that expect no error. On a mismatch the whole error text is printed,
    // not just the part that was looked for.
    for (const QString& part : errorHolds) {
        QVERIFY2(lookup->error.contains(part), qPrintable(lookup->error));
    }

    // However the lookup ended, its in-flight flag is clear: the next one is sent.
    QVERIFY(m_provider.setFault({}));
    const auto next = lookUp();
    QCOMPARE(next->calls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(next->calls, 1, Wait);
    QVERIFY2(next->error.isNull(), qPrintable(next->error));
    QCOMPARE(next->code, QStringLiteral("CH"));
}

// Creates a QCoreApplication without a GUI. The lookups need its event loop, and qApp is what the
// callback compares its thread with.
QTEST_GUILESS_MAIN(tst_BackofficeApiDesktop)
#include "tst_BackofficeApiDesktop.moc"
