#pragma once

#include <string>
#include <vector>

// Runs a program to its end with an argument list and a time-out, its
// standard input the null device, its output (both streams, bounded) kept
// for an error line.
class CommandRunner {
public:
    static constexpr size_t kMaxOutput = 4096;

    struct Result {
        bool finished = false; // ended by itself within the time-out
        int exitCode = -1;     // -1 when it did not exit normally
        std::string output;
    };

    static Result run(const std::string& program, const std::vector<std::string>& arguments,
                      int timeoutMs);
};
