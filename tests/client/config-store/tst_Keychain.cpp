/*
 * Tests Keychain against a real Secret Service, with the secret-tool program as a second client
 * that writes and reads the same items. The failure cases need another session bus, so they start
 * this same executable as a child with KEYCHAIN_PROBE set; main() then calls runProbe() in place
 * of the tests. The child prints its results as name=value lines, which the parent searches,
 * together with the child's error output, for the expected errors and for the secret, which must
 * not appear.
 */
#include "Keychain.h"
#include "Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <cstdio>

using platform::Keychain;

namespace {
// A service name for these tests alone, so init() can delete items without touching those of the
// client.
const QString service = QStringLiteral("vaz.urozereder.test.keychain");
const QString probeSecret = QStringLiteral("probe-secret-7f3a91");

// Child mode: one store and one read without a usable Secret Service.
int runProbe() {
    // Keeps the child well inside the parent's waits of 30 and 60 seconds. The stalled-bus test
    // expects this number in the error text, so change both together.
    Keychain::setTimeoutMs(2000);
    Keychain keychain(service);
    QString storeError;
    const bool stored = keychain.set(QStringLiteral("probe"), probeSecret, &storeError);
    QString readError;
    const QString value = keychain.get(QStringLiteral("probe"), &readError);
    // Reports whether the value is null, not the value itself, because the parent checks that the
    // secret is absent from this output.
    std::printf("stored=%d\nstoreError=%s\nvalueNull=%d\nreadError=%s\n", stored ? 1 : 0,
                qPrintable(storeError), value.isNull() ? 1 : 0, qPrintable(readError));
    return 0;
}

// Runs secret-tool and returns what it printed, or a null text if it did not start or finish in
// time. Calls that store something drop the result; the keychain read that follows them shows
// whether the item arrived.
QString secretTool(const QStringList& arguments, const QByteArray& input = QByteArray()) {
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    if (!process.waitForStarted(10000)) {
        return QString();
    }
    // For a store command this is the secret, and closing the channel marks its end. For lookup
    // and search the input is empty.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished(5000);
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

class TestKeychain : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Items outlive the process, so leftovers of an earlier run are removed first. Removing an
    // absent item counts as success, which makes this work on a fresh keyring as well.
    void init() {
        Keychain keychain(service);
        QVERIFY(keychain.remove(QStringLiteral("a")));
        QVERIFY(keychain.remove(QStringLiteral("b")));
    }

    void test_roundTrip() {
        Keychain keychain(service);
        QString error;
        QVERIFY(keychain.get(QStringLiteral("a"), &error).isNull());
        // A null value with an empty error means the item is absent; a failed read also gives null
        // but fills in the error. Callers need both to tell the two apart.
        QVERIFY(error.isEmpty());

        // Spaces, quotes and non-ASCII letters must come back unchanged.
        const QString value = QStringLiteral("päss wörd ✓ \"quoted\"");
        QVERIFY(keychain.set(QStringLiteral("a"), value, &error));
        QCOMPARE(keychain.get(QStringLiteral("a")), value);
        QVERIFY(keychain.get(QStringLiteral("b")).isNull());

        // Replacing keeps one item with the new value.
        QVERIFY(keychain.set(QStringLiteral("a"), QStringLiteral("second")));
        QCOMPARE(keychain.get(QStringLiteral("a")), QStringLiteral("second"));

        // An empty text is a value, not an absence.
        QVERIFY(keychain.set(QStringLiteral("b"), QStringLiteral("")));
        QVERIFY(!keychain.get(QStringLiteral("b")).isNull());
        QVERIFY(keychain.get(QStringLiteral("b")).isEmpty());

        // Another service does not see the item.
        QVERIFY(Keychain(service + QStringLiteral(".other")).get(QStringLiteral("a")).isNull());
    }

    void test_setNullRemoves() {
        Keychain keychain(service);
        QVERIFY(keychain.set(QStringLiteral("a"), QStringLiteral("value")));
        // Storing a null text is a removal and reports success, unlike the empty text in
        // test_roundTrip(), which is kept as a value.
        QVERIFY(keychain.set(QStringLiteral("a"), QString()));
        QVERIFY(keychain.get(QStringLiteral("a")).isNull());
        QVERIFY(keychain.remove(QStringLiteral("a"))); // absent: still fine
    }

    void test_itemsAreSharedWithOtherSecretServiceClients() {
        Keychain keychain(service);
        QVERIFY(keychain.set(QStringLiteral("a"), QStringLiteral("from-us")));
        // Finding the item from outside depends on the attribute names service and account, so
        // renaming them in Keychain would cut off other clients.
        QCOMPARE(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                             QStringLiteral("account"), QStringLiteral("a")}),
                 QStringLiteral("from-us"));

        secretTool({QStringLiteral("store"), QStringLiteral("--label=test"),
                    QStringLiteral("service"), service, QStringLiteral("account"),
                    QStringLiteral("b")},
                   "from-secret-tool");
        QCOMPARE(keychain.get(QStringLiteral("b")), QStringLiteral("from-secret-tool"));
        // Replacing an item stored by another tool leaves no stale copy behind.
        QVERIFY(keychain.set(QStringLiteral("b"), QStringLiteral("replaced")));
        QCOMPARE(keychain.get(QStringLiteral("b")), QStringLiteral("replaced"));
        QVERIFY(keychain.remove(QStringLiteral("b")));
        QVERIFY(keychain.get(QStringLiteral("b")).isNull());
    }

    // Guards against replacing an item by deleting it and storing it anew, which would leave a
    // moment without any item. A single process could not notice that gap, so a shell loop reads
    // while this one writes.
    void test_replacingNeverLeavesTheItemAbsent() {
        Keychain keychain(service);
        QVERIFY(keychain.set(QStringLiteral("a"), QStringLiteral("v0")));
        // A reader in another process looks the item up again and again while
        // it is replaced: it must find a value every time.
        QProcess reader;
        // The loop prints ready before its first lookup and MISSING whenever a lookup fails, and
        // it ends once the stop file exists.
        reader.start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("echo ready; while [ ! -e '%1' ]; do "
                                     "secret-tool lookup service '%2' account a >/dev/null "
                                     "|| echo MISSING; done")
                          .arg(m_dir.filePath(QStringLiteral("stop-reader")), service)});
        QVERIFY(reader.waitForStarted(10000));
        // Waits for the ready line, so the writes do not start before the reader runs.
        QVERIFY(reader.waitForReadyRead(10000));
        // Writes v1 to v40, which gives the reader many chances to meet a gap.
        for (int i = 1; i <= 40; ++i) {
            QVERIFY(keychain.set(QStringLiteral("a"), QStringLiteral("v%1").arg(i)));
        }
        // Opening for writing creates the file, and that ends the loop. It has to come before the
        // wait below, which would otherwise run into its time-out.
        QFile(m_dir.filePath(QStringLiteral("stop-reader"))).open(QIODevice::WriteOnly);
        QVERIFY(reader.waitForFinished(30000));
        QVERIFY2(!reader.readAllStandardOutput().contains("MISSING"),
                 "a reader found no item while it was replaced");
        QFile::remove(m_dir.filePath(QStringLiteral("stop-reader")));
        QCOMPARE(keychain.get(QStringLiteral("a")), QStringLiteral("v40"));
        // One item, not one per write.
        const QString all = secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                                        QStringLiteral("service"), service,
                                        QStringLiteral("account"), QStringLiteral("a")});
        // The tool prints one such line per item found, so 40 writes that each added an item would
        // be counted here.
        QCOMPARE(all.count(QStringLiteral("secret = ")), 1);
    }

    // An account named to keepInMemory() is read from the Secret Service once and then answered
    // from memory, while set() and remove() still write through. The test uses an account of its
    // own, because the setting belongs to the process and would change how "a" and "b" behave in
    // other tests.
    void test_keptItemsComeFromMemoryAfterTheFirstRead() {
        const QString kept = QStringLiteral("kept");
        Keychain::keepInMemory(service, {kept});
        Keychain keychain(service);
        // This removal must not count as the first read: the next get() still has to find the item
        // stored from outside.
        QVERIFY(keychain.remove(kept));
        secretTool({QStringLiteral("store"), QStringLiteral("--label=test"),
                    QStringLiteral("service"), service, QStringLiteral("account"), kept},
                   "first");
        // Not read yet: the Secret Service answers.
        QCOMPARE(keychain.get(kept), QStringLiteral("first"));
        // Read once: a change behind our back is not seen, ours are.
        secretTool({QStringLiteral("store"), QStringLiteral("--label=test"),
                    QStringLiteral("service"), service, QStringLiteral("account"), kept},
                   "changed elsewhere");
        QCOMPARE(keychain.get(kept), QStringLiteral("first"));
        QVERIFY(keychain.set(kept, QStringLiteral("ours")));
        // A second object for the same service sees the new value too, so the old text "first"
        // must not linger in either place.
        QCOMPARE(Keychain(service).get(kept), QStringLiteral("ours"));
        QCOMPARE(secretTool({QStringLiteral("lookup"), QStringLiteral("service"), service,
                             QStringLiteral("account"), kept}),
                 QStringLiteral("ours"));
        QVERIFY(keychain.remove(kept));
        // The removal has to clear the copy in memory as well, or the old value would come back
        // here.
        QVERIFY(keychain.get(kept).isNull());
        // Items not named stay read from the Secret Service every time.
        QVERIFY(keychain.set(QStringLiteral("a"), QStringLiteral("mine")));
        secretTool({QStringLiteral("store"), QStringLiteral("--label=test"),
                    QStringLiteral("service"), service, QStringLiteral("account"),
                    QStringLiteral("a")},
                   "theirs");
        QCOMPARE(keychain.get(QStringLiteral("a")), QStringLiteral("theirs"));
    }

    void test_withoutSecretServiceFailsClearly_data() {
        QTest::addColumn<QString>("busAddress");
        // The first row names a socket that does not exist; the second, with an empty text, means
        // that the variable is taken out altogether.
        QTest::newRow("dead bus address") << QStringLiteral("unix:path=/nonexistent/bus");
        QTest::newRow("no bus, no display") << QString();
    }

    // Expects a prompt and clear failure when no session bus can be reached. The child gets its
    // own environment, so the bus address of this process stays as it is for the other tests.
    void test_withoutSecretServiceFailsClearly() {
        QFETCH(QString, busAddress);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KEYCHAIN_PROBE"), QStringLiteral("1"));
        // Without a display, D-Bus cannot start a bus of its own through X11 and hide the failure.
        environment.remove(QStringLiteral("DISPLAY"));
        if (busAddress.isEmpty()) {
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        } else {
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        }
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(probe.waitForStarted(10000));
        const bool finished = probe.waitForFinished(30000);
        if (!finished) {
            probe.kill();
            probe.waitForFinished(5000);
        }
        // Checked only after the child has been killed and collected, since a failed check returns
        // at once.
        QVERIFY2(finished, "the keychain call did not end");
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        const QString err = QString::fromUtf8(probe.readAllStandardError());
        QVERIFY2(out.contains(QStringLiteral("stored=0")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("valueNull=1")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("storeError=Keychain: cannot store item 'probe'")),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("readError=Keychain: cannot read item 'probe'")),
                 qPrintable(out));
        // The child prints its own results to standard output, so this copy of the message on
        // standard error comes from the keychain code.
        QVERIFY(err.contains(QStringLiteral("Keychain: cannot store item 'probe'")));
        QVERIFY(!out.contains(probeSecret));
        QVERIFY(!err.contains(probeSecret));
    }

    void test_keyringWaitingForAPromptTimesOut() {
        // A fresh session bus whose keyring daemon is started on demand has no
        // unlocked collection: storing waits for a prompt nobody answers.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KEYCHAIN_PROBE"), QStringLiteral("1"));
        // The home and data folders point to the temporary folder, so the new keyring daemon does
        // not find the user's own keyrings, one of which might be unlocked.
        environment.insert(QStringLiteral("HOME"), m_dir.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.path() + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           m_dir.path() + QStringLiteral("/config"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess probe;
        probe.setProcessEnvironment(environment);
        // dbus-run-session starts a bus, runs the probe on it and ends the bus when the probe
        // exits.
        probe.start(QStringLiteral("dbus-run-session"),
                    {QStringLiteral("--"), QCoreApplication::applicationFilePath()});
        const bool finished = probe.waitForStarted(10000) && probe.waitForFinished(60000);
        if (!finished) {
            probe.kill();
            probe.waitForFinished(5000);
        }
        QVERIFY2(finished, "the keychain call did not end");
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        // Only the store result is checked here, as it is storing that needs an unlocked
        // collection.
        QVERIFY2(out.contains(QStringLiteral("stored=0")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("storeError=Keychain: cannot store item 'probe'")),
                 qPrintable(out));
        QVERIFY(!out.contains(probeSecret));
        QVERIFY(!QString::fromUtf8(probe.readAllStandardError()).contains(probeSecret));
    }

    void test_timeOutEndsAStalledCall() {
        // A bus that accepts the connection but never answers: only the time-out ends it.
        QProcess stall;
        // The script prints ready only after listen(), so the probe can connect once that line is
        // read. It keeps every accepted socket in a list; if one were dropped, Python would close
        // it, and the probe would see a lost connection instead of silence.
        stall.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import socket,sys,time\n"
                                    "s=socket.socket(socket.AF_UNIX)\n"
                                    "s.bind(sys.argv[1]); s.listen(4)\n"
                                    "print('ready', flush=True)\n"
                                    "c=[]\n"
                                    "while True: c.append(s.accept())\n"),
                     stallSocket()});
        QVERIFY(stall.waitForStarted(10000));
        QVERIFY(stall.waitForReadyRead(10000));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KEYCHAIN_PROBE"), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + stallSocket());
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(QCoreApplication::applicationFilePath(), QStringList());
        const bool finished = probe.waitForStarted(10000) && probe.waitForFinished(30000);
        if (!finished) {
            probe.kill();
            probe.waitForFinished(5000);
        }
        // The script loops forever, so it is stopped before the first check that could leave the
        // test.
        stall.kill();
        stall.waitForFinished(5000);
        QVERIFY2(finished, "the keychain call did not end");
        const QString out = QString::fromUtf8(probe.readAllStandardOutput());
        QVERIFY2(out.contains(QStringLiteral("stored=0")), qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("no answer from the Secret Service within 2000 ms")),
                 qPrintable(out));
        QVERIFY(!out.contains(probeSecret));
    }

private:
    // Used for both the listening socket and the bus address, so the two cannot drift apart.
    QString stallSocket() const { return m_dir.path() + QStringLiteral("/stalled-bus"); }
    QTemporaryDir m_dir;
};

// Written out instead of QTEST_GUILESS_MAIN, because the probe has to branch off before QtTest
// starts. The probe creates no QCoreApplication, so the keychain calls in it must work without a
// Qt event loop.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("KEYCHAIN_PROBE")) {
        return runProbe();
    }
    QCoreApplication app(argc, argv);
    TestKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_Keychain.moc"
