#pragma once

#include "EventLoop.h"

#include <functional>
#include <string>
#include <sys/types.h>

// The Unix socket openvpn's management interface connects to. It listens
// until one peer passes the check, keeps that one connection and stops
// listening (the socket file goes away); any other caller is closed at once.
class ManagementSocket {
public:
    using PeerCheck = std::function<bool(pid_t peerPid)>;
    // openvpn's lines are short: a longer one is a broken peer, and is dropped.
    static constexpr size_t kMaxLine = 64 * 1024;

    explicit ManagementSocket(EventLoop& loop);
    ~ManagementSocket();
    ManagementSocket(const ManagementSocket&) = delete;
    ManagementSocket& operator=(const ManagementSocket&) = delete;

    void setHandlers(std::function<void()> onConnected, std::function<void()> onReadyRead);
    bool listen(const std::string& path, PeerCheck check, std::string* error);
    // A peer was accepted (it may have hung up since).
    bool accepted() const { return m_fd >= 0; }
    bool isConnected() const { return accepted() && !m_ended; }
    bool canReadLine() const { return m_buffer.find('\n') != std::string::npos; }
    std::string readLine();
    void write(const std::string& data);
    // Waits up to msecs for more input; false when none came or the peer is gone.
    bool waitForReadyRead(int msecs);
    void close();

private:
    void acceptPending();
    bool readAvailable();
    void stopListening();
    void dropOverlongLine();

    EventLoop& m_loop;
    PeerCheck m_check;
    std::function<void()> m_onConnected;
    std::function<void()> m_onReadyRead;
    std::string m_path;
    int m_listenFd = -1;
    int m_fd = -1;
    int m_listenWatch = 0;
    int m_readWatch = 0;
    bool m_ended = false;
    bool m_discarding = false; // within a line that is too long
    std::string m_buffer;
};
