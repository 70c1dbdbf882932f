/*
 * Stores objects and arrays in the user defaults through UserDefaultsExtended, reads them back and
 * checks both the value and the Error each call reports. The defaults live in a temporary folder,
 * and init() empties them before a test function or data row runs, so no result depends on an
 * earlier one. The last two tests skip the defaults and hand bytes straight to KeyedUnarchiver. An
 * object that cannot be read comes back as nothing, while an unreadable array comes back from the
 * defaults as an empty list, so there only the error tells it from a stored empty array.
 */
#include "ArchiveFixtures.h"
#include "Bundle.h"
#include "LabelConfigModel.h"
#include "UserDefaults.h"
#include "UserDefaultsExtended.h"

#include <QtTest>

using platform::Error;
using platform::KeyedArchiver;
using platform::KeyedUnarchiver;
using platform::UserDefaults;

namespace {
QSharedPointer<Bookmark> bookmark(const QString& title, const QString& url) {
    auto b = QSharedPointer<Bookmark>::create();
    b->title = title;
    b->url = url;
    return b;
}

QByteArray archiveOf(const Bookmark& object) {
    KeyedArchiver archiver(true);
    archiver.encodeRootObject(object);
    return archiver.encodedData();
}
} // namespace

class tst_UserDefaultsExtended : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void objectRoundTrip();
    void arrayRoundTrip();
    void nothingStoredReadsNothing();
    void objectWithoutSecureCodingIsNotStored();
    void arrayWithoutSecureCodingIsStoredButNotReadBack();
    void wrongClassIsRefused();
    void storedValueThatIsNoArchive_data();
    void storedValueThatIsNoArchive();
    void damagedArchives_data();
    void damagedArchives();
    void everyTruncationIsRefused();

private:
    // A member, so that the folder outlives all tests; its destructor removes it.
    QTemporaryDir m_home;
};

void tst_UserDefaultsExtended::initTestCase() {
    QVERIFY(m_home.isValid());
    // The folder and the application name are set before standardUserDefaults() is first called
    // here, so that the tests can neither read nor overwrite the user's own settings.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath("config")));
    QCoreApplication::setApplicationName("tst-user-defaults-extended");
    QVERIFY(!UserDefaults::standardUserDefaults().filePath().isEmpty());
}

// Qt Test calls this before each test function and before each row of a data-driven one, which
// lets the rows share the key "key".
void tst_UserDefaultsExtended::init() {
    const UserDefaults defaults = UserDefaults::standardUserDefaults();
    UserDefaults(defaults.domain()).removePersistentDomain(defaults.domain());
}

void tst_UserDefaultsExtended::objectRoundTrip() {
    Bookmark original;
    // Quotes, separators, brackets, a backslash, non-ASCII letters and a line break: characters
    // that a settings file in text form could take for syntax or lose.
    original.title = QStringLiteral("Say \"hi\" = ; # [x] \\ Grüße\n");
    original.url = QString(); // absent stays absent
    Error error;
    UserDefaultsExtended::setObject(original, "bookmark", &error);
    QVERIFY(error.isNull());
    // What lies under the key is the archive's bytes, not the object's fields as separate
    // settings.
    QCOMPARE(UserDefaults::standardUserDefaults().objectForKey("bookmark").userType(),
             int(QMetaType::QByteArray));

    const auto read = UserDefaultsExtended::objectForKey<Bookmark>("bookmark", &error);
    QVERIFY(error.isNull());
    QVERIFY(read);
    QCOMPARE(read->title, original.title);
    // isNull() is needed here: QCOMPARE with QString() would also accept an empty text, since Qt
    // treats null and empty strings as equal.
    QVERIFY(read->url.isNull());
}

void tst_UserDefaultsExtended::arrayRoundTrip() {
    const QList<QSharedPointer<Bookmark>> array{bookmark("one", "https://one.example"),
                                                bookmark("", "https://two.example")};
    Error error;
    UserDefaultsExtended::setArray(array, "bookmarks", &error);
    QVERIFY(error.isNull());
    const auto read = UserDefaultsExtended::arrayForKey<Bookmark>("bookmarks", &error);
    QVERIFY(error.isNull());
    QVERIFY(read);
    QCOMPARE(read->size(), 2);
    QCOMPARE(read->at(0)->title, QString("one"));
    // The counterpart of the absent url above: this title was stored as "" and must come back
    // empty but not null.
    QVERIFY(!read->at(1)->title.isNull());
    QCOMPARE(read->at(1)->url, QString("https://two.example"));

    // A stored empty array reads back as a list with no elements, not as std::nullopt, which
    // stands for a key that holds nothing.
    UserDefaultsExtended::setArray(QList<QSharedPointer<Bookmark>>(), "empty", &error);
    QCOMPARE(UserDefaultsExtended::arrayForKey<Bookmark>("empty", &error),
             std::optional<QList<QSharedPointer<Bookmark>>>(QList<QSharedPointer<Bookmark>>()));
}

void tst_UserDefaultsExtended::nothingStoredReadsNothing() {
    Error error;
    // A missing key is no failure: both calls return nothing and leave the error null.
    QVERIFY(!UserDefaultsExtended::objectForKey<Bookmark>("absent", &error));
    QVERIFY(!UserDefaultsExtended::arrayForKey<Bookmark>("absent", &error));
    QVERIFY(error.isNull());
    // The out-parameter may be null.
    QVERIFY(!UserDefaultsExtended::objectForKey<Bookmark>("absent", nullptr));
}

void tst_UserDefaultsExtended::objectWithoutSecureCodingIsNotStored() {
    // An older value is put under the key first, so that the test can tell a refused store that
    // removes the key from one that leaves it alone.
    UserDefaults::standardUserDefaults().setString("old value", "note");
    LegacyNote note;
    note.text = "text";
    Error error;
    UserDefaultsExtended::setObject(note, "note", &error);
    QCOMPARE(error.domain(), Error::CocoaErrorDomain);
    QCOMPARE(error.code(), KeyedArchiver::InvalidValueError);
    QVERIFY(error.localizedDescription().contains("LegacyNote"));
    QVERIFY(!UserDefaults::standardUserDefaults().objectForKey("note").isValid());
    UserDefaultsExtended::setObject(note, "note", nullptr);
}

// Storing an array does not check its elements for secure coding, but reading does. The caller
// then gets an empty list together with ReadCorruptError, although the key still holds data.
void tst_UserDefaultsExtended::arrayWithoutSecureCodingIsStoredButNotReadBack() {
    auto note = QSharedPointer<LegacyNote>::create();
    note->text = "text";
    Error error;
    UserDefaultsExtended::setArray(QList<QSharedPointer<LegacyNote>>{note}, "notes", &error);
    QVERIFY(error.isNull());
    QVERIFY(UserDefaults::standardUserDefaults().objectForKey("notes").isValid());

    const auto read = UserDefaultsExtended::arrayForKey<LegacyNote>("notes", &error);
    QVERIFY(read);
    QVERIFY(read->isEmpty());
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);

    // A null element cannot be archived: the key goes.
    error = Error();
    // The key still holds the array stored above, so its absence afterwards shows that the failed
    // call removed it. One null element is enough to lose the whole array, the good note included.
    UserDefaultsExtended::setArray(QList<QSharedPointer<LegacyNote>>{note, {}}, "notes", &error);
    QCOMPARE(error.code(), KeyedArchiver::InvalidValueError);
    QVERIFY(!UserDefaults::standardUserDefaults().objectForKey("notes").isValid());
}

// Crosses two stored values with readers that do not fit them: "stored" holds a single
// LabelConfigModel, "array" a list of Bookmark objects.
void tst_UserDefaultsExtended::wrongClassIsRefused() {
    LabelConfigModel model;
    model.setLinkSupport("https://support.example");
    QVERIFY(LabelConfigModel::storeInstance(model, "stored"));
    UserDefaultsExtended::setArray(QList<QSharedPointer<Bookmark>>{bookmark("a", "b")}, "array",
                                   nullptr);

    Error error;
    QVERIFY(!UserDefaultsExtended::objectForKey<Bookmark>("stored", &error));
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);
    // The message names the class found in the archive, which helps to trace a mixed-up key.
    QVERIFY(error.localizedDescription().contains("LabelConfigModel"));

    // Reset before the next call, or the code left by the previous failure would satisfy the check
    // that follows.
    error = Error();
    const auto asArray = UserDefaultsExtended::arrayForKey<Bookmark>("stored", &error);
    QVERIFY(asArray && asArray->isEmpty());
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);

    error = Error();
    // The elements have the requested class here, but the root is an array, and a single object is
    // not picked out of it.
    QVERIFY(!UserDefaultsExtended::objectForKey<Bookmark>("array", &error));
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);

    error = Error();
    const auto otherElements = UserDefaultsExtended::arrayForKey<LabelConfigModel>("array", &error);
    QVERIFY(otherElements && otherElements->isEmpty());
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);
}

void tst_UserDefaultsExtended::storedValueThatIsNoArchive_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::newRow("text") << QVariant("not an archive");
    QTest::newRow("number") << QVariant(12);
    QTest::newRow("list") << QVariant(QVariantList{"a"});
    // The length is passed because the first byte is zero: without it the text would end there and
    // the row would hold no bytes. This row has the right type, QByteArray, and fails by its
    // content; the three above fail already by their type.
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01", 2));
}

void tst_UserDefaultsExtended::storedValueThatIsNoArchive() {
    QFETCH(QVariant, stored);
    UserDefaults::standardUserDefaults().setObject(stored, "key");
    Error error;
    QVERIFY(!UserDefaultsExtended::objectForKey<Bookmark>("key", &error));
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);
    error = Error();
    const auto array = UserDefaultsExtended::arrayForKey<Bookmark>("key", &error);
    QVERIFY(array && array->isEmpty());
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);
}

// Archives that were damaged or made by someone else: an error, never a crash,
// and nothing held beyond what the bytes contain.
void tst_UserDefaultsExtended::damagedArchives_data() {
    QTest::addColumn<QByteArray>("data");
    // Leaves the archive open after "root":, so a row that starts with it adds the root value and
    // one more closing brace. Such rows are well-formed JSON and must be refused for what they
    // say, not for their syntax.
    const QByteArray head = R"({"archiver":"KeyedArchiver","version":1,"root":)";
    QTest::newRow("empty") << QByteArray();
    // The explicit length keeps the bytes behind the embedded zero.
    QTest::newRow("not JSON") << QByteArray("\x93\x00\xff garbage", 12);
    QTest::newRow("JSON but no archive") << QByteArray(R"([1,2,3])");
    QTest::newRow("another archiver")
        << QByteArray(R"({"archiver":"Other","version":1,"root":{}})");
    QTest::newRow("a later version") << QByteArray(
        R"({"archiver":"KeyedArchiver","version":2,"root":{"$class":"Bookmark","values":{}}})");
    // The version is the text "1" instead of the number 1, so a reader that converts types freely
    // would let it pass.
    QTest::newRow("version as text") << QByteArray(
        R"({"archiver":"KeyedArchiver","version":"1","root":{"$class":"Bookmark","values":{}}})");
    QTest::newRow("no root") << QByteArray(R"({"archiver":"KeyedArchiver","version":1})");
    QTest::newRow("root without class") << head + R"({"values":{}}})";
    QTest::newRow("root with a class of another type") << head + R"({"$class":7,"values":{}}})";
    QTest::newRow("values that are no object")
        << head + R"({"$class":"Bookmark","values":["title"]}})";
    QTest::newRow("a value of the wrong type")
        << head + R"({"$class":"Bookmark","values":{"title":12}}})";
    QTest::newRow("a nested object where a text belongs")
        << head + R"({"$class":"Bookmark","values":{"url":{"$class":"Bookmark"}}}})";
    // The brackets balance, so only the depth of 100000 levels is unusual. A parser that recurses
    // for each level without a limit would run out of stack here.
    QTest::newRow("deep nesting") << head + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    // The title alone has MaxArchiveBytes characters, so the text around it takes the archive over
    // the limit. Its structure is that of an ordinary Bookmark.
    QTest::newRow("larger than an archive may be")
        << head + R"({"$class":"Bookmark","values":{"title":")" +
               QByteArray(KeyedArchiver::MaxArchiveBytes, 'x') + R"("}}})";
}

// At this level a failed array read gives nothing at all; the empty list seen in the tests above
// is what arrayForKey() makes of it.
void tst_UserDefaultsExtended::damagedArchives() {
    QFETCH(QByteArray, data);
    Error error;
    QVERIFY(!KeyedUnarchiver::unarchivedObjectOfClass<Bookmark>(data, &error));
    QCOMPARE(error.domain(), Error::CocoaErrorDomain);
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);
    error = Error();
    QVERIFY(!KeyedUnarchiver::unarchivedArrayOfObjectsOfClass<Bookmark>(data, &error));
    QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);
}

void tst_UserDefaultsExtended::everyTruncationIsRefused() {
    Bookmark original;
    original.title = "title";
    original.url = "https://example.org";
    const QByteArray data = archiveOf(original);
    // The whole archive must be readable first, otherwise the loop would pass for data that is
    // refused at any length.
    QVERIFY(KeyedUnarchiver::unarchivedObjectOfClass<Bookmark>(data, nullptr));
    // Runs from the empty prefix up to the archive without its last byte, so even one missing byte
    // at the end has to be noticed. The error is created anew in each pass and cannot carry over.
    for (int length = 0; length < data.size(); ++length) {
        Error error;
        QVERIFY2(!KeyedUnarchiver::unarchivedObjectOfClass<Bookmark>(data.left(length), &error),
                 qPrintable(QString("prefix of %1 bytes").arg(length)));
        QCOMPARE(error.code(), KeyedUnarchiver::ReadCorruptError);
    }
}

QTEST_GUILESS_MAIN(tst_UserDefaultsExtended)
#include "tst_UserDefaultsExtended.moc"
