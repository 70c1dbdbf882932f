#pragma once

#include <string>
#include <vector>

// One run of a program, timed from just before it is spawned until it says
// something, read with poll() as the bytes come (no polling interval adds to
// the figure). The program is ended (SIGTERM, then SIGKILL) and reaped
// before the call returns.
class TimedRun {
public:
    struct Times {
        double done = -1; // ms until the end the call waits for; -1: never came
        double mark = -1; // ms until the output first held the mark text
        std::string tail; // the output's last lines, for a run that failed
    };

    // Until the program's standard output or error holds text (or it ended,
    // or timeoutMs passed).
    static Times untilOutput(const std::vector<std::string>& argv, const std::string& text,
                             const std::string& mark, int timeoutMs);

    // Until openvpn, given the management options that make it connect to
    // socketPath, reports the state CONNECTED there. The run acts as the
    // management client: it turns the state notifications on and answers the
    // request for the user name and password. The mark is looked for in
    // openvpn's output.
    static Times untilManagementConnected(const std::vector<std::string>& argv,
                                          const std::string& socketPath,
                                          const std::string& username, const std::string& password,
                                          const std::string& mark, int timeoutMs);
};
