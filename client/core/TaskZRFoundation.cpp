/*
 * Runs shell commands and manages the application's login item. The run method waits for the
 * command and returns its output as text, with the empty text for each failure, so the reason is
 * found only in the log. The login item methods work through platform::LoginItems and log their
 * results. Adding, finding and removing the application's entry all use ZRConfig::appName(), which
 * must stay the same between those calls for the entry to be found again.
 */
#include "TaskZRFoundation.h"

#include "Bundle.h"
#include "Error.h"
#include "Log.h"
#include "LoginItems.h"
#include "ProcessRunner.h"
#include "ZRConfig.h"

#include <QFileInfo>
#include <QTextCodec>

#include <cstdio>

#ifndef VPN_INSTALLED_BUNDLE_DIR
// A default for builds that do not define the folder. It must be a string literal, because
// builtInApplicationPath joins it to another literal at compile time.
#define VPN_INSTALLED_BUNDLE_DIR "/opt/calvenor/VPN by Calvenor.app"
#endif

using platform::Log;
using platform::LogLevel;
using platform::ProcessResult;

namespace {

// The default log: no subsystem, no category.
void logRunFailure(const QString& message) {
    Log::write(QString(), QString(), LogLevel::Error, message);
}

// The child's error output goes where it would have gone had it inherited ours.
void passOnErrorOutput(const QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        std::fflush(stderr);
    }
}

QString executableOfBundle(const platform::Bundle& bundle) {
    const QVariant name = bundle.infoDictionary().value(QStringLiteral("CFBundleExecutable"));
    // The entry must be a plain file name: an empty one would leave the path at the folder itself,
    // and one with a slash could lead out of it.
    if (name.type() != QVariant::String || name.toString().isEmpty() ||
        name.toString().contains(QLatin1Char('/'))) {
        return QString();
    }
    const QString path = bundle.bundlePath() + QStringLiteral("/Contents/MacOS/") + name.toString();
    const QFileInfo info(path);
    // Null tells builtInApplicationPath to use its fallback.
    return info.isFile() && info.isExecutable() ? path : QString();
}

QStringList loggedLoginItemNames() {
    const QStringList names = platform::LoginItems::names();
    Log::plain(QStringLiteral("+[NSTask(ZRFoundation) getLoginItems]: result: '%1'.")
                   .arg(names.join(QStringLiteral(", "))));
    return names;
}

} // namespace

QString TaskZRFoundation::run(const QString& commandLine, int timeoutMs) {
    platform::ProcessOptions options;
    options.finishTimeoutMs = timeoutMs;
    // The command line is a single argument to sh -c, so the shell itself interprets quotes, pipes
    // and variables in it, and quoting is up to the caller.
    const ProcessResult result = platform::ProcessRunner::run(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine}, options);
    // Done before the outcome is looked at, so the command's error text also appears after a
    // time-out or when there is no normal output.
    passOnErrorOutput(result.standardError);

    if (result.outcome == ProcessResult::Outcome::FailedToStart) {
        const platform::Error error = platform::Error::withDescription(
            platform::Error::CocoaErrorDomain, 4,
            QStringLiteral("The shell could not be started (%1).").arg(result.error));
        logRunFailure(QStringLiteral("Run External Task ERROR: '%1', 'success': '%2'.")
                          .arg(error.debugDescription(), QStringLiteral("NO")));
        return QStringLiteral("");
    }
    if (result.outcome == ProcessResult::Outcome::TimedOut) {
        // The output stops short of its end: no answer at all is safer than a part.
        logRunFailure(
            QStringLiteral("Run External Task WARNING: '%1'.")
                .arg(QStringLiteral("The command did not end within %1 ms.").arg(timeoutMs)));
        return QStringLiteral("");
    }
    // A command that succeeds without printing anything ends here too. The exit status is not
    // consulted, so a command that fails but prints valid text has that text returned.
    if (result.standardOutput.isEmpty()) {
        logRunFailure(QStringLiteral("Run External Task WARNING: '%1'.")
                          .arg(QStringLiteral("Missing output data.")));
        return QStringLiteral("");
    }
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(
        result.standardOutput.constData(), result.standardOutput.size(), &state);
    // Output that is not valid UTF-8, or that ends in the middle of a character, is dropped whole
    // rather than returned with replacement characters.
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        logRunFailure(QStringLiteral("Run External Task FAILED with error: '%1'.")
                          .arg(QStringLiteral("Can't serialize task output data.")));
        return QStringLiteral("");
    }
    return text;
}

QString TaskZRFoundation::builtInApplicationPath() {
    // The running bundle's own executable comes first; the fallback path is put together without
    // looking at the disk.
    const QString running = executableOfBundle(platform::Bundle::mainBundle());
    if (!running.isEmpty()) {
        return running;
    }
    return QStringLiteral(VPN_INSTALLED_BUNDLE_DIR "/Contents/MacOS/") + ZRConfig::appName();
}

bool TaskZRFoundation::namesContain(const QStringList& names, const QString& name) {
    // Every text contains the empty text, so an empty name would otherwise match the first item.
    if (name.isEmpty()) {
        return false;
    }
    for (const QString& item : names) {
        // A part of the item is enough: "App" is found in "App Helper", but not in "app".
        if (item.contains(name, Qt::CaseSensitive)) {
            return true;
        }
    }
    return false;
}

QString TaskZRFoundation::getLoginItems() {
    return loggedLoginItemNames().join(QStringLiteral(", "));
}

bool TaskZRFoundation::appIsInLoginItems() {
    // Fetching the names also writes the whole list to the log, before the YES or NO line.
    const bool member = namesContain(loggedLoginItemNames(), ZRConfig::appName());
    Log::plain(QStringLiteral("+[NSTask(ZRFoundation) appIsInLoginItems]: %1")
                   .arg(member ? QStringLiteral("YES") : QStringLiteral("NO")));
    return member;
}

bool TaskZRFoundation::addAppToLoginItems() {
    // The returned text is not used: true means that the attempt was made, and a failure shows
    // only in the log.
    addLoginItemAtPath(builtInApplicationPath(), ZRConfig::appName());
    return true;
}

bool TaskZRFoundation::removeAppFromLoginItems() {
    deleteLoginItemWithName(ZRConfig::appName());
    return true;
}

QString TaskZRFoundation::addLoginItemAtPath(const QString& path, const QString& name) {
    QString error;
    QString result = platform::LoginItems::add(name, path, &error);
    // A null result marks failure; it is logged and turned into the empty text, so the caller gets
    // a non-null text either way.
    if (result.isNull()) {
        Log::plain(QStringLiteral("|LoginItems| %1").arg(error));
        result = QStringLiteral("");
    }
    Log::plain(QStringLiteral("+[NSTask(ZRFoundation) addLoginItemAtPath:]: %1, result: '%2'.")
                   .arg(path, result));
    return result;
}

QString TaskZRFoundation::deleteLoginItemWithName(const QString& name) {
    QString error;
    if (!platform::LoginItems::remove(name, &error)) {
        Log::plain(QStringLiteral("|LoginItems| %1").arg(error));
    }
    // The result is empty after success and failure alike; only the error line logged above tells
    // them apart.
    const QString result = QStringLiteral("");
    Log::plain(QStringLiteral("+[NSTask(ZRFoundation) deleteLoginItemWithName:]: %1, result: '%2'.")
                   .arg(name, result));
    return result;
}
