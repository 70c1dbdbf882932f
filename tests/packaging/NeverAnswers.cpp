// fuse-never-answers UID:GID MOUNTPOINT: a FUSE file system of a user's that
// holds whoever uses it. Its root holds one regular file, "stall", that can
// be looked up, opened and truncated; a write or read of it, and the lookup of
// any other name, are never answered, nor is a flush (which every close
// sends) of anyone but the user (so the user's own shell can open it as a
// redirection and pass it on). A request that the daemon has read and not
// answered holds its caller even after a SIGKILL.
// Started by root, it mounts the file system for the user UID:GID (the
// connection is that user's, as fusermount3 makes it) and serves it as that
// user. Prints "mounted" once it is mounted; runs until it is killed, which
// ends every request it left open.
#define FUSE_USE_VERSION 34
#include <fuse_lowlevel.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr fuse_ino_t kStall = 2;
constexpr double kForever = 86400.0;

struct stat attributesOf(fuse_ino_t inode) {
    struct stat attributes {};
    attributes.st_ino = inode;
    attributes.st_uid = getuid();
    attributes.st_gid = getgid();
    if (inode == FUSE_ROOT_ID) {
        attributes.st_mode = S_IFDIR | 0755;
        attributes.st_nlink = 2;
    } else {
        attributes.st_mode = S_IFREG | 0600;
        attributes.st_nlink = 1;
    }
    return attributes;
}

void lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
    if (parent != FUSE_ROOT_ID || std::strcmp(name, "stall") != 0) {
        return; // never answered
    }
    fuse_entry_param entry{};
    entry.ino = kStall;
    entry.attr = attributesOf(kStall);
    entry.attr_timeout = kForever;
    entry.entry_timeout = kForever;
    fuse_reply_entry(request, &entry);
}

void getattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*) {
    const struct stat attributes = attributesOf(inode);
    fuse_reply_attr(request, &attributes, kForever);
}

void setattr(fuse_req_t request, fuse_ino_t inode, struct stat*, int, fuse_file_info*) {
    const struct stat attributes = attributesOf(inode);
    fuse_reply_attr(request, &attributes, kForever);
}

void open(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file) {
    if (inode != kStall) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    file->direct_io = 1; // every write reaches this daemon
    fuse_reply_open(request, file);
}

void flush(fuse_req_t request, fuse_ino_t, fuse_file_info*) {
    if (fuse_req_ctx(request)->uid == getuid()) {
        fuse_reply_err(request, 0);
    }
}

void read(fuse_req_t, fuse_ino_t, size_t, off_t, fuse_file_info*) {}

void write(fuse_req_t, fuse_ino_t, const char*, size_t, off_t, fuse_file_info*) {}

void release(fuse_req_t request, fuse_ino_t, fuse_file_info*) {
    fuse_reply_err(request, 0);
}

void getxattr(fuse_req_t request, fuse_ino_t, const char*, size_t) {
    fuse_reply_err(request, ENOSYS);
}

// Mounts a FUSE file system at the mount point whose connection belongs to
// the user (as fusermount3 does it for that user), then takes on the user's
// ids for good; its /dev/fuse descriptor, or -1.
int mountAs(const char* mountPoint, uid_t uid, gid_t gid) {
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const std::string options = "fd=" + std::to_string(fd) +
                                ",rootmode=40000,user_id=" + std::to_string(uid) +
                                ",group_id=" + std::to_string(gid);
    if (mount("never-answers", mountPoint, "fuse.never-answers", MS_NOSUID | MS_NODEV,
              options.c_str()) != 0 ||
        setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
        setresuid(uid, uid, uid) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    unsigned uid = 0;
    unsigned gid = 0;
    if (argc != 3 || std::sscanf(argv[1], "%u:%u", &uid, &gid) != 2 || uid == 0) {
        std::fprintf(stderr, "usage: fuse-never-answers UID:GID MOUNTPOINT (as root)\n");
        return 2;
    }
    fuse_lowlevel_ops operations{};
    operations.lookup = lookup;
    operations.getattr = getattr;
    operations.setattr = setattr;
    operations.open = open;
    operations.read = read;
    operations.write = write;
    operations.flush = flush;
    operations.release = release;
    operations.getxattr = getxattr;
    char program[] = "fuse-never-answers";
    char* arguments[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, arguments);
    fuse_session* session = fuse_session_new(&args, &operations, sizeof operations, nullptr);
    const int device = mountAs(argv[2], uid, gid);
    const std::string mounted = "/dev/fd/" + std::to_string(device);
    if (!session || device < 0 || fuse_session_mount(session, mounted.c_str()) != 0) {
        std::fprintf(stderr, "fuse-never-answers: cannot mount %s: %s\n", argv[2],
                     std::strerror(errno));
        return 1;
    }
    std::printf("mounted\n");
    std::fflush(stdout);
    const int status = fuse_session_loop(session);
    fuse_session_destroy(session);
    return status == 0 ? 0 : 1;
}
