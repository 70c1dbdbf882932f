/*
 * Checks how Bundle finds its folder, its resources and its Info.plist, using throw-away bundles
 * built by BundleFixture. The path set by setMainBundlePath() is shared by the whole process, so
 * cleanup() resets it after each test. To see a program find the bundle around it, one test starts
 * a copy of this executable inside a fixture, and the BUNDLE_PROBE variable tells parent and child
 * apart.
 */
#include "Bundle.h"

#include "BundleFixture.h"

#include <QCoreApplication>
#include <QtTest>

using platform::Bundle;

class TestBundle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A failed check leaves its test early, so the reset stands here and not at the end of each
    // test.
    void cleanup() { Bundle::setMainBundlePath(QString()); }

    void test_resourcesAndInformation() {
        BundleFixture fixture;
        QVERIFY(fixture.writeInfo({{"CFBundleIdentifier", "org.example.fixture"}}));
        QVERIFY(fixture.writeResource("Present.plist", QByteArray("x")));
        Bundle::setMainBundlePath(fixture.path());
        const Bundle bundle = Bundle::mainBundle();
        QCOMPARE(bundle.bundlePath(), fixture.path());
        QCOMPARE(bundle.resourcePath(), fixture.resourcePath());
        QCOMPARE(bundle.pathForResource("Present", "plist"),
                 fixture.resourcePath() + "/Present.plist");
        QVERIFY(bundle.pathForResource("Absent", "plist").isNull());
        QVERIFY(bundle.pathForResource("Present", "txt").isNull());
        // A name that climbs out of the resource folder with ".." finds nothing.
        QVERIFY(bundle.pathForResource("../Info", "plist").isNull());
        QCOMPARE(bundle.bundleIdentifier(), QStringLiteral("org.example.fixture"));

        // Read afresh on every call.
        QVERIFY(fixture.writeInfo({{"CFBundleIdentifier", "org.example.changed"}}));
        QCOMPARE(Bundle::mainBundle().bundleIdentifier(), QStringLiteral("org.example.changed"));
        QVERIFY(QFile::remove(fixture.path() + "/Contents/Info.plist"));
        QVERIFY(Bundle::mainBundle().infoDictionary().isEmpty());
        // A missing Info.plist is no error: it gives an empty dictionary and, from that, a null
        // identifier.
        QVERIFY(Bundle::mainBundle().bundleIdentifier().isNull());
    }

    void test_identifierMustBeText() {
        BundleFixture fixture;
        // The number 12 is not turned into the text "12".
        QVERIFY(fixture.writeInfo({{"CFBundleIdentifier", 12}}));
        QVERIFY(Bundle(fixture.path()).bundleIdentifier().isNull());
    }

    void test_mainBundleOfTheRunningProgram() {
        // A program outside a bundle layout is its own folder's bundle.
        QCOMPARE(Bundle::mainBundle().bundlePath(), QCoreApplication::applicationDirPath());
        Bundle::setMainBundlePath(VPN_BUNDLE_DIR);
        QCOMPARE(Bundle::mainBundle().bundleIdentifier(), QStringLiteral("vaz.urozereder.udu.vav"));
        Bundle::setMainBundlePath(QString());
        QCOMPARE(Bundle::mainBundle().bundlePath(), QCoreApplication::applicationDirPath());
    }

    void test_programInsideABundleFindsIt() {
        // Run a copy of this program from Contents/MacOS of a fixture bundle.
        if (qEnvironmentVariableIsSet("BUNDLE_PROBE")) {
            QSKIP("probe run");
        }
        BundleFixture fixture;
        QVERIFY(fixture.writeInfo({{"CFBundleIdentifier", "org.example.inside"}}));
        const QString copy = fixture.path() + "/Contents/MacOS/probe";
        // QFile::copy() creates no folders, so the fixture must already contain Contents/MacOS.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QProcess probe;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("BUNDLE_PROBE", "1");
        probe.setProcessEnvironment(environment);
        // Naming the test function on the command line makes the child run that one alone.
        probe.start(copy, {"test_printMainBundle"});
        QVERIFY(probe.waitForFinished(30000));
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(out.contains("main bundle: " + fixture.path() + " org.example.inside"),
                 qPrintable(out));
    }

    void test_printMainBundle() {
        if (!qEnvironmentVariableIsSet("BUNDLE_PROBE")) {
            QSKIP("only in the probe run");
        }
        const Bundle bundle = Bundle::mainBundle();
        // The parent searches for this exact line among QtTest's own output, so both texts must
        // change together.
        std::printf("main bundle: %s %s\n", qPrintable(bundle.bundlePath()),
                    qPrintable(bundle.bundleIdentifier()));
    }
};

QTEST_GUILESS_MAIN(TestBundle)
#include "tst_Bundle.moc"
