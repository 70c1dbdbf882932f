/*
 * Converts a cluster to and from a one-line XML text, and writes a list of clusters as a document
 * of its own. The values are matched by position, so toString and fromString must keep the same
 * field order.
 */
#include "VpnCluster.h"

#include "VpnXmlText.h"

#include <QXmlStreamWriter>

namespace {
const QString kRoot = QStringLiteral("VpnCluster");
// Written as element text, so its angle brackets are escaped in the XML and restored on reading. A
// server name must not contain it, or it would be split in two.
const QString kSeparator = QStringLiteral("<separator>");
} // namespace

QString VpnCluster::toString() const {
    return VpnXmlText::write(
        kRoot, {{QStringLiteral("name"), name, false},
                {QStringLiteral("description"), description, false},
                {QStringLiteral("country"), country, false},
                {QStringLiteral("servers"), servers.join(kSeparator), servers.isEmpty()}});
}

VpnCluster VpnCluster::fromString(const QString& text) {
    const QStringList values = VpnXmlText::read(text, kRoot, 4);
    VpnCluster cluster;
    QString* fields[] = {&cluster.name, &cluster.description, &cluster.country};
    // A text cut short still fills the leading fields: two values set name and description only.
    for (int i = 0; i < values.size() && i < 3; ++i) {
        *fields[i] = values.at(i);
    }
    if (values.size() == 4) {
        // Skipping empty parts turns an empty element into an empty list, not a list with one
        // empty name.
        cluster.servers = values.at(3).split(kSeparator, Qt::SkipEmptyParts);
    }
    return cluster;
}

// The order of the servers counts too.
bool VpnCluster::operator==(const VpnCluster& other) const {
    return name == other.name && description == other.description && country == other.country &&
           servers == other.servers;
}

QString clusterListToString(const QList<VpnCluster>& clusters) {
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument();
    if (clusters.isEmpty()) {
        writer.writeEmptyElement(QStringLiteral("clusters"));
    } else {
        writer.writeStartElement(QStringLiteral("clusters"));
        for (const VpnCluster& cluster : clusters) {
            writer.writeStartElement(QStringLiteral("cluster"));
            writer.writeTextElement(QStringLiteral("name"), cluster.name);
            writer.writeTextElement(QStringLiteral("description"), cluster.description);
            writer.writeTextElement(QStringLiteral("country"), cluster.country);
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    writer.writeEndDocument();
    // Drops the line feed at the end; those inside values stay, unlike in VpnXmlText::write.
    return text.trimmed();
}
