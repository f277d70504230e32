// One read or write of a settings file in a process of its own, so tests can run it as another
// user (through setpriv). Prints the value read, or the write's result.
//   profile_tool read SECTION KEY PATH
//   profile_tool write SECTION KEY VALUE PATH

#include "platform/linux/ProfileFile.h"

#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    const auto arg = [&](int i) { return QString::fromLocal8Bit(argv[i]); };
    if (argc == 5 && std::strcmp(argv[1], "read") == 0) {
        QChar buffer[255];
        const int n = profile::readString(arg(2), arg(3), u"<def>", buffer, 255, arg(4));
        std::fputs(QString(buffer, n).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "write") == 0) {
        std::printf("%d", profile::writeString(arg(2), arg(3), arg(4), arg(5)));
        return 0;
    }
    std::fputs("usage: profile_tool read SECTION KEY PATH | write SECTION KEY VALUE PATH\n",
               stderr);
    return 2;
}
