/*
 * Writes and reads a flat XML document: one root whose children each hold one text. Element names
 * are written but not compared on reading, so the order of the children carries the meaning.
 */
#include "VpnXmlText.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace VpnXmlText {

QString write(const QString& root, const QList<Field>& fields) {
    QString text;
    QXmlStreamWriter writer(&text);
    writer.writeStartDocument();
    writer.writeStartElement(root);
    for (const Field& field : fields) {
        if (field.emptyElement) {
            writer.writeEmptyElement(field.element);
        } else {
            writer.writeTextElement(field.element, field.value);
        }
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    // This also takes line feeds out of the values: "a\nb" comes back as "ab".
    text.remove(QLatin1Char('\n'));
    return text.trimmed();
}

QStringList read(const QString& text, const QString& root, int count) {
    QStringList values;
    QXmlStreamReader reader(text);
    if (reader.readNext() != QXmlStreamReader::StartDocument ||
        reader.documentVersion() != QLatin1String("1.0")) {
        return values;
    }
    if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != root) {
        return values;
    }
    while (values.size() < count && reader.readNextStartElement()) {
        const QString value = reader.readElementText();
        // A child with nested elements raises this error; its text is dropped, the earlier values
        // are kept.
        if (reader.hasError()) {
            break;
        }
        values.append(value);
    }
    return values;
}

} // namespace VpnXmlText
