#pragma once

#include <string>

namespace rootbase {

// The descriptors a root program got from its caller: standard input,
// output and error, which sudo passes on. The caller may have made them files
// of a FUSE file system of their own that never answers: a write to such a
// file waits for good, beyond any signal (root's SIGKILL included), and so
// does even the close of any copy of it, since FUSE asks its daemon at every
// close. Every process started with such a descriptor would end that way, and
// no descriptor table can be had without closing it. So a root program that
// holds a lock or changes the machine refuses to run with one.
class CallerDescriptors {
public:
    // Whether waiting on the descriptor ends when a signal comes: a pipe, a
    // socket or a character device (a terminal), as the kernel knows it
    // without asking the file's file system.
    static bool isInterruptible(int fd);
    // The first of 0, 1 and 2 that is open and could hold this program: not
    // interruptible and a file of a FUSE file system. Its file system is
    // found through its mount (/proc/self/fdinfo) or its device in the mount
    // table, never by asking it; only a file of a file system this view does
    // not show is looked at with fstatfs, which a FUSE file system of the
    // caller's answers without its daemon unless it lets root in. -1 when none.
    static int firstHolding();
    // "standard input", "standard output" or "standard error".
    static std::string nameOf(int fd);

    // The mount id in the text of /proc/self/fdinfo/FD; -1 when none.
    static long mountIdIn(const std::string& fdinfo);
    // Whether a file system of that type (the mount table's) can leave a
    // request unanswered for good: FUSE's, which a normal user mounts.
    static bool canHold(const std::string& type);

private:
    // The type of the file system of the open descriptor; empty when this
    // view shows no mount of it.
    static std::string typeOf(int fd);
};

} // namespace rootbase
