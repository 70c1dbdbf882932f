/*
 * Answers the client's HTTP requests from content loaded at start, and can spoil the answers on
 * purpose for tests. The calls go in order: construct, bind, then run, which blocks until stop is
 * called from elsewhere. Requests of the three registered methods pass through handle, which
 * matches the route, applies delay or drop, asks answer for the normal result, and then applies
 * status and body faults. The package is streamed from disk, while other answers are built in
 * memory. The stop flag is shared with delayed requests so that they end early.
 */
#include "ProviderServer.h"

#include "ClientConfigText.h"
#include "ProviderRoute.h"

#include <httplib.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// 1 << 20 is 1048576 bytes, the largest request body accepted.
const size_t maxBodyBytes = 1 << 20;

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray json(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Ports are stored in network byte order, hence ntohs. Other families, such as Unix sockets, give
// -1, which equals no real port.
int portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The socket of the request's connection: httplib does not hand it out, so
// the plain server's one is found by its two ports.
int connectionSocket(const httplib::Request& request) {
    // A TLS connection knows its own descriptor, so no search is needed.
    if (request.ssl)
        return SSL_get_fd(request.ssl);
    // Lists this process's open descriptors, which relies on Linux's /proc.
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent* entry = readdir(dir)) {
        // The entries "." and ".." turn into 0 and are skipped along with the standard streams.
        // The descriptor of the listing itself is skipped too.
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || fd == dirfd(dir))
            continue;
        sockaddr_storage peer{}, local{};
        socklen_t peerLength = sizeof(peer), localLength = sizeof(local);
        // getpeername fails for plain files and for the listening socket, which leaves only
        // connected sockets.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
            continue;
        // The peer's port singles out the client's end; the local port is compared as well when
        // httplib reports one.
        if (portOf(peer) == request.remote_port &&
            (request.local_port <= 0 || portOf(local) == request.local_port)) {
            found = fd;
            break;
        }
    }
    closedir(dir);
    return found;
}

// A literal IPv6 address needs brackets in a URL, or its colons would run into the port: "::1"
// becomes "[::1]".
QString hostForUrl(const QString& host) {
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
}

} // namespace

// The later initialisers read options_ and content_, not the parameters, which have been moved
// from. Those two members must therefore be declared before the ones built from them.
ProviderServer::ProviderServer(ProviderOptions options, ProviderContent content)
    : options_(std::move(options))
    , content_(std::move(content))
    , accounts_(options_.accountsFile)
    , faults_(options_.faults)
    , locations_(IpCountryTable::standard(content_.data)) {
    if (options_.useTls()) {
        server_ = std::make_unique<httplib::SSLServer>(options_.certFile.toLocal8Bit().constData(),
                                                       options_.keyFile.toLocal8Bit().constData());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_payload_max_length(maxBodyBytes);
    // An idle kept-alive connection holds up a stop for this long.
    server_->set_keep_alive_timeout(1);
    // The handler keeps a pointer to this object, which must outlive the running server and stay
    // at the same address.
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    // Every path goes to the one handler, because matchProviderRoute does the routing and unknown
    // paths also need logging and a JSON 404.
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Delete(".*", handler);
}

ProviderServer::~ProviderServer() = default;

// Must succeed before run is called. The certificate and the accounts are checked before the port
// is taken, so a failure there leaves nothing listening.
bool ProviderServer::bind(QString& error) {
    // The SSL server's constructor reports no error itself; a certificate or key that failed to
    // load shows up only here.
    if (!server_->is_valid()) {
        error = QStringLiteral("--cert %1 --key %2: cannot load the certificate and key")
                    .arg(options_.certFile, options_.keyFile);
        return false;
    }
    if (!accounts_.open(error)) {
        error = QStringLiteral("--accounts: %1").arg(error);
        return false;
    }
    const std::string host = options_.bind.toStdString();
    // With port 0 the system picks a free port, and port_ keeps the real number for url(). Both
    // ways of binding signal failure with a value that is not positive.
    if (options_.port == 0) {
        port_ = server_->bind_to_any_port(host);
    } else {
        port_ = server_->bind_to_port(host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        error = QStringLiteral("cannot listen on %1 port %2").arg(options_.bind).arg(options_.port);
        return false;
    }
    return true;
}

// Meaningful only after bind has set port_.
QString ProviderServer::url() const {
    return QStringLiteral("%1://%2:%3")
        .arg(options_.useTls() ? QStringLiteral("https") : QStringLiteral("http"),
             hostForUrl(options_.bind))
        .arg(port_);
}

bool ProviderServer::run() {
    return server_->listen_after_bind();
}

// The flag is set under the mutex and before the notification, so a request about to wait in pause
// cannot miss it. Waking delayed requests matters because the server waits for its running
// handlers before run returns.
void ProviderServer::stop() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->stop();
}

// Sleeps for a delay fault but can be cut short. The predicate is tested before waiting, so once
// stop has been called a new pause returns at once.
void ProviderServer::pause(int ms) {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void ProviderServer::log(const QString& method, const QString& route, const QString& outcome) {
    const QByteArray line = QStringLiteral("provider-api: %1 %2 %3\n")
                                .arg(method, route.isEmpty() ? QStringLiteral("-") : route, outcome)
                                .toUtf8();
    // The whole line goes out in a single call, so lines from requests handled at the same time do
    // not mix.
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

void ProviderServer::handle(const httplib::Request& request, httplib::Response& response) {
    const QString method = QString::fromStdString(request.method);
    ProviderRoute route = matchProviderRoute(method, QByteArray::fromStdString(request.target));
    // Without --test-control the fault routes are treated as unknown, so they answer the same 404
    // as any other unmatched path.
    if (route.name == QLatin1String("test-faults") && !options_.testControl)
        route = ProviderRoute{};

    const bool faultable = faultOperations().contains(route.name);
    const Fault fault = faultable ? faults_.faultFor(route.name) : Fault{};
    // The delay comes before all other work, so it can be combined with a drop, a status or a body
    // fault.
    if (fault.delayMs > 0)
        pause(fault.delayMs);
    // A drop happens before answer() runs, so a dropped "create" issues no account.
    if (fault.drop) {
        const int fd = connectionSocket(request);
        // Shut down rather than closed: httplib still owns the descriptor and will close it.
        // Closing it here could let the number be reused and then closed a second time.
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        log(method, route.name, QStringLiteral("dropped (fault)"));
        return;
    }

    Answer result = route.isValid() ? answer(route, request)
                                    : Answer{404, json(QJsonObject{{QStringLiteral("error"),
                                                                    QStringLiteral("not found")}})};
    // Only the reported status changes; the work is already done. A "create" request with
    // status=500 has still been through account creation.
    if (fault.status != 0)
        result.status = fault.status;
    // A file is streamed when it is sent as it is or with only its first byte changed. Other body
    // faults replace the content, and an empty file has no byte to change, so those go through
    // applyBodyFault below.
    const bool streamed = fault.body == BodyFault::None ||
                          (fault.body == BodyFault::Malformed && result.fileSize > 0);
    if (!result.file.isEmpty() && streamed) {
        response.status = result.status;
        if (!streamFile(response, result, fault.body == BodyFault::Malformed)) {
            // The file may have become unreadable since start. This 500 also overrides a status
            // set by a fault.
            response.status = 500;
            response.set_content("cannot read the package\n", "text/plain");
        }
        // Logged when the stream is set up; the bytes are sent after this method returns, so the
        // line does not prove a complete transfer.
        log(method, route.name,
            QString::number(response.status) +
                (fault.isNone() ? QString() : QStringLiteral(" (fault)")));
        return;
    }
    result.body = applyBodyFault(fault, result.body, isJsonOperation(route.name));
    response.status = result.status;
    response.set_content(result.body.toStdString(), result.contentType);
    log(method, route.name,
        QString::number(result.status) + (fault.isNone() ? QString() : QStringLiteral(" (fault)")));
}

// Expects a valid route. Each name in the route table needs a branch here, because whatever is
// left at the end is handled as a fault change.
ProviderServer::Answer ProviderServer::answer(const ProviderRoute& route,
                                              const httplib::Request& request) {
    const QString& name = route.name;
    if (name == QLatin1String("labelsettings"))
        return labelSettings(request);
    if (name == QLatin1String("create"))
        return createAccount(route);
    if (name == QLatin1String("installstats")) {
        // The report is checked only for being a JSON object; its contents are neither stored nor
        // logged.
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(request.body));
        if (!doc.isObject())
            return {400, json(QJsonObject{{QStringLiteral("sent"), false}})};
        return {200, json(QJsonObject{{QStringLiteral("sent"), true}})};
    }
    if (name == QLatin1String("iptocountry"))
        return ipToCountry(request);
    if (name == QLatin1String("serverlist"))
        return {200, json(content_.data.serverListJson())};
    if (name == QLatin1String("serverovpn"))
        return countryConfig(route);
    if (name == QLatin1String("latest"))
        return {200, content_.latestVersion.toUtf8(), "text/plain"};
    if (name == QLatin1String("package")) {
        if (!content_.hasPackage)
            return {404, "no package\n", "text/plain"};
        // The body stays empty; file and fileSize tell handle to stream from disk instead.
        Answer package{200, QByteArray(), "application/octet-stream"};
        package.file = content_.packageFile;
        package.fileSize = content_.packageSize;
        return package;
    }
    if (name == QLatin1String("signature")) {
        if (!content_.hasSignature)
            return {404, "no signature\n", "text/plain"};
        return {200, content_.signature, "application/octet-stream"};
    }
    if (name == QLatin1String("probe"))
        return {200, "provider-api\n", "text/plain"};
    if (name == QLatin1String("pages")) {
        static const QStringList pages = {QStringLiteral("support"), QStringLiteral("installed"),
                                          QStringLiteral("uninstalled")};
        // Only these three fixed words get into the HTML below, so text from the request cannot
        // add markup to the page.
        if (!pages.contains(route.params.at(0)))
            return {404, "no such page\n", "text/plain"};
        return {200,
                QStringLiteral(
                    "<!DOCTYPE html><html><body><h1>VPN by Calvenor: %1</h1></body></html>\n")
                    .arg(route.params.at(0))
                    .toUtf8(),
                "text/html"};
    }
    return changeFaults(route, request);
}

// Only sets up the transfer: httplib calls the provider later, once for each piece. Returns false
// if the file cannot be opened, with response left untouched.
bool ProviderServer::streamFile(httplib::Response& response, const Answer& answer,
                                bool flipFirstByte) {
    // Shared with the callback, which outlives this call; the file closes when the response lets
    // go of the callback.
    auto file = std::make_shared<QFile>(answer.file);
    if (!file->open(QIODevice::ReadOnly))
        return false;
    // 1 << 18 is 262144 bytes, which bounds the memory used per transfer. A package of 600000
    // bytes goes out as 262144, 262144 and 75712.
    const qint64 chunkSize = 1 << 18;
    response.set_content_provider(
        size_t(answer.fileSize), answer.contentType,
        [file, flipFirstByte, chunkSize](size_t offset, size_t length, httplib::DataSink& sink) {
            // Each piece is located by the offset that httplib passes, not by where the last read
            // ended, so a transfer may also start in the middle.
            if (!file->seek(qint64(offset)))
                return false;
            QByteArray chunk = file->read(qMin<qint64>(qint64(length), chunkSize));
            // Nothing to read although bytes are still due means that the file shrank or failed.
            // Returning false aborts the transfer, since the announced length can no longer be
            // met.
            if (chunk.isEmpty())
                return false;
            // Inverts all eight bits, so the byte always changes (0x21 becomes 0xde) while the
            // length stays right. The download completes, but the content no longer fits its
            // signature.
            if (flipFirstByte && offset == 0)
                chunk[0] = char(chunk.at(0) ^ 0xff);
            return sink.write(chunk.constData(), size_t(chunk.size()));
        });
    return true;
}

QString ProviderServer::baseUrl(const httplib::Request& request) const {
    // The page links point back at this server as the client reached it.
    static const QRegularExpression plainHost(QStringLiteral("^[A-Za-z0-9.\\-]+(:[0-9]{1,5})?$"));
    const QString host = QString::fromStdString(request.get_header_value("Host"));
    const QString scheme = options_.useTls() ? QStringLiteral("https") : QStringLiteral("http");
    if (plainHost.match(host).hasMatch())
        return QStringLiteral("%1://%2").arg(scheme, host);
    return url();
}

// The last path parts must stay equal to the page names that answer() accepts, or the links lead
// to a 404.
ProviderServer::Answer ProviderServer::labelSettings(const httplib::Request& request) {
    const QString base = baseUrl(request);
    return {200,
            json(QJsonObject{
                {QStringLiteral("support"), base + QStringLiteral("/pages/support")},
                {QStringLiteral("linkafterinstall"), base + QStringLiteral("/pages/installed")},
                {QStringLiteral("linkafteruninstall"), base + QStringLiteral("/pages/uninstalled")},
            })};
}

ProviderServer::Answer ProviderServer::createAccount(const ProviderRoute& route) {
    // params: label ID, account key (may be empty), device ID (may be empty)
    IssuedAccount account;
    QString error;
    if (!accounts_.issue(route.params.at(2), account, error)) {
        // The real reason goes to stderr only; the client gets a general message with success 0.
        std::fprintf(stderr, "provider-api: account creation failed: %s\n", qPrintable(error));
        return {500, json(QJsonObject{
                         {QStringLiteral("success"), 0},
                         {QStringLiteral("message"), QStringLiteral("Account creation failed")}})};
    }
    return {200, json(QJsonObject{
                     {QStringLiteral("success"), 1},
                     {QStringLiteral("message"), QStringLiteral("Account created")},
                     {QStringLiteral("username"), account.username},
                     {QStringLiteral("password"), account.password},
                 })};
}

ProviderServer::Answer ProviderServer::countryConfig(const ProviderRoute& route) {
    bool ok = false;
    // The country id is the last of the route's five variable segments. Text that is not a number
    // and an id that is not in the list both end as the same 404.
    const qint64 id = route.params.at(4).toLongLong(&ok);
    const ProviderCountry* country = ok ? content_.data.find(id) : nullptr;
    if (!country)
        return {404,
                json(QJsonObject{{QStringLiteral("error"), QStringLiteral("unknown country")}})};
    // serverAddress here is the endpoint's host, which may differ from the address shown for that
    // country in the server list.
    return {200, json(QJsonObject{
                     {QStringLiteral("ovpn"), clientConfigText(*country, content_.vpnCa)},
                     {QStringLiteral("serverAddress"), country->host},
                     {QStringLiteral("serverPort"), country->port},
                 })};
}

ProviderServer::Answer ProviderServer::ipToCountry(const httplib::Request& request) {
    // Taken from the connection itself, not from a forwarding header, so behind a proxy this is
    // the proxy's address.
    const QString ip = QString::fromStdString(request.remote_addr);
    const IpCountry country = locations_.lookup(ip);
    return {200, json(QJsonObject{
                     {QStringLiteral("ip"), ip},
                     {QStringLiteral("country"), country.code},
                     {QStringLiteral("countryName"), country.name},
                 })};
}

ProviderServer::Answer ProviderServer::changeFaults(const ProviderRoute& route,
                                                    const httplib::Request& request) {
    Q_UNUSED(route);
    if (request.method == "DELETE") {
        // A missing "op" reads as empty and clears every fault; "?op=latest" clears the faults of
        // that operation alone.
        const std::string op = request.get_param_value("op");
        if (op.empty())
            faults_.clear();
        else
            faults_.clear(QString::fromStdString(op));
        return {200, json(QJsonObject{{QStringLiteral("ok"), true}})};
    }
    QString op;
    Fault fault;
    QString error;
    // A body that cannot be parsed returns before set, so the faults already in place stay as they
    // were.
    if (!faultFromJson(QByteArray::fromStdString(request.body), op, fault, error))
        return {400, json(QJsonObject{{QStringLiteral("error"), error}})};
    faults_.set(op, fault);
    return {200, json(QJsonObject{{QStringLiteral("ok"), true}})};
}
