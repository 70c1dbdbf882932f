#pragma once

#include "EventLoop.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// The openvpn child. It lives in a process group of its own (a Ctrl-C on the
// terminal reaches ovpncli only, which then ends openvpn in order), and the
// kernel sends it SIGTERM when ovpncli dies, however that happens.
//
// It is started the way posix_spawn starts a program (the child shares this
// process's memory until it executes openvpn) rather than with a fork, which
// would copy ovpncli's page tables for nothing. Its standard output and error
// come through one pipe; its end is seen through a pidfd.
class OpenVpnProcess {
public:
    // Output held back while no line ends: what openvpn writes is lines.
    static constexpr size_t kMaxBuffer = 64 * 1024;

    explicit OpenVpnProcess(EventLoop& loop);
    // A child still running is killed and reaped.
    ~OpenVpnProcess();
    OpenVpnProcess(const OpenVpnProcess&) = delete;
    OpenVpnProcess& operator=(const OpenVpnProcess&) = delete;

    // onReadyRead: output came; onFinished: once, after the output written
    // before the end has been read.
    void setHandlers(std::function<void()> onReadyRead, std::function<void()> onFinished);
    // Standard input is the null device. False with the reason in *error
    // when the program cannot be executed; nothing runs then.
    bool start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingDirectory, std::string* error);
    bool running() const { return m_pid > 0; }
    pid_t processId() const { return m_pid; }
    void terminate();
    void kill();
    // Waits up to msecs for the child to end; true once it has ended.
    bool waitForFinished(int msecs);

    bool canReadLine() const { return m_buffer.find('\n') != std::string::npos; }
    std::string readLine();

private:
    void signal(int number);
    void readOutput();
    void reap(bool block);
    void closeAll();

    EventLoop& m_loop;
    std::function<void()> m_onReadyRead;
    std::function<void()> m_onFinished;
    pid_t m_pid = 0;
    int m_pidFd = -1;
    int m_outputFd = -1;
    int m_outputWatch = 0;
    int m_endWatch = 0;
    std::string m_buffer;
};
