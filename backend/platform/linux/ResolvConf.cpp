/*
 * Turns the text of resolv.conf into lists and settings back into text, and judges such data by
 * comparison alone, without touching a file.
 */
#include "ResolvConf.h"

#include <QRegularExpression>

namespace platform::linuxnet {

ResolvConf parseResolvConf(const QByteArray& text) {
    ResolvConf conf;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';'))) {
            continue;
        }
        const QStringList words =
            line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        const QString& keyword = words.first();
        if (keyword == QLatin1String("nameserver") && words.size() > 1) {
            conf.nameservers.append(words.at(1));
        } else if (keyword == QLatin1String("domain") || keyword == QLatin1String("search")) {
            // The words of several domain and search lines add up in one list.
            conf.search.append(words.mid(1));
        } else if (keyword == QLatin1String("options")) {
            // Kept with its keyword, so that renderResolvConf can write the line back as it is.
            conf.options.append(line);
        }
    }
    return conf;
}

QByteArray renderResolvConf(const QString& resolver, const QString& domain,
                            const QStringList& options, const QString& note) {
    QString text;
    if (!note.isEmpty()) {
        text += QStringLiteral("# ") + note + QLatin1Char('\n');
    }
    // %1 stands twice and takes the domain both times; %2 takes the resolver.
    text += QStringLiteral("domain %1\nsearch %1\nnameserver %2\n").arg(domain, resolver);
    for (const QString& option : options) {
        text += option + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool resolvConfPointsAt(const ResolvConf& conf, const QString& resolver, const QString& domain) {
    // The resolver must be the only nameserver, whereas the domain may be one of several in the
    // search list.
    return conf.nameservers == QStringList{resolver} && conf.search.contains(domain);
}

DnsManager dnsManagerFor(const QString& resolvConfTarget) {
    return resolvConfTarget.startsWith(QLatin1String("/run/systemd/resolve/"))
               ? DnsManager::Resolved
               : DnsManager::File;
}

} // namespace platform::linuxnet
