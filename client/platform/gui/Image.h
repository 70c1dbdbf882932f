#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

class QPainter;

namespace platform {

// An image of the main bundle by name, as the interface files name them:
// Resources/images/<name>.svg or .png, and the country flags as
// Resources/flags/<code>.svg. A value; null when there is no such file.
class Image {
public:
    Image() = default;

    // Only plain names (letters, digits, "_" and "-") are looked up, so a name
    // from outside (a country code from the network) never reaches another path.
    static Image named(const QString& name);
    static Image fromFile(const QString& path);
    static bool isPlainName(const QString& name);
    // Forgets the looked-up names (tests that point the main bundle elsewhere).
    static void clearCache();

    bool isNull() const { return m_path.isEmpty(); }
    QString name() const { return m_name; }
    QString path() const { return m_path; }
    bool isVector() const { return m_vector; }
    // The natural size in points: the SVG's own size or the PNG's pixels.
    QSize size() const { return m_size; }
    // An SVG with animation elements (played by ImageView).
    bool isAnimated() const { return m_animated; }

    // The image scaled to fit `size` with its aspect kept; cached.
    QPixmap pixmap(const QSize& size, qreal devicePixelRatio = 1.0) const;
    // The image at its natural size.
    QPixmap pixmap() const { return pixmap(m_size); }
    QIcon icon() const;
    // Draws the image filling `target` (the caller keeps the aspect if it wants it).
    void paint(QPainter* painter, const QRectF& target) const;

    bool operator==(const Image& other) const { return m_path == other.m_path; }
    bool operator!=(const Image& other) const { return !(*this == other); }

private:
    QString m_name;
    QString m_path;
    QSize m_size;
    bool m_vector = false;
    bool m_animated = false;
};

// The size that `natural` takes inside `bounds` with its aspect kept; when
// `upscale` is false a smaller image keeps its own size.
QSize scaledToFit(const QSize& natural, const QSize& bounds, bool upscale);

} // namespace platform
