/*
 * Tells within a time limit whether a D-Bus daemon is serving, by taking the first step of the
 * authentication on a raw socket. The address is parsed into entries, tried in order until one
 * connects, and that socket is then asked to authenticate; one deadline covers the waits on the
 * way. The start-up guard runs this on the session address and, if the bus is silent, overwrites
 * the environment variable, so the address has to be remembered from before.
 */
#include "platform/linux/BusProbe.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QList>
#include <QMap>
#include <QtGlobal>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

#include "platform/linux/Fd.h"

namespace busprobe {
namespace {

using Clock = std::chrono::steady_clock;

// One entry of an address list: "unix:path=/run/user/1000/bus".
struct Entry {
    QByteArray transport;
    // Values are held unescaped; a key given twice keeps its last value.
    QMap<QByteArray, QByteArray> keys;
};

QByteArray unescape(const QByteArray& value) {
    return QByteArray::fromPercentEncoding(value);
}

// Address values escape every byte but these.
QByteArray escape(const QByteArray& value) {
    // A comma in a directory name becomes %2C, so parse cannot take it for a separator.
    return value.toPercentEncoding("/.\\*", {}, '%');
}

// Example: "unix:path=/a%20b,guid=1;tcp:port=5" gives a unix entry with path "/a b" and guid "1",
// then a tcp entry with port "5".
QList<Entry> parse(const QByteArray& address) {
    QList<Entry> entries;
    for (const QByteArray& text : address.split(';')) {
        const qsizetype colon = text.indexOf(':');
        // Also drops the empty piece that a trailing semicolon leaves.
        if (colon <= 0) continue;
        Entry entry{text.first(colon), {}};
        for (const QByteArray& pair : text.sliced(colon + 1).split(',')) {
            const qsizetype equals = pair.indexOf('=');
            // Unescaping follows the splitting, so an escaped comma or semicolon stays inside its
            // value.
            if (equals > 0)
                entry.keys.insert(pair.first(equals), unescape(pair.sliced(equals + 1)));
        }
        entries.append(entry);
    }
    return entries;
}

int msLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, since poll takes a negative timeout as a wait without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether fd becomes ready for events before the deadline.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, msLeft(deadline));
        // An error or hang-up on the socket counts as ready too, so callers still have to ask how
        // the operation ended.
        if (n > 0) return true;
        if (n == 0) return false;
        // After a signal the wait resumes with the time left worked out anew, so signals cannot
        // stretch it.
        if (errno != EINTR) return false;
    }
}

// Refused sends probe on to the next entry; each of the others settles the result.
enum class Connect { Made, Refused, Stuck, Unknown };

// A connection to the entry, not blocking; Unknown for what is not looked at here.
Connect connectTo(const Entry& entry, posix::Fd& socket, Clock::time_point deadline) {
    if (entry.transport == "unix") {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QByteArray name;
        bool abstract = false;
        if (entry.keys.contains("path")) {
            name = entry.keys.value("path");
        } else if (entry.keys.contains("abstract")) {
            name = entry.keys.value("abstract");
            abstract = true;
        } else if (entry.keys.value("runtime") == "yes") {
            const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
            if (!runtime.startsWith('/')) return Connect::Refused;
            name = runtime + "/bus";
        } else {
            return Connect::Unknown;
        }
        // With Linux's 108 bytes in sun_path, a path may have up to 107, leaving one for its
        // closing 0, and an abstract name up to 106.
        const std::size_t room = sizeof address.sun_path - (abstract ? 1 : 0);
        if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= room)
            return Connect::Refused;
        // The structure was zeroed, so the 0 that marks an abstract name and the one that ends a
        // path are already in place.
        std::memcpy(address.sun_path + (abstract ? 1 : 0), name.constData(),
                    static_cast<std::size_t>(name.size()));
        // The kernel takes every counted byte as part of an abstract name, so no closing 0 is
        // counted there: "bus" gives 2 + 1 + 3 = 6, while the path "/run/bus" gives 2 + 8 + 1 =
        // 11.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) +
                                   static_cast<std::size_t>(name.size()) + (abstract ? 0 : 1));
        socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.get() < 0) return Connect::Refused;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return Connect::Made;
        // A listening socket whose queue is full: its daemon does not take connections.
        return errno == EAGAIN ? Connect::Stuck : Connect::Refused;
    }
    if (entry.transport == "tcp") {
        // Only numbers: a name lookup could wait on the network without a bound.
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        const QByteArray family = entry.keys.value("family");
        hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
        addrinfo* found = nullptr;
        const QByteArray host = entry.keys.value("host", "localhost");
        const QByteArray port = entry.keys.value("port");
        // A host given by name, the default localhost included, fails here, so the entry is
        // Unknown and probe reports Answers.
        if (::getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0 || !found)
            return Connect::Unknown;
        socket.reset(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int result =
            socket.get() < 0 ? -1 : ::connect(socket.get(), found->ai_addr, found->ai_addrlen);
        // Saved at once, because freeaddrinfo may change errno.
        const int error = errno;
        ::freeaddrinfo(found);
        if (socket.get() < 0) return Connect::Refused;
        if (result == 0) return Connect::Made;
        if (error != EINPROGRESS) return Connect::Refused;
        if (!waitFor(socket.get(), POLLOUT, deadline)) return Connect::Stuck;
        // Being writable only means that the attempt has ended; SO_ERROR says whether it
        // succeeded.
        int soError = 0;
        socklen_t size = sizeof soError;
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &soError, &size);
        return soError == 0 ? Connect::Made : Connect::Refused;
    }
    return Connect::Unknown;
}

// The first line of the daemon's side of the authentication, whatever it says.
State authenticate(int fd, Clock::time_point deadline) {
    // The user id goes out as the hex of its decimal digits: 1000 becomes "31303030".
    const QByteArray uid = QByteArray::number(static_cast<qulonglong>(::geteuid())).toHex();
    // The protocol wants a single 0 byte before the first command; it is added apart because a
    // string literal would end at it.
    const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " + uid + "\r\n";
    if (::send(fd, hello.constData(), static_cast<std::size_t>(hello.size()), MSG_NOSIGNAL) !=
        hello.size())
        return State::Absent;
    QByteArray reply;
    // A rejection is as good as an acceptance here: any complete line shows that the daemon is
    // serving.
    while (!reply.contains("\r\n")) {
        if (!waitFor(fd, POLLIN, deadline)) return State::Silent;
        char chunk[256];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // Closed on us: a connection there fails at once rather than waiting.
        if (n <= 0) return State::Absent;
        reply.append(chunk, n);
    }
    return State::Answers;
}

}  // namespace

QByteArray sessionAddress() {
    // Worked out once, so later calls still name the real bus after keepToolkitOffSilentBus has
    // changed the variable.
    static const QByteArray address = [] {
        QByteArray set = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!set.isEmpty()) return set;
        // Where the D-Bus library looks when the variable is not set.
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat st {};
        if (runtime.startsWith('/') && ::stat((runtime + "/bus").constData(), &st) == 0 &&
            S_ISSOCK(st.st_mode))
            return "unix:path=" + escape(runtime + "/bus");
        return QByteArray();
    }();
    return address;
}

QByteArray systemAddress() {
    const QByteArray set = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    return set.isEmpty() ? QByteArray("unix:path=/var/run/dbus/system_bus_socket") : set;
}

State probe(const QByteArray& address, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // As the D-Bus library does: the first entry that takes a connection is the bus.
    for (const Entry& entry : parse(address)) {
        posix::Fd socket;
        switch (connectTo(entry, socket, deadline)) {
            case Connect::Unknown:
                return State::Answers;
            case Connect::Refused:
                continue;
            case Connect::Stuck:
                return State::Silent;
            case Connect::Made:
                // The first connection decides: even if it is then closed on us, no later entry is
                // tried.
                return authenticate(socket.get(), deadline);
        }
    }
    return State::Absent;
}

void keepToolkitOffSilentBus() {
    const QByteArray address = sessionAddress();
    // Absent needs no action, as connections there fail at once by themselves.
    if (address.isEmpty() || probe(address, kStartUpTimeoutMs) != State::Silent) return;
    // No transport of that name: every connection the toolkit tries fails at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

}  // namespace busprobe
