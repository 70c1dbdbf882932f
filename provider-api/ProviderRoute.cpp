/*
 * Finds which known request a method and raw target stand for. The target is cut at the query,
 * split into segments and decoded, then compared with a fixed table of shapes. The first shape
 * that agrees in method, segment count and literal segments wins, and its variable segments become
 * params in path order. Handlers pick those by index, so changing a shape's nullptr entries means
 * changing the handler as well.
 */
#include "ProviderRoute.h"

#include <QByteArray>
#include <QUrl>
#include <QVector>

namespace {

struct RouteShape {
    const char* method;
    const char* name;
    QVector<const char*> segments; // nullptr: a variable segment
};

const QVector<RouteShape>& routeShapes() {
    static const QVector<RouteShape> shapes = {
        {"GET",
         "labelsettings",
         {"api1", "Configuration", "labelsettings", nullptr, nullptr, nullptr, nullptr}},
        {"GET", "create", {"api1", "vpnapi", "create", nullptr, nullptr, nullptr}},
        {"POST", "installstats", {"Configuration", "installstats"}},
        {"GET", "iptocountry", {"api1", "helper", "iptocountry"}},
        // The fifth segment is the literal "KEY" in the client's URL; any text is taken.
        {"GET", "serverlist", {"api1", "vpnapi", "serverlist", nullptr, nullptr, nullptr, nullptr}},
        {"GET",
         "serverovpn",
         {"api1", "vpnapi", "serverovpn", nullptr, nullptr, nullptr, nullptr, nullptr}},
        {"GET", "latest", {"update", "latest"}},
        {"GET", "package", {"update", "VPNbyCalvenor.deb"}},
        {"GET", "signature", {"update", "VPNbyCalvenor.deb.sig"}},
        {"GET", "pages", {"pages", nullptr}},
        {"POST", "test-faults", {"_test", "faults"}},
        {"DELETE", "test-faults", {"_test", "faults"}},
        {"GET", "probe", {}},
    };
    return shapes;
}

} // namespace

ProviderRoute matchProviderRoute(const QString& method, const QByteArray& target) {
    ProviderRoute route;
    // Only the first "?" divides: "/a?b?c" gives the path "/a" and the query "b?c".
    const int question = target.indexOf('?');
    QByteArray path = question < 0 ? target : target.left(question);
    route.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    if (!path.startsWith('/'))
        return route;
    // A "Host URL" that ends in "/" gives paths that begin with "//".
    while (path.startsWith("//"))
        path.remove(0, 1);
    QStringList segments;
    // The root must yield no segments to match the empty "probe" shape; splitting its empty
    // remainder would yield one empty segment.
    if (path != "/") {
        // Empty pieces are kept, so a blank parameter still holds its place:
        // "/api1/vpnapi/create/5//dev" has six segments and gives the params "5", "" and "dev".
        for (const QByteArray& raw : path.mid(1).split('/'))
            segments.append(QUrl::fromPercentEncoding(raw));
    }
    for (const RouteShape& shape : routeShapes()) {
        if (method != QLatin1String(shape.method) || shape.segments.size() != segments.size())
            continue;
        // Started anew for each shape, because a shape may collect some params before a later
        // literal fails to match.
        QStringList params;
        bool matches = true;
        for (int i = 0; i < segments.size() && matches; ++i) {
            if (shape.segments.at(i) == nullptr)
                params.append(segments.at(i));
            else
                matches = segments.at(i) == QLatin1String(shape.segments.at(i));
        }
        if (matches) {
            route.name = QLatin1String(shape.name);
            route.params = params;
            return route;
        }
    }
    // No shape matched: name stays empty, so isValid() is false, though query may be filled.
    return route;
}
