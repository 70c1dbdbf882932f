// Every key that the screens look up has a text in the English table, and
// every offered language has a text for every English key. The keys come from
// the forms (their "textKey" properties, and the texts of widgets marked
// "localized"), from the LocalString::forKey("...") literals of the code, and
// from screen-text-keys.txt, the keys that the screens look up by other means.

#include "AppConfig.h"
#include "Bundle.h"
#include "StringsTable.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>
#include <QXmlStreamReader>

using platform::StringsTable;

namespace {

using Tables = QMap<QString, QByteArray>;  // language code -> bytes of its table
using KeyOrigins = QMap<QString, QString>; // key -> where it was found

// A file that cannot be opened and an empty file both give an empty array, so callers have to
// check the content themselves.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The keys of one Designer form.
QStringList keysFromForm(const QByteArray& xml, QString* error) {
    // One entry for each widget or action that is still open. Its text and its "localized" mark
    // may come in either order, so both are collected here and judged at the end tag.
    struct Widget {
        QString text; // "text" or "title"
        bool localized = false;
    };
    QStringList keys;
    QList<Widget> widgets;
    QXmlStreamReader reader(xml);
    QString property;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("widget") || name == QLatin1String("action")) {
                // Actions are kept on the same stack, as they carry texts in the same way.
                widgets.append(Widget());
            } else if (name == QLatin1String("property")) {
                // Remembered until the property ends, because the value stands in a child element
                // that does not repeat the name.
                property = reader.attributes().value(QLatin1String("name")).toString();
            } else if ((name == QLatin1String("string") || name == QLatin1String("bool")) &&
                       !widgets.isEmpty() && !property.isEmpty()) {
                // Reads on past the end tag of the value, so the loop next meets the end of the
                // property.
                const QString value = reader.readElementText();
                if (property == QLatin1String("textKey")) {
                    // A "textKey" is a key by itself and needs no "localized" mark.
                    keys.append(value);
                } else if (property == QLatin1String("localized")) {
                    widgets.last().localized = value == QLatin1String("true");
                } else if (property == QLatin1String("text") ||
                           property == QLatin1String("title")) {
                    widgets.last().text = value;
                }
            }
        } else if (reader.isEndElement()) {
            const QStringRef name = reader.name();
            if (name == QLatin1String("property")) {
                // Without this a later string outside a property would be taken for a value of the
                // last one.
                property.clear();
            } else if ((name == QLatin1String("widget") || name == QLatin1String("action")) &&
                       !widgets.isEmpty()) {
                // Elements close from the inside out, so the last entry is the one that ends here.
                // The keys of children therefore come before the key of their parent.
                const Widget widget = widgets.takeLast();
                if (widget.localized) {
                    // A marked widget without a text adds an empty key, which problems() passes
                    // over.
                    keys.append(widget.text);
                }
            }
        }
    }
    // The error text is touched only on failure; the keys read up to the damage are still
    // returned, so the caller must look at the error.
    if (reader.hasError()) {
        *error = reader.errorString();
    }
    return keys;
}

// The literal keys of LocalString::forKey calls in C++ code.
QStringList keysFromCode(const QString& code) {
    // Finds a string literal as the argument, bare or inside one of four wrappers, with spaces
    // allowed between. The capture steps over escaped characters, so an escaped quote does not end
    // the key. With a variable as argument no quote follows and nothing matches.
    static const QRegularExpression call(
        QStringLiteral("LocalString::forKey\\(\\s*(?:(?:QStringLiteral|QLatin1String|QString|"
                       "QString::fromUtf8)\\s*\\(\\s*)?\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList keys;
    auto it = call.globalMatch(code);
    while (it.hasNext()) {
        QString key = it.next().captured(1);
        // The capture is source text, so its escapes are turned into the characters that the
        // program sees: an escaped quote becomes a plain one.
        key.replace(QLatin1String("\\n"), QLatin1String("\n"))
            .replace(QLatin1String("\\\""), QLatin1String("\""))
            .replace(QLatin1String("\\\\"), QLatin1String("\\"));
        keys.append(key);
    }
    return keys;
}

// One key per line; blank lines and lines starting with "#" are left out.
QStringList keysFromList(const QString& text) {
    QStringList keys;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Trimming only decides whether a line is blank. The key itself is kept with its spaces,
        // and "#" marks a comment only in the first column.
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            keys.append(line);
        }
    }
    return keys;
}

// Keys that appear twice in a table's text (JSON keeps only one of them).
QStringList repeatedKeys(const QByteArray& bytes) {
    // Works on the raw text, since a parsed table has already lost the repeat. An entry is seen
    // only where it begins a line, so a table must be written with one entry to a line.
    static const QRegularExpression entry(QStringLiteral("^\\s*\"((?:[^\"\\\\]|\\\\.)*)\"\\s*:"),
                                          QRegularExpression::MultilineOption);
    QStringList seen;
    QStringList repeated;
    auto it = entry.globalMatch(QString::fromUtf8(bytes));
    while (it.hasNext()) {
        const QString key = it.next().captured(1);
        (seen.contains(key) ? repeated : seen).append(key);
    }
    // Every sighting after the first is listed, so a key given three times appears here twice.
    return repeated;
}

// Sorted, so a translation may move its placeholders but not lose, add or change one: "A %1" and
// "%1 A" both give the list "%1".
QStringList placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%[1-9]|<app_name>"));
    QStringList found;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        found.append(it.next().captured());
    }
    found.sort();
    return found;
}

// What is wrong with the tables for the keys; empty when nothing is.
QStringList problems(const KeyOrigins& keys, const Tables& tables, const QStringList& offered) {
    // Matches forms such as "%@", "%d", "%ld" and "%%", but not the numbered "%1".
    static const QRegularExpression printfFormat(QStringLiteral("%(@|l?[dusf]|%)"));
    QStringList found;
    QMap<QString, StringsTable::Texts> texts;
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        QString error;
        // Each table is parsed, offered or not, so damage in an unused one is reported as well.
        texts.insert(it.key(), StringsTable::parse(it.value(), &error));
        if (!error.isEmpty()) {
            found.append(QStringLiteral("%1: unreadable: %2").arg(it.key(), error));
        }
        for (const QString& key : repeatedKeys(it.value())) {
            found.append(QStringLiteral("%1: key \"%2\" given twice").arg(it.key(), key));
        }
    }
    // If there is no English table this is empty, and each key in use is then reported as missing.
    const StringsTable::Texts english = texts.value(QStringLiteral("en"));
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        // An empty key stands for a widget without a text and needs no entry.
        if (!it.key().isEmpty() && !english.contains(it.key())) {
            found.append(QStringLiteral("en: no text for \"%1\" (%2)").arg(it.key(), it.value()));
        }
    }
    for (const QString& language : offered) {
        // A missing table is reported once, not again for each English key.
        if (!tables.contains(language)) {
            found.append(QStringLiteral("%1: offered, but has no table").arg(language));
            continue;
        }
        const StringsTable::Texts table = texts.value(language);
        // English is compared with itself when it is offered, which finds its empty texts and
        // printf formats too.
        for (auto it = english.begin(); it != english.end(); ++it) {
            const auto text = table.constFind(it.key());
            if (text == table.constEnd()) {
                found.append(QStringLiteral("%1: no text for \"%2\"").arg(language, it.key()));
            } else if (text->trimmed().isEmpty()) {
                // One key gives at most one message for a language, and the order of the tests
                // decides which: " " for "A %1" is called empty, not short of a placeholder.
                found.append(QStringLiteral("%1: empty text for \"%2\"").arg(language, it.key()));
            } else if (placeholders(*text) != placeholders(it.value())) {
                found.append(QStringLiteral("%1: placeholders of \"%2\" differ from English")
                                 .arg(language, it.key()));
            } else if (printfFormat.match(*text).hasMatch()) {
                found.append(QStringLiteral("%1: printf format in \"%2\"").arg(language, it.key()));
            }
        }
    }
    return found;
}

QStringList filesUnder(const QString& folder, const QStringList& patterns) {
    QStringList files;
    QDirIterator it(folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(it.next());
    }
    // A directory walk promises no order. Sorting keeps the reported origin of a key the same from
    // run to run.
    files.sort();
    return files;
}

} // namespace

// Stands outside the unnamed namespace because the macro specialises a template of Qt's in the
// global namespace.
Q_DECLARE_METATYPE(Tables)

class TestInterfaceTextKeys : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void test_keysFromForm_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("keys");
        // clang-format off
        QTest::newRow("textKey properties")
            << QByteArray(R"(<ui version="4.0"> <widget class="QWidget" name="Panel"> <widget class="QPushButton" name="connect"> <property name="text"><string>Connect</string></property> <property name="textKey" stdset="0"><string>Connect</string></property> </widget> <widget class="QLabel" name="state"> <property name="textKey" stdset="0"><string>ConnectedTime</string></property> </widget> </widget> </ui>)") << QStringList{"Connect", "ConnectedTime"};
        // The mark comes before the text in one widget and after the title in another; the third
        // is marked false and must give nothing.
        QTest::newRow("localized widgets")
            << QByteArray(R"(<ui version="4.0"> <widget class="QWidget" name="Panel"> <widget class="QPushButton" name="ok"> <property name="localized" stdset="0"><bool>true</bool></property> <property name="text"><string>Ok</string></property> </widget> <widget class="QGroupBox" name="box"> <property name="title"><string>settings_language</string></property> <property name="localized" stdset="0"><bool>true</bool></property> </widget> <widget class="QLabel" name="plain"> <property name="localized" stdset="0"><bool>false</bool></property> <property name="text"><string>not a key</string></property> </widget> </widget> </ui>)") << QStringList{"Ok", "settings_language"};
        // "windowTitle" is a different property from "title", so its value is not taken.
        QTest::newRow("no keys")
            << QByteArray(R"(<ui version="4.0"><widget class="QWidget"> <property name="windowTitle"><string>Title</string></property></widget></ui>)") << QStringList();
        // clang-format on
    }

    void test_keysFromForm() {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, keys);
        QString error;
        QCOMPARE(keysFromForm(xml, &error), keys);
        QCOMPARE(error, QString());
    }

    void test_keysFromCode_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("keys");
        // clang-format off
        QTest::newRow("plain literal")
            << R"(b->setText(LocalString::forKey("Connect"));)" << QStringList{"Connect"};
        QTest::newRow("wrapped literals")
            << "LocalString::forKey(QStringLiteral(\"Retry\")) + "
               "LocalString::forKey( QLatin1String( \"Quit\" ) )"
            << QStringList{"Retry", "Quit"};
        // The scanned code holds the escapes as typed, while the expected key holds real quotes
        // and a real line break.
        QTest::newRow("escapes")
            << "LocalString::forKey(\"say \\\"hi\\\"\\n\")" << QStringList{"say \"hi\"\n"};
        QTest::newRow("variable is no literal") << "LocalString::forKey(key)" << QStringList();
        // clang-format on
    }

    void test_keysFromCode() {
        QFETCH(QString, code);
        QFETCH(QStringList, keys);
        QCOMPARE(keysFromCode(code), keys);
    }

    void test_problems_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<Tables>("tables");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("found");

        const QByteArray en = R"({"a": "A %1", "b": "B <app_name>"})";
        // The empty key must pass without a message, and German may put "%1" and the name in other
        // places than English.
        QTest::newRow("complete") << QStringList{"a", "b", ""}
                                  << Tables{{"en", en},
                                            {"de", R"({"a": "%1 A", "b": "<app_name> B"})"}}
                                  << QStringList{"en", "de"} << QStringList();
        // "test" is the origin that test_problems() gives to its keys.
        QTest::newRow("key without English text")
            << QStringList{"a", "c"} << Tables{{"en", en}} << QStringList{"en"}
            << QStringList{"en: no text for \"c\" (test)"};
        QTest::newRow("offered language lacks a key")
            << QStringList{"a"} << Tables{{"en", en}, {"de", R"({"a": "A %1"})"}}
            << QStringList{"en", "de"} << QStringList{"de: no text for \"b\""};
        QTest::newRow("offered language without a table")
            << QStringList() << Tables{{"en", en}} << QStringList{"en", "fr"}
            << QStringList{"fr: offered, but has no table"};
        // The empty "xx" table lacks both keys, yet gives no message because only "en" is offered.
        QTest::newRow("table of a language not offered is not checked")
            << QStringList() << Tables{{"en", en}, {"xx", "{}"}} << QStringList{"en"}
            << QStringList();
        // With "de" alone offered, English serves as the measure and is not checked itself.
        QTest::newRow("placeholder lost")
            << QStringList() << Tables{{"en", en}, {"de", R"({"a": "A", "b": "B <app_name>"})"}}
            << QStringList{"de"} << QStringList{"de: placeholders of \"a\" differ from English"};
        QTest::newRow("application name written out")
            << QStringList() << Tables{{"en", en}, {"de", R"({"a": "A %1", "b": "B X"})"}}
            << QStringList{"de"} << QStringList{"de: placeholders of \"b\" differ from English"};
        // Neither text has a numbered placeholder, so the placeholder lists agree and the printf
        // test is reached.
        QTest::newRow("printf format")
            << QStringList() << Tables{{"en", R"({"a": "A %@"})"}, {"de", R"({"a": "A %@"})"}}
            << QStringList{"de"} << QStringList{"de: printf format in \"a\""};
        QTest::newRow("empty text")
            << QStringList() << Tables{{"en", en}, {"de", R"({"a": " ", "b": "<app_name>"})"}}
            << QStringList{"de"} << QStringList{"de: empty text for \"a\""};
        // Written with line breaks because repeatedKeys() sees an entry only at the start of a
        // line.
        QTest::newRow("repeated key")
            << QStringList() << Tables{{"en", "{\n  \"a\": \"A\",\n  \"a\": \"B\"\n}"}}
            << QStringList{"en"} << QStringList{"en: key \"a\" given twice"};
        // Damage has two effects: the table is reported as unreadable and, having no texts, also
        // lacks the key in use.
        QTest::newRow("damaged table")
            << QStringList{"a"} << Tables{{"en", R"({"a": )"}} << QStringList{"en"}
            << QStringList{"en: unreadable: unterminated object", "en: no text for \"a\" (test)"};
    }

    void test_problems() {
        QFETCH(QStringList, keys);
        QFETCH(Tables, tables);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, found);
        KeyOrigins origins;
        for (const QString& key : keys) {
            origins.insert(key, QStringLiteral("test"));
        }
        // The order counts too: problems of the tables first, then keys without English text, then
        // the offered languages in their order.
        QCOMPARE(problems(origins, tables, offered), found);
    }

    // The real check, over the repository's tables, forms, code and key list.
    void test_everyKeyHasItsTexts() {
        const QString source = QStringLiteral(VPN_SOURCE_DIR);
        KeyOrigins keys;
        const QString listPath = source + "/tests/client/texts/screen-text-keys.txt";
        const QStringList listed = keysFromList(QString::fromUtf8(readFile(listPath)));
        // A list that cannot be read comes back empty and would quietly drop its keys from the
        // check, so a minimum size is asked for.
        QVERIFY2(listed.size() > 20, "the key list is read");
        for (const QString& key : listed) {
            keys.insert(key, QStringLiteral("screen-text-keys.txt"));
        }
        for (const QString& form : filesUnder(source + "/client/resources", {"*.ui"})) {
            QString error;
            for (const QString& key : keysFromForm(readFile(form), &error)) {
                // A key met again replaces its earlier origin, so a message names the last place
                // where it was found.
                keys.insert(key, QFileInfo(form).fileName());
            }
            // Checked for each form, as a damaged one may have given only part of its keys.
            QVERIFY2(error.isEmpty(), qPrintable(form + ": " + error));
        }
        for (const char* folder : {"/client/ui", "/client/core"}) {
            for (const QString& file :
                 filesUnder(source + QLatin1String(folder), {"*.cpp", "*.h"})) {
                for (const QString& key : keysFromCode(QString::fromUtf8(readFile(file)))) {
                    keys.insert(key, QDir(source).relativeFilePath(file));
                }
            }
        }

        Tables tables;
        for (const QString& file : filesUnder(source + "/client/resources/strings", {"*.json"})) {
            // The file name without its extension is the language code: "de.json" gives "de".
            tables.insert(QFileInfo(file).completeBaseName(), readFile(file));
        }
        // Set before the offered languages and the bundle's copies of the tables are asked for
        // below.
        platform::Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
        QStringList offered;
        for (const QVariant& code : AppConfig::appLocalizations()) {
            offered.append(code.toString());
        }
        // Guards against an empty or wrong list of languages, with which the checks per language
        // would pass without looking at anything.
        QVERIFY(offered.contains("en"));

        const QStringList found = problems(keys, tables, offered);
        // All problems are shown in one message, so a single run tells everything that has to be
        // mended.
        QVERIFY2(found.isEmpty(), qPrintable(found.join('\n')));

        // The bundle carries the same tables.
        for (const QString& language : offered) {
            const QString copy = platform::Bundle::mainBundle().pathForStringsTable(language);
            QVERIFY2(!copy.isNull(), qPrintable(language));
            // Compared byte by byte, so a copy left from an earlier state of the table fails even
            // when its keys are complete.
            QCOMPARE(readFile(copy), tables.value(language));
        }
        // A key used in several places counts once here.
        qInfo("%d keys, %d languages", int(keys.size()), int(offered.size()));
    }
};

QTEST_GUILESS_MAIN(TestInterfaceTextKeys)
#include "tst_InterfaceTextKeys.moc"
