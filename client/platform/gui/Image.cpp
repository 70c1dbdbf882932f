/*
 * Finds images by name in the main bundle and draws them at the size asked for. An Image holds
 * only the path, size and kind of its file; the pixels are read or rendered again when pixmap() or
 * paint() needs them. Two caches save work: one from names to Images, and Qt's application-wide
 * pixmap cache for scaled results.
 */
#include "Image.h"

#include "Bundle.h"

#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace platform {

namespace {

QHash<QString, Image>& cache() {
    static QHash<QString, Image> images;
    return images;
}

QString existing(const QString& path) {
    return QFileInfo(path).isFile() ? path : QString();
}

// The first hit wins: an SVG goes before a PNG of the same name, and both go before a flag.
QString findPath(const QString& name) {
    const QString resources = Bundle::mainBundle().resourcePath();
    for (const QString& candidate :
         {resources + QStringLiteral("/images/") + name + QStringLiteral(".svg"),
          resources + QStringLiteral("/images/") + name + QStringLiteral(".png"),
          resources + QStringLiteral("/flags/") + name + QStringLiteral(".svg")}) {
        if (!existing(candidate).isEmpty()) {
            return candidate;
        }
    }
    return QString();
}

} // namespace

bool Image::isPlainName(const QString& name) {
    // The class holds no dot or slash, and "+" asks for at least one character, so an empty name
    // is not plain.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(name).hasMatch();
}

Image Image::named(const QString& name) {
    if (!isPlainName(name)) {
        return Image();
    }
    // The resource path is part of the key, so the same name under another bundle folder is a
    // separate entry.
    const QString key = Bundle::mainBundle().resourcePath() + QLatin1Char('|') + name;
    auto it = cache().constFind(key);
    if (it != cache().constEnd()) {
        return *it;
    }
    Image image = fromFile(findPath(name));
    image.m_name = image.isNull() ? QString() : name;
    // Null results are stored too: a missing name is not searched for again until clearCache(),
    // even if its file appears later.
    cache().insert(key, image);
    return image;
}

Image Image::fromFile(const QString& path) {
    Image image;
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return image;
    }
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QSvgRenderer renderer(path);
        if (!renderer.isValid()) {
            return image;
        }
        image.m_vector = true;
        image.m_animated = renderer.animated();
        image.m_size = renderer.defaultSize();
    } else {
        QImageReader reader(path);
        // Asks for the size without decoding the pixels; it is invalid when the file cannot be
        // read as an image.
        image.m_size = reader.size();
        if (!image.m_size.isValid()) {
            return image;
        }
    }
    // Set only once the file has proved readable: isNull() tests the path, so the early returns
    // above give a null image.
    image.m_path = path;
    image.m_name = QFileInfo(path).completeBaseName();
    return image;
}

void Image::clearCache() {
    cache().clear();
    // This empties the cache for the whole application, not just the pixmaps made here.
    QPixmapCache::clear();
}

// Empty sizes give an invalid QSize. A 100x50 image in 40x40 becomes 40x20; a 16x16 one stays
// 16x16, or grows to 40x40 with `upscale`.
QSize scaledToFit(const QSize& natural, const QSize& bounds, bool upscale) {
    if (natural.isEmpty() || bounds.isEmpty()) {
        return QSize();
    }
    if (!upscale && natural.width() <= bounds.width() && natural.height() <= bounds.height()) {
        return natural;
    }
    return natural.scaled(bounds, Qt::KeepAspectRatio);
}

QPixmap Image::pixmap(const QSize& size, qreal devicePixelRatio) const {
    if (isNull() || size.isEmpty()) {
        return QPixmap();
    }
    const QSize fitted = scaledToFit(m_size, size, true);
    // From here on in device pixels: a 32x16 image asked for at 64x64 fits as 64x32, and at a
    // ratio of 2 it is rendered as 128x64.
    const QSize pixels = fitted * devicePixelRatio;
    const QString key =
        QStringLiteral("calvenor|%1|%2x%3").arg(m_path).arg(pixels.width()).arg(pixels.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    if (m_vector) {
        pixmap = QPixmap(pixels);
        // A new pixmap has undefined contents, so it is cleared before the SVG is drawn over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer(m_path).render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    } else {
        pixmap = QPixmap(m_path).scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // Set after the drawing: with the ratio already on the pixmap the painter would work in
    // points, and a target given in pixels would be too large.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon Image::icon() const {
    if (isNull()) {
        return QIcon();
    }
    return QIcon(m_path);
}

void Image::paint(QPainter* painter, const QRectF& target) const {
    if (isNull() || !painter) {
        return;
    }
    // An SVG may draw beyond its view box; nothing shows outside the target.
    painter->save();
    // Narrows the caller's clip rather than replacing it; restore() brings the old one back.
    painter->setClipRect(target, Qt::IntersectClip);
    if (m_vector) {
        QSvgRenderer(m_path).render(painter, target);
    } else {
        // The empty source rectangle stands for the whole pixmap, which is stretched to the
        // target.
        painter->drawPixmap(target, QPixmap(m_path), QRectF());
    }
    painter->restore();
}

} // namespace platform
