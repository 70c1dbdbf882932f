/*
 * Reads three short firmware files below a root directory and makes one model name of them. Each
 * file is cleaned to a single line of text, and an unreadable or overlong one counts as empty,
 * which in turn counts as a placeholder. The choice between the sources is made apart from the
 * file access, on plain strings.
 */
#include "HardwareModel.h"

#include <QFile>
#include <QStringList>

namespace platform {

namespace {

// Firmware strings are short; a longer file is not one.
const qint64 MaxFieldBytes = 256;

QString readField(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Asks for one byte more than allowed to detect a longer file by its content, as sizes
    // reported under /sys and /proc do not tell it. 256 bytes pass, 257 are refused.
    const QByteArray bytes = file.read(MaxFieldBytes + 1);
    if (bytes.size() > MaxFieldBytes) {
        return QString();
    }
    QString text;
    for (const QChar c : QString::fromUtf8(bytes)) {
        // The device tree ends its strings with NUL; no control character belongs in a name.
        text += c.unicode() < 0x20 || c.unicode() == 0x7f ? QLatin1Char(' ') : c;
    }
    // Also removes the blank that a closing NUL has just become, and joins runs of blanks into
    // one.
    return text.simplified();
}

} // namespace

// Compares the whole text in lower case, so entries of the list must be lower case, and a longer
// name that merely contains "unknown" is kept.
bool HardwareModel::isPlaceholder(const QString& text) {
    static const QStringList placeholders{QStringLiteral("to be filled by o.e.m."),
                                          QStringLiteral("system product name"),
                                          QStringLiteral("system manufacturer"),
                                          QStringLiteral("default string"),
                                          QStringLiteral("not applicable"),
                                          QStringLiteral("not specified"),
                                          QStringLiteral("none"),
                                          QStringLiteral("o.e.m."),
                                          QStringLiteral("oem"),
                                          QStringLiteral("unknown")};
    const QString simplified = text.simplified();
    return simplified.isEmpty() || placeholders.contains(simplified.toLower());
}

// Vendor "Maker" with product "Book 5" gives "Maker Book 5"; product "maker Book 5" is returned
// unchanged, as the prefix test ignores case.
QString HardwareModel::modelFrom(const QString& vendor, const QString& product,
                                 const QString& deviceTreeModel) {
    const QString name = product.simplified();
    const QString maker = vendor.simplified();
    if (!isPlaceholder(name)) {
        if (isPlaceholder(maker) || name.startsWith(maker, Qt::CaseInsensitive)) {
            return name;
        }
        return maker + QLatin1Char(' ') + name;
    }
    // Reached only when the product is a placeholder; a usable vendor alone is then dropped, since
    // it names no model.
    const QString board = deviceTreeModel.simplified();
    return isPlaceholder(board) ? QStringLiteral("") : board;
}

QString HardwareModel::modelIdentifier(const QString& root) {
    // Adds the slash only where it is missing, so "/" and a test directory with or without one all
    // give valid paths.
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return modelFrom(readField(base + QStringLiteral("sys/class/dmi/id/sys_vendor")),
                     readField(base + QStringLiteral("sys/class/dmi/id/product_name")),
                     readField(base + QStringLiteral("proc/device-tree/model")));
}

} // namespace platform
