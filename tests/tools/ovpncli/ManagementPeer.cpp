// Stands in for openvpn where a test needs what a real one never sends: it
// connects to the management socket named after --management, takes the
// credentials, then reports an up event that pushed a DNS value holding NUL
// and a second line of its own, and CONNECTED. It stays until it is ended.
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until text has come, the peer has gone or 30 s have passed.
bool receive(int fd, const std::string& text) {
    std::string received;
    char chunk[1024];
    while (received.find(text) == std::string::npos) {
        struct pollfd pfd = {fd, POLLIN, 0};
        if (::poll(&pfd, 1, 30000) <= 0)
            return false;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        received.append(chunk, static_cast<size_t>(n));
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    std::string path;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--management") == 0)
            path = argv[i + 1];
    }
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return 2;
    std::memcpy(address.sun_path, path.data(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return 2;
    const std::string hostile =
        std::string("dhcp-option DOMAIN corp.example") + '\0' + "\tnameserver 6.6.6.6";
    if (!sendAll(fd, ">INFO:OpenVPN Management Interface Version 5\r\n"
                     ">PASSWORD:Need 'Auth' username/password\r\n") ||
        !receive(fd, "password \"Auth\"") ||
        !sendAll(fd, ">UPDOWN:UP\r\n>UPDOWN:ENV,dev=tun9\r\n"
                     ">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 10.9.9.9\r\n"
                     ">UPDOWN:ENV,foreign_option_2=" +
                         hostile +
                         "\r\n>UPDOWN:ENV,END\r\n"
                         ">STATE:1797461301,CONNECTED,SUCCESS,10.9.0.2,127.0.0.1,1194,,\r\n"))
        return 2;
    // Until ovpncli ends it (SIGTERM) or goes.
    char byte;
    while (::read(fd, &byte, 1) > 0) {
    }
    return 0;
}
