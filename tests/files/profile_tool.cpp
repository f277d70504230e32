// One read or write of a settings file in a process of its own, so tests can run it as another
// user (through setpriv) or with its address space capped. Prints the value read, or the
// write's result.
//   profile_tool [--address-space-mib N] read SECTION KEY PATH
//   profile_tool [--address-space-mib N] write SECTION KEY VALUE PATH
// With the cap, the process may map N MiB beyond what it has mapped at the start. An exception
// out of the calls ends it with SIGABRT, as it would end the program.

#include "platform/linux/ProfileFile.h"

#include <QFile>
#include <QString>

#include <sys/resource.h>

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
    if (argc == 6 && std::strcmp(argv[1], "write") == 0) {
        std::printf("%d", profile::writeString(arg(2), arg(3), arg(4), path(5)));
        return 0;
    }
    std::fputs(
        "usage: profile_tool [--address-space-mib N] read SECTION KEY PATH | write SECTION "
        "KEY VALUE PATH\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    return run(argc, argv);
}
