/*
 * Checks the error values that ErrorZRIdentity makes and the descriptions drawn from them. Its two
 * factories use different domains: errorForMissingKey() always fills in a description, while
 * errorWithCode() stores at most a message. The later tests pass such errors and a hand-built one
 * to localizedDescriptions() and logObject(), and the last one covers Error by itself. Domains,
 * keys and texts are compared literally, so a changed string breaks a test here.
 */
#include "ErrorZRIdentity.h"

#include <QtTest>

using platform::Error;

class TestErrorZRIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missingKey();
    void missingKeyWithUnderlyingError();
    void errorWithCode();
    void localizedDescriptionsHoldOnlyPresentEntries();
    void errorValueDescriptions();
};

void TestErrorZRIdentity::missingKey() {
    const Error error = ErrorZRIdentity::errorForMissingKey(QStringLiteral("linkafteruninstall"));
    QCOMPARE(error.domain(), QStringLiteral("vaz.urozereder.udu.vav.identity.error"));
    QCOMPARE(error.code(), -32);
    QCOMPARE(error.localizedDescription(), QStringLiteral("Missing key ('linkafteruninstall')"));
    QVERIFY(error.underlyingError().isNull());
    // Comparing the whole key list also rules out an underlying error entry with an empty value.
    QCOMPARE(error.userInfo().keys(), QStringList{QStringLiteral("NSLocalizedDescription")});
}

void TestErrorZRIdentity::missingKeyWithUnderlyingError() {
    const Error cause(QStringLiteral("NSCocoaErrorDomain"), 3840);
    const Error error = ErrorZRIdentity::errorForMissingKey(QStringLiteral("k"), cause);
    QCOMPARE(error.underlyingError().domain(), QStringLiteral("NSCocoaErrorDomain"));
    QCOMPARE(error.underlyingError().code(), 3840);
    QVERIFY(error.debugDescription().contains(QStringLiteral("NSUnderlyingError=Error Domain="
                                                             "NSCocoaErrorDomain Code=3840")));
    // A null cause counts as no cause, and its key is left out.
    QVERIFY(!ErrorZRIdentity::errorForMissingKey(QStringLiteral("k"), Error())
                 .userInfo()
                 .contains(QStringLiteral("NSUnderlyingError")));
}

void TestErrorZRIdentity::errorWithCode() {
    const Error bare = ErrorZRIdentity::errorWithCode(7);
    QCOMPARE(bare.domain(), QStringLiteral("viv.uruduvuziv.avo"));
    QCOMPARE(bare.code(), 7);
    QVERIFY(bare.userInfo().isEmpty());

    const Error withMessage = ErrorZRIdentity::errorWithCode(8, QStringLiteral("m"));
    QCOMPARE(withMessage.userInfo(),
             QVariantMap({{QStringLiteral("kZRErrorMessage"), QStringLiteral("m")}}));
    // QString() is null and means no message, while the empty literal in the next check is not
    // null and is stored. Testing the argument with isEmpty() would treat both alike and fail
    // there.
    QVERIFY(ErrorZRIdentity::errorWithCode(8, QString()).userInfo().isEmpty());
    // An empty text is a message all the same.
    QVERIFY(ErrorZRIdentity::errorWithCode(8, QStringLiteral(""))
                .userInfo()
                .contains(QStringLiteral("kZRErrorMessage")));
}

void TestErrorZRIdentity::localizedDescriptionsHoldOnlyPresentEntries() {
    const Error plain = ErrorZRIdentity::errorForMissingKey(QStringLiteral("k"));
    QCOMPARE(ErrorZRIdentity::localizedDescriptions(plain),
             QVariantMap({{QStringLiteral("NSLocalizedDescription"),
                           QStringLiteral("Missing key ('k')")}}));

    // Three entries are localized texts. "other" is there to be left out, which makes the size
    // checked below 3 and not 4.
    const Error full(QStringLiteral("d"), 1,
                     {{QStringLiteral("NSLocalizedDescription"), QStringLiteral("a")},
                      {QStringLiteral("NSLocalizedFailureReason"), QStringLiteral("b")},
                      {QStringLiteral("NSLocalizedRecoverySuggestion"), QStringLiteral("c")},
                      {QStringLiteral("other"), QStringLiteral("x")}});
    const QVariantMap descriptions = ErrorZRIdentity::logObject(full);
    QCOMPARE(descriptions.size(), 3);
    QCOMPARE(descriptions.value(QStringLiteral("NSLocalizedFailureReason")).toString(),
             QStringLiteral("b"));

    // Without a description of its own an error still has the generic one.
    const QVariantMap generic =
        ErrorZRIdentity::localizedDescriptions(ErrorZRIdentity::errorWithCode(5));
    // errorWithCode(5) stores no user info, so this entry is made up from the domain and the code.
    QCOMPARE(generic.keys(), QStringList{QStringLiteral("NSLocalizedDescription")});
    QVERIFY(generic.first().toString().contains(QStringLiteral("viv.uruduvuziv.avo error 5")));
}

void TestErrorZRIdentity::errorValueDescriptions() {
    QVERIFY(Error().isNull());
    QCOMPARE(Error().debugDescription(), QStringLiteral("(null)"));
    // The text is stored under NSLocalizedDescription, so it is printed twice: in quotes after the
    // code and again inside UserInfo.
    const Error error = Error::withDescription(QStringLiteral("D"), -3, QStringLiteral("text"));
    QCOMPARE(
        error.debugDescription(),
        QStringLiteral("Error Domain=D Code=-3 \"text\" UserInfo={NSLocalizedDescription=text}"));
    // A copy must print the same as its source, with code, text and user info all carried over.
    const Error copy = error;
    QCOMPARE(copy.debugDescription(), error.debugDescription());
}

QTEST_APPLESS_MAIN(TestErrorZRIdentity)
#include "test_error_zridentity.moc"
