// hold_reads [-c] HELD RELEASE OFFSET COMMAND [ARGUMENT...]
//
// Runs COMMAND and holds each of its reads of the data file (agidata.ovl)
// at OFFSET or beyond, as a disk that has not answered yet would: the
// reading thread waits in the kernel, the process's other threads and its
// signal handlers run on.  The file HELD holds the number of reads held so
// far; a held read goes on when a byte is written to the FIFO RELEASE,
// which this program makes in the current folder, and fails with EIO, as
// on a disk that reports an error, when that byte is 'e'.  Once the FIFO's writer
// has closed it, the reads go on unheld.  A signal lets nothing go: a held
// read that a signal interrupts and that the thread then makes again fails
// with EINTR, so that a handler put off until the call returns (as a
// sanitizer's runtime does) runs, and the read made after that is held in
// its place, so that the program does no more of its scan after a signal
// than the test lets it.  It exits as COMMAND does, with its status or by
// its signal, and ignores the terminal's SIGINT and SIGQUIT, which are
// COMMAND's to take.
//
// With -c it also holds every read of a pipe by a thread of COMMAND other
// than its first, until the FIFO's writer has closed it: so a thread that
// waits for messages on a pipe (the console's control thread) gets none
// meanwhile, as if it were never scheduled.
//
// The read is held with a seccomp filter that hands every pread64 of
// COMMAND (and with -c every read) to this program (SECCOMP_RET_USER_NOTIF),
// which lets it go on (SECCOMP_USER_NOTIF_FLAG_CONTINUE) unless it is one
// to hold.  A 32-bit process (the Windows build under Wine) reads the data
// file a byte at a time with read at the descriptor's position: the filter
// hands on its reads of one byte too.  The supervision ends when COMMAND's
// own process has ended, also when a process it started (a Wine server)
// lives on.  The filter is for the system calls of this machine's
// processor, which the build names (HOLD_READS_AUDIT_ARCH): an emulated
// COMMAND's calls reach the kernel as its emulator's, the machine's own.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDataName[] = "agidata.ovl";
constexpr unsigned kAuditArch = HOLD_READS_AUDIT_ARCH;

// The system call number of read for a 32-bit x86 process.
constexpr int kI386Read = 3;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "hold_reads: %s: %s\n", what, std::strerror(errno));
    std::exit(127);
}

// Installs the filter on the calling thread; answers its listener.  With
// pipeReads the reads are handed over too.
int InstallFilter(bool pipeReads)
{
    const unsigned alsoNotified = pipeReads ? __NR_read : __NR_pread64;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 0, 3),
        // x86-64: pread64, and read with -c.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 6, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, alsoNotified, 5, 6),
        // i386: read of one byte (the count's low word).
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kI386Read, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        Fail("PR_SET_NO_NEW_PRIVS");
    const long listener =
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0)
        Fail("seccomp");
    return static_cast<int>(listener);
}

// A message of one byte with room for one descriptor (SCM_RIGHTS).
struct DescriptorMessage {
    char byte = 0;
    iovec data = {&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message = {};

    DescriptorMessage()
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    DescriptorMessage(const DescriptorMessage&) = delete;
    DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

void SendDescriptor(int socket, int fd)
{
    DescriptorMessage m;
    cmsghdr* header = CMSG_FIRSTHDR(&m.message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    if (sendmsg(socket, &m.message, 0) != 1)
        Fail("sendmsg");
}

int ReceiveDescriptor(int socket)
{
    DescriptorMessage m;
    if (recvmsg(socket, &m.message, 0) != 1)
        Fail("recvmsg");
    cmsghdr* header = CMSG_FIRSTHDR(&m.message);
    if (header == nullptr || header->cmsg_type != SCM_RIGHTS)
        Fail("no descriptor received");
    int fd;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    return fd;
}

// What the descriptor of the request's first argument is open on, as
// /proc shows it; empty when that cannot be read.
std::string Target(const seccomp_notif& request)
{
    const std::string link =
        "/proc/" + std::to_string(request.pid) + "/fd/" + std::to_string(request.data.args[0]);
    char target[4096];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<size_t>(n));
}

// The position of the descriptor of the request's first argument, from its
// fdinfo in /proc; 0 when unknown.
unsigned long long Position(const seccomp_notif& request)
{
    const std::string path =
        "/proc/" + std::to_string(request.pid) + "/fdinfo/" + std::to_string(request.data.args[0]);
    FILE* info = std::fopen(path.c_str(), "r");
    unsigned long long position = 0;
    if (info != nullptr) {
        if (std::fscanf(info, "pos: %llu", &position) != 1)
            position = 0;
        std::fclose(info);
    }
    return position;
}

// Whether the read asked for is one of the data file at offset or beyond:
// a pread64 at its offset, a read of a 32-bit process at its descriptor's
// position.
bool IsHeldRead(const seccomp_notif& request, unsigned long long offset)
{
    const bool i386 = request.data.arch == AUDIT_ARCH_I386;
    if (request.data.nr != (i386 ? kI386Read : __NR_pread64))
        return false;
    if ((i386 ? Position(request) : request.data.args[3]) < offset)
        return false;
    const std::string target = Target(request);
    const size_t slash = target.rfind('/');
    return target.substr(slash == std::string::npos ? 0 : slash + 1) == kDataName;
}

// Whether the request is a read of a pipe by a thread other than first.
bool IsPipeRead(const seccomp_notif& request, pid_t first)
{
    return request.data.arch == kAuditArch && request.data.nr == __NR_read &&
           request.pid != static_cast<__u32>(first) && Target(request).rfind("pipe:", 0) == 0;
}

// Lets the read go on.  Answers false when the read is gone: its thread
// was interrupted meanwhile, and comes again if it starts the read anew.
bool Continue(int listener, unsigned long long id)
{
    seccomp_notif_resp response = {};
    response.id = id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) == 0)
        return true;
    if (errno != ENOENT)
        Fail("SECCOMP_IOCTL_NOTIF_SEND");
    return false;
}

// Fails the read with error (EINTR, as a call that a signal interrupts).
void Refuse(int listener, unsigned long long id, int error)
{
    seccomp_notif_resp response = {};
    response.id = id;
    response.error = -error;
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) != 0 && errno != ENOENT)
        Fail("SECCOMP_IOCTL_NOTIF_SEND");
}

// Whether the read is still waiting for its answer.
bool StillWaiting(int listener, unsigned long long id)
{
    return ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) == 0;
}

// Takes the first byte of credits.
char Spend(std::string& credits)
{
    const char byte = credits[0];
    credits.erase(0, 1);
    return byte;
}

// Records in the file at path that count reads have been held so far.
void RecordHolds(const char* path, int count)
{
    const std::string temporary = std::string(path) + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail(temporary.c_str());
    const std::string text = std::to_string(count) + "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        Fail(temporary.c_str());
    close(fd);
    if (rename(temporary.c_str(), path) != 0)
        Fail(path);
}

// Answers the reads of the command until its own process (the pidfd
// ended) has ended or no process uses the filter any more.  Each read of
// the data file at offset or beyond is held until a byte comes through the
// FIFO release (and fails when it is 'e'); once the FIFO's writer has closed it, no read is
// held any more.  A hold lasts until it is let go, whatever read its thread
// makes meanwhile: the read that a signal interrupted, made again, fails
// with EINTR, and the one after it waits in its place, uncounted.  With
// holdPipeReads, reads of a pipe by a thread other than first are held
// until the FIFO's writer has closed it.
void Supervise(int listener, int ended, const char* heldPath, int release,
               unsigned long long offset, bool holdPipeReads, pid_t first)
{
    bool released = false;
    std::vector<unsigned long long> pipeReads;
    bool holding = false; // a hold the test sees is in place
    bool waiting = false; // holding, and the read heldId waits for it
    unsigned long long heldId = 0;
    bool resumeNext = false; // the read let go had been interrupted: its next one goes
    int holds = 0;
    std::string credits; // bytes received and not yet spent on a read
    for (;;) {
        pollfd fds[3] = {{listener, POLLIN, 0}, {ended, POLLIN, 0}, {release, POLLIN, 0}};
        if (poll(fds, released ? 2 : 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            Fail("poll");
        }
        if (fds[1].revents & POLLIN)
            return;
        if (!released && (fds[2].revents & (POLLIN | POLLHUP))) {
            char bytes[64];
            const ssize_t n = read(release, bytes, sizeof bytes);
            if (n > 0)
                credits.append(bytes, static_cast<size_t>(n));
            else if (n == 0 || errno != EAGAIN)
                released = true; // the writer has gone: everything goes on
        }
        if (released) {
            for (unsigned long long id : pipeReads)
                Continue(listener, id);
            pipeReads.clear();
        }
        if (holding && (released || !credits.empty())) {
            const bool fail = !released && Spend(credits) == 'e';
            holding = false;
            if (waiting && fail)
                Refuse(listener, heldId, EIO);
            else if (!waiting || !Continue(listener, heldId))
                resumeNext = true;
            waiting = false;
        }
        if (fds[0].revents & POLLIN) {
            seccomp_notif request = {};
            if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
                if (errno == EINTR || errno == ENOENT)
                    continue;
                Fail("SECCOMP_IOCTL_NOTIF_RECV");
            }
            if (holdPipeReads && !released && IsPipeRead(request, first)) {
                pipeReads.push_back(request.id);
            } else if (released || !IsHeldRead(request, offset)) {
                Continue(listener, request.id);
            } else if (holding && waiting && !StillWaiting(listener, heldId)) {
                // The held read was interrupted by a signal and made again.
                waiting = false;
                Refuse(listener, request.id, EINTR);
            } else if (holding && !waiting) {
                waiting = true;
                heldId = request.id;
            } else if (holding) {
                Continue(listener, request.id); // another thread's read
            } else if (resumeNext) {
                resumeNext = false;
                Continue(listener, request.id);
            } else if (!credits.empty()) {
                if (Spend(credits) == 'e')
                    Refuse(listener, request.id, EIO);
                else
                    Continue(listener, request.id);
            } else {
                holding = true;
                waiting = true;
                heldId = request.id;
                RecordHolds(heldPath, ++holds);
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            return;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bool holdPipeReads = argc > 1 && std::strcmp(argv[1], "-c") == 0;
    if (holdPipeReads) {
        argv++;
        argc--;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: hold_reads [-c] HELD RELEASE OFFSET COMMAND [ARGUMENT...]\n");
        return 127;
    }
    const char* heldPath = argv[1];
    const char* releasePath = argv[2];
    const unsigned long long offset = std::strtoull(argv[3], nullptr, 0);
    unlink(heldPath);
    unlink(releasePath);
    if (mkfifo(releasePath, 0600) != 0)
        Fail(releasePath);
    // Opened without waiting for a writer; poll reports none until one comes.
    const int release = open(releasePath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (release < 0)
        Fail(releasePath);

    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        Fail("socketpair");
    const pid_t child = fork();
    if (child < 0)
        Fail("fork");
    if (child == 0) {
        close(release);
        const int listener = InstallFilter(holdPipeReads);
        SendDescriptor(sockets[1], listener);
        close(listener);
        execvp(argv[4], argv + 4);
        Fail(argv[4]);
    }
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    close(sockets[1]);
    const int listener = ReceiveDescriptor(sockets[0]);
    close(sockets[0]);
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (ended < 0)
        Fail("pidfd_open");
    Supervise(listener, ended, heldPath, release, offset, holdPipeReads, child);

    int status;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            Fail("waitpid");
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
