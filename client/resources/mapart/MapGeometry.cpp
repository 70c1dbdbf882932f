/*
 * Turns SVG path text into closed rings of points, thins and measures those rings, and writes them
 * back as short path text. parsePathData drives a PathScanner, which owns the read position, and
 * closeRing decides which collected points become a ring. simplifyRing cuts a ring into two open
 * chains and lets markKept flag the points to keep. Rings are stored without repeating the first
 * point at the end, so the loops over edges wrap round with a modulo.
 */
#include "MapGeometry.h"

#include <QtMath>

#include <cmath>

namespace mapgeometry {

namespace {

// Walks the path text from left to right; a successful read leaves m_pos just behind what it took.
// It holds only a reference to the text, so the string must outlive the scanner.
class PathScanner {
public:
    explicit PathScanner(const QString& data)
        : m_data(data) {}

    void skipSeparators() {
        while (m_pos < m_data.size() && (m_data[m_pos].isSpace() || m_data[m_pos] == ',')) {
            ++m_pos;
        }
    }
    bool atEnd() {
        skipSeparators();
        return m_pos >= m_data.size();
    }
    // An 'e' is the exponent mark of a number, not a command, so a stray one goes on to number(),
    // which refuses it.
    bool atCommand() {
        skipSeparators();
        return m_pos < m_data.size() && m_data[m_pos].isLetter() && m_data[m_pos] != 'e' &&
               m_data[m_pos] != 'E';
    }
    // Does not check for the end of the text: call it only after atCommand() has returned true.
    QChar command() { return m_data[m_pos++]; }

    // Takes the longest run that still forms a number and stops there, since path data may leave
    // out separators: "10-5" reads as 10 and -5, "1.5.5" as 1.5 and .5.
    bool number(qreal* value) {
        skipSeparators();
        const int start = m_pos;
        auto digits = [this] {
            const int from = m_pos;
            while (m_pos < m_data.size() && m_data[m_pos].isDigit()) {
                ++m_pos;
            }
            return m_pos > from;
        };
        if (m_pos < m_data.size() && (m_data[m_pos] == '-' || m_data[m_pos] == '+')) {
            ++m_pos;
        }
        bool any = digits();
        if (m_pos < m_data.size() && m_data[m_pos] == '.') {
            ++m_pos;
            // digits() has to come first: with `any` first, the short-circuit would leave the
            // fraction of "1.5" unread.
            any = digits() || any;
        }
        // A lone sign or dot is no number; the position goes back so that an error names where it
        // began.
        if (!any) {
            m_pos = start;
            return false;
        }
        if (m_pos < m_data.size() && (m_data[m_pos] == 'e' || m_data[m_pos] == 'E')) {
            const int mark = m_pos++;
            if (m_pos < m_data.size() && (m_data[m_pos] == '-' || m_data[m_pos] == '+')) {
                ++m_pos;
            }
            // An 'e' without digits behind it is not part of the number, so it is left unread and
            // the number ends before it.
            if (!digits()) {
                m_pos = mark;
            }
        }
        // Well-formed text can still be out of range, such as 1e999, and must not reach the
        // geometry as infinity.
        bool ok = false;
        *value = m_data.mid(start, m_pos - start).toDouble(&ok);
        return ok && std::isfinite(*value);
    }

    int position() const { return m_pos; }

private:
    const QString& m_data;
    int m_pos = 0;
};

// Ends the ring being collected and leaves `ring` empty for the next one. A last point equal to
// the first is dropped, because closing is implied; what then has fewer than 3 points encloses
// nothing and is left out without an error.
void closeRing(QPolygonF* ring, QVector<QPolygonF>* rings) {
    if (ring->size() > 1 && ring->first() == ring->last()) {
        ring->removeLast();
    }
    if (ring->size() >= 3) {
        rings->append(*ring);
    }
    ring->clear();
}

// Projects p onto the line through a and b and clamps the result to the segment. For p (5,3), a
// (0,0), b (4,0), t is 20/16, clamped to 1, so the distance is measured to b: about 3.16. A
// segment of no length counts as the point a.
qreal distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b) {
    const QPointF ab = b - a;
    const qreal length2 = QPointF::dotProduct(ab, ab);
    if (length2 <= 0) {
        return std::hypot(p.x() - a.x(), p.y() - a.y());
    }
    const qreal t = qBound<qreal>(0, QPointF::dotProduct(p - a, ab) / length2, 1);
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// Marks the points of open[first..last] that the simplified chain keeps.
void markKept(const QPolygonF& open, int first, int last, qreal tolerance, QVector<bool>* keep) {
    // A list of open spans takes the place of recursion, so a long coastline cannot exhaust the
    // call stack. Both ends of a span are already kept; the order in which spans are handled does
    // not matter.
    QVector<QPair<int, int>> spans{{first, last}};
    while (!spans.isEmpty()) {
        const auto [from, to] = spans.takeLast();
        qreal farthest = -1;
        int index = -1;
        for (int i = from + 1; i < to; ++i) {
            const qreal d = distanceToSegment(open[i], open[from], open[to]);
            if (d > farthest) {
                farthest = d;
                index = i;
            }
        }
        // The index stays -1 when a span has no inner points. Otherwise the farthest point is kept
        // only if it lies beyond the tolerance, and both halves are examined again; if it lies
        // within, all inner points of the span are dropped.
        if (index >= 0 && farthest > tolerance) {
            (*keep)[index] = true;
            spans.append({from, index});
            spans.append({index, to});
        }
    }
}

QString number(qreal value) {
    QString text = QString::number(value, 'f', 2);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.'))) {
        text.chop(1);
    }
    // A tiny negative such as -0.004 is formatted as -0.00 and stripped to -0.
    if (text == QLatin1String("-0")) {
        text = QStringLiteral("0");
    }
    if (text.startsWith(QLatin1String("0."))) {
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("-0."))) {
        text.remove(1, 1);
    }
    return text;
}

} // namespace

// Adds to `rings` without clearing it. On failure it returns false and sets `error`, and rings
// finished before the bad spot stay in the list. The last command is remembered, so numbers
// without a letter repeat it.
bool parsePathData(const QString& data, QVector<QPolygonF>* rings, QString* error) {
    PathScanner scanner(data);
    QPolygonF ring;
    QPointF current;
    QPointF start;
    QChar command;
    auto fail = [&](const QString& why) {
        *error = QStringLiteral("%1 at offset %2").arg(why).arg(scanner.position());
        return false;
    };
    while (!scanner.atEnd()) {
        if (scanner.atCommand()) {
            command = scanner.command();
            if (command == 'z' || command == 'Z') {
                closeRing(&ring, rings);
                // A relative command after a close counts from the ring's start: in "m1,1 2,0 0,2z
                // m5,5" the second move lands on (6,6), not on (8,8).
                current = start;
                continue;
            }
            if (!QStringLiteral("MmLlHhVv").contains(command)) {
                return fail(QStringLiteral("unsupported path command '%1'").arg(command));
            }
        } else if (command.isNull()) {
            return fail(QStringLiteral("path data does not start with a command"));
        }
        const bool relative = command.isLower();
        const QChar kind = command.toUpper();
        qreal x = 0;
        qreal y = 0;
        if (kind == 'H' || kind == 'V') {
            if (!scanner.number(kind == 'H' ? &x : &y)) {
                return fail(QStringLiteral("number expected"));
            }
            QPointF next = current;
            if (kind == 'H') {
                next.setX(relative ? current.x() + x : x);
            } else {
                next.setY(relative ? current.y() + y : y);
            }
            current = next;
            ring.append(current);
            continue;
        }
        if (!scanner.number(&x) || !scanner.number(&y)) {
            return fail(QStringLiteral("coordinate pair expected"));
        }
        current = relative ? current + QPointF(x, y) : QPointF(x, y);
        if (kind == 'M') {
            // A move also ends a ring that had no Z. The ring must be closed before the new point
            // is appended, or the two outlines would run together.
            closeRing(&ring, rings);
            start = current;
            // Further pairs after a move are lines.
            command = relative ? QChar('l') : QChar('L');
        }
        ring.append(current);
    }
    // The last ring may lack a Z as well.
    closeRing(&ring, rings);
    return true;
}

// The result is also empty when fewer than 3 points survive, as with a sliver narrower than the
// tolerance; the caller decides whether to keep the original then.
QPolygonF simplifyRing(const QPolygonF& ring, qreal tolerance) {
    if (ring.size() < 3) {
        return QPolygonF();
    }
    // Split the closed ring at the point furthest from its first point, so each
    // half is an open chain with fixed ends.
    int far = 0;
    // Starting below zero makes index 1 win even if all points coincide, so `far` is never 0 and
    // both chains have two distinct end indexes.
    qreal farthest = -1;
    for (int i = 1; i < ring.size(); ++i) {
        const QPointF d = ring[i] - ring[0];
        const qreal distance = QPointF::dotProduct(d, d);
        if (distance > farthest) {
            farthest = distance;
            far = i;
        }
    }
    QPolygonF open = ring;
    // The first point is repeated at the end so that the second chain has an end; the loop that
    // collects the result leaves this copy out.
    open.append(ring[0]);
    QVector<bool> keep(open.size(), false);
    keep[0] = keep[far] = keep[open.size() - 1] = true;
    markKept(open, 0, far, tolerance, &keep);
    markKept(open, far, open.size() - 1, tolerance, &keep);
    QPolygonF simplified;
    for (int i = 0; i < open.size() - 1; ++i) {
        if (keep[i]) {
            simplified.append(open[i]);
        }
    }
    return simplified.size() >= 3 ? simplified : QPolygonF();
}

// Shoelace formula: a 2 by 2 square gives a sum of 8 and an area of 4. The sign, which tells the
// winding, is dropped, so holes measure positive too.
qreal ringArea(const QPolygonF& ring) {
    qreal twice = 0;
    for (int i = 0; i < ring.size(); ++i) {
        const QPointF& a = ring[i];
        const QPointF& b = ring[(i + 1) % ring.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

// Weights each edge by its signed cross product. Winding the other way flips both `sum` and
// `twice`, so the result is the same. For a bent outline the point can lie outside the ring.
QPointF ringCentroid(const QPolygonF& ring) {
    qreal twice = 0;
    QPointF sum;
    QPointF mean;
    for (int i = 0; i < ring.size(); ++i) {
        const QPointF& a = ring[i];
        const QPointF& b = ring[(i + 1) % ring.size()];
        const qreal cross = a.x() * b.y() - b.x() * a.y();
        twice += cross;
        sum += (a + b) * cross;
        mean += a / ring.size();
    }
    // A ring without area would divide by zero here.
    if (qFuzzyIsNull(twice)) {
        return mean;
    }
    return sum / (3 * twice);
}

// Steps are taken between rounded positions, not rounded themselves, so errors do not add up: x
// values 0, 0.004, 0.008, 0.012 are written as positions 0, 0, .01, .01, where rounding each step
// would stay at 0. Each ring needs at least one point.
QString pathData(const QVector<QPolygonF>& rings) {
    QString data;
    QPointF pen;
    auto round = [](const QPointF& p) {
        return QPointF(std::round(p.x() * 100) / 100, std::round(p.y() * 100) / 100);
    };
    for (const QPolygonF& ring : rings) {
        for (int i = 0; i < ring.size(); ++i) {
            const QPointF point = round(ring[i]);
            const QString x = number(point.x() - pen.x());
            const QString y = number(point.y() - pen.y());
            // Only the first point carries a letter; the pairs after 'm' are read as relative
            // lines. A minus sign already separates numbers, so no space or comma is put before
            // it.
            if (i == 0) {
                data += 'm';
            } else if (!x.startsWith('-')) {
                data += ' ';
            }
            data += x;
            if (!y.startsWith('-')) {
                data += ',';
            }
            data += y;
            pen = point;
        }
        data += 'z';
        // After a close the pen is back at the ring's first point.
        pen = round(ring[0]);
    }
    return data;
}

} // namespace mapgeometry
