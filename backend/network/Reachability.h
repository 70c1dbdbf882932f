#pragma once

#include "ReachabilityTarget.h"

#include <functional>
#include <memory>

// Watches one reachability target: the link-local network (mode 0) or the
// internet probe host (mode 1), and judges the flags it reports.
class Reachability {
public:
    enum Mode { Local = 0, Internet = 1 };
    enum class Verdict { Reachable, Unreachable, Nothing };
    using Handler = std::function<void(Verdict)>;

    // Null when the target cannot be made.
    static std::unique_ptr<Reachability> reachabilityForLocalConnection();
    static std::unique_ptr<Reachability> reachabilityForInternetConnection();

    ~Reachability();

    int mode() const { return mode_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Starts the deliveries on the calling thread; whether both steps worked.
    bool startNotifier();
    void stopNotifier();
    // The verdict on the flags right now; Nothing when they cannot be read.
    Verdict currentVerdict() const;

    // What a report of these flags means in the mode.
    static Verdict judge(int mode, quint32 flags);

private:
    Reachability(std::unique_ptr<platform::ReachabilityTarget> target, int mode);

    std::unique_ptr<platform::ReachabilityTarget> reachabilityRef_;
    int mode_;
    Handler handler_;
};
