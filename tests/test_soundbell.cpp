// The bell through the sound server: where no server answers, or one hangs, each ring still
// reaches the other bell, once, on the ringing thread, and ring() never waits for the server.
// A sound actually heard is the end-to-end test's (tests/e2e/test_sound.py).
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <vector>

#include "platform/linux/SoundBell.h"

namespace {

// The other bell, counting its rings and noting the thread each came on.
struct OtherBell {
    int rings = 0;
    std::vector<QThread*> threads;
    std::function<void()> fn() {
        return [this] {
            ++rings;
            threads.push_back(QThread::currentThread());
        };
    }
};

// A sound server that takes connections and never says a word, as a hung one does.
class HungServer {
public:
    explicit HungServer(const QByteArray& path) : path_(path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= qsizetype(sizeof address.sun_path)) return;
        std::copy(path.begin(), path.end(), address.sun_path);
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (listener_ >= 0 &&
            (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
             ::listen(listener_, 8) != 0))
            quit();
    }
    ~HungServer() { quit(); }
    HungServer(const HungServer&) = delete;
    HungServer& operator=(const HungServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    // The connections taken so far; each is kept open and never answered.
    std::size_t clients() {
        for (int fd;
             listener_ >= 0 && (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            clients_.push_back(fd);
        return clients_.size();
    }
    // The server goes away: its clients see the connection end, and no one can connect.
    void quit() {
        for (int fd : clients_) ::close(fd);
        clients_.clear();
        if (listener_ >= 0) {
            ::close(listener_);
            ::unlink(path_.constData());
        }
        listener_ = -1;
    }

private:
    QByteArray path_;
    int listener_ = -1;
    std::vector<int> clients_;
};

}  // namespace

class SoundBellTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void noServerRingsOtherwiseOncePerRing();
    void hungServerNeverHoldsUpTheRinger();

private:
    QTemporaryDir home_;
};

void SoundBellTest::initTestCase() {
    void* lib = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) QSKIP("libcanberra0 is not installed (scripts/deps.sh)");
    ::dlclose(lib);
    // The sound server's client keeps a cookie in the user's directories: not the real ones.
    QVERIFY(home_.isValid());
    qputenv("HOME", QFile::encodeName(home_.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.path() + "/config"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home_.path()));
    // The server's own protocol only: another driver might reach a sound card of the machine.
    qputenv("CANBERRA_DRIVER", "pulse");
}

void SoundBellTest::noServerRingsOtherwiseOncePerRing() {
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + home_.path() + "/no-server-here"));
    OtherBell other;
    SoundBell bell(other.fn());
    // The chime and an alarm's beep in the same second: two rings, not one.
    bell.ring();
    bell.ring();
    QTRY_COMPARE(other.rings, 2);
    // Queued back to the ringing thread: the X bell needs the thread that owns the connection.
    QCOMPARE(other.threads,
             (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));
    // The server is tried again at the next ring, and there is still none.
    bell.ring();
    QTRY_COMPARE(other.rings, 3);
}

void SoundBellTest::hungServerNeverHoldsUpTheRinger() {
    const QByteArray path = QFile::encodeName(home_.path() + "/hung");
    HungServer server(path);
    QVERIFY(server.listening());
    qputenv("PULSE_SERVER", "unix:" + path);
    OtherBell other;
    SoundBell bell(other.fn());
    bell.ring();
    // Back at once: the server has not answered, so nothing can have been decided yet.
    QCOMPARE(other.rings, 0);
    QTRY_COMPARE(server.clients(), std::size_t(1));
    // The server's client would wait half a minute for an answer; the ring goes to the other
    // bell long before that, and so does one asked meanwhile.
    QTRY_COMPARE_WITH_TIMEOUT(other.rings, 1, 10000);
    bell.ring();
    QTRY_COMPARE_WITH_TIMEOUT(other.rings, 2, 10000);
    QCOMPARE(server.clients(), std::size_t(1));
    // The server goes: the connection attempt fails, and neither ring sounds a second time.
    // Rings queued by that failure would come before the next ring's, so the count would pass 3.
    server.quit();
    bell.ring();
    QTRY_COMPARE(other.rings, 3);
}

QTEST_MAIN(SoundBellTest)
#include "test_soundbell.moc"
