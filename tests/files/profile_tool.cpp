// One read or write of a settings file in a process of its own, so tests can run it as another
// user (through setpriv), with its address space capped or under strace. Prints the value read,
// or the write's result.
//   profile_tool [--address-space-mib N] read SECTION KEY PATH
//   profile_tool [--address-space-mib N] write SECTION KEY VALUE PATH
// Or takes locks on a settings file and its directory and holds them until its input ends,
// printing for each "NAME:held" or "NAME:refused", then "holding":
//   profile_tool hold PATH LOCK...
// where LOCK is dir-flock-sh, dir-flock-ex, dir-read (fcntl), file-flock-sh, file-flock-ex,
// file-read (fcntl), file-write (fcntl, on the file opened for writing).
// With the cap, the process may map N MiB beyond what it has mapped at the start. An exception
// out of the calls ends it with SIGABRT, as it would end the program.

#include "platform/linux/ProfileFile.h"

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The mapped size now, in KiB; 0 when it cannot be told.
long long mappedKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ')[0].toLongLong();
    }
    return 0;
}

// Takes one lock and keeps its descriptor open for good; false when it cannot.
bool take(const char* name, const QByteArray& path) {
    const QByteArray dir = path.left(path.lastIndexOf('/') + 1) + '.';
    const bool onDir = std::strncmp(name, "dir-", 4) == 0;
    const bool forWriting = std::strcmp(name, "file-write") == 0;
    const int fd = ::open((onDir ? dir : path).constData(),
                          (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    const char* kind = name + (onDir ? 4 : 5);
    if (std::strcmp(kind, "flock-sh") == 0) return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    if (std::strcmp(kind, "flock-ex") == 0) return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    struct flock lock {};
    lock.l_type = std::strcmp(kind, "write") == 0 ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &lock) == 0;
}

int hold(int argc, char** argv) {
    const QByteArray path(argv[2]);
    for (int i = 3; i < argc; ++i) {
        std::printf("%s:%s\n", argv[i], take(argv[i], path) ? "held" : "refused");
    }
    std::puts("holding");
    std::fflush(stdout);
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

int run(int argc, char** argv) noexcept {
    if (argc >= 3 && std::strcmp(argv[1], "--address-space-mib") == 0) {
        const long long mapped = mappedKiB();
        struct rlimit cap {};
        cap.rlim_cur = cap.rlim_max =
            static_cast<rlim_t>((mapped + std::atoll(argv[2]) * 1024) * 1024);
        if (mapped == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) return 3;
        argc -= 2;
        argv += 2;
    }
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    // Paths go to the file layer as the file system's bytes.
    const auto path = [&](int i) { return QByteArray(argv[i]); };
    if (argc == 5 && std::strcmp(argv[1], "read") == 0) {
        QChar buffer[255];
        const int n = profile::readString(arg(2), arg(3), u"<def>", buffer, 255, path(4));
        std::fputs(QString(buffer, n).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "hold") == 0) return hold(argc, argv);
    if (argc == 6 && std::strcmp(argv[1], "write") == 0) {
        std::printf("%d", profile::writeString(arg(2), arg(3), arg(4), path(5)));
        return 0;
    }
    std::fputs(
        "usage: profile_tool [--address-space-mib N] read SECTION KEY PATH | write SECTION "
        "KEY VALUE PATH | hold PATH LOCK...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
