// session::request against mock session managers and a mock logind on a private bus.
// Run through private_bus.py, which provides that bus; main() refuses any other.

#include "platform/linux/SessionControl.h"

#include "platform/linux/LinuxSystem.h"
#include "support/FakeDialogs.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaEnum>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using session::Outcome;
using session::Request;
Q_DECLARE_METATYPE(session::Request)

namespace {

const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString sessionPathPrefix = QStringLiteral("/org/freedesktop/login1/session/");

// The request the test makes, a margin for scheduling on a busy machine, and how long a
// service that never answers keeps the caller waiting.
constexpr int defaultTimeoutMs = 4000;
constexpr int shortTimeoutMs = 800;
constexpr int overrunMs = 300;

struct Desktop {
    QString key;
    QString service;
    QString path;
    QString interface;
    // Every method a mistaken caller might reach, so a wrong one shows up in the calls.
    QList<std::pair<QString, QString>> methods;  // name, input signature
};

const QList<Desktop>& desktops() {
    static const QList<Desktop> list{
        {"gnome",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {{"Logout", "u"}, {"Reboot", ""}, {"Shutdown", ""}}},
        // Under GNOME's name: MATE's manager has no Reboot, Cinnamon's has both (its Reboot asks
        // a question of its own).
        {"mate",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {{"Logout", "u"}, {"RequestReboot", ""}, {"RequestShutdown", ""}, {"Shutdown", ""}}},
        {"cinnamon",
         "org.gnome.SessionManager",
         "/org/gnome/SessionManager",
         "org.gnome.SessionManager",
         {{"Logout", "u"},
          {"Reboot", ""},
          {"RequestReboot", ""},
          {"Shutdown", ""},
          {"RequestShutdown", ""}}},
        {"kde",
         "org.kde.Shutdown",
         "/Shutdown",
         "org.kde.Shutdown",
         {{"logout", ""}, {"logoutAndReboot", ""}, {"logoutAndShutdown", ""}}},
        // Plasma's session server: a caller must go through org.kde.Shutdown, never here.
        {"ksmserver",
         "org.kde.ksmserver",
         "/KSMServer",
         "org.kde.KSMServerInterface",
         {{"logout", "iii"}, {"canShutdown", ""}}},
        {"xfce",
         "org.xfce.SessionManager",
         "/org/xfce/SessionManager",
         "org.xfce.Session.Manager",
         {{"Logout", "bb"}, {"Restart", "b"}, {"Shutdown", "b"}}},
        {"lxqt",
         "org.lxqt.session",
         "/LXQtSession",
         "org.lxqt.session",
         {{"logout", ""}, {"reboot", ""}, {"powerOff", ""}}},
        // Xfce's settings daemon, asked for the user's "save session on logout".
        {"xfconf",
         "org.xfce.Xfconf",
         "/org/xfce/Xfconf",
         "org.xfce.Xfconf",
         {{"GetProperty", "ss"}}},
    };
    return list;
}

// The entry of a case's services that brings up this desktop's mock: "kde=refuse" gives kde
// the behaviour "refuse". "plasma" is Plasma as a running session presents itself: its
// session server owned and org.kde.Shutdown only started on demand by a call to it;
// "plasma-installed" is Plasma installed but not running, the second alone.
struct Entry {
    QString behaviour;
    bool activatable = false;
};

std::optional<Entry> entryFor(const Desktop& desktop, const QStringList& services) {
    for (const QString& entry : services) {
        const QString key = entry.section('=', 0, 0);
        const QString behaviour = entry.section('=', 1);
        if (key == desktop.key) return Entry{behaviour, false};
        if (desktop.key == QLatin1String("kde") &&
            (key == QLatin1String("plasma") || key == QLatin1String("plasma-installed")))
            return Entry{behaviour, true};
        if (desktop.key == QLatin1String("ksmserver") && key == QLatin1String("plasma"))
            return Entry{};
    }
    return std::nullopt;
}

// dbusmock converts what arrives to the declared signature, which would hide a caller
// sending the wrong types; the original arguments are still in m_args, so check those.
QString methodCode(const QString& signature, const QString& behaviour, bool mayRefuse = true) {
    QString code = QStringLiteral(
                       "sent = ''.join({'UInt32': 'u', 'Int32': 'i', 'Boolean': 'b', "
                       "'String': 's', 'ObjectPath': 'o'}.get(type(a).__name__, '?') "
                       "for a in m_args)\n"
                       "if sent != '%1':\n"
                       "    raise dbus.exceptions.DBusException('sent ' + sent + ', wants %1', "
                       "name='org.freedesktop.DBus.Error.InvalidArgs')\n")
                       .arg(signature);
    if (behaviour == QLatin1String("hang")) code += QStringLiteral("time.sleep(2.0)\n");
    if (behaviour.startsWith(QLatin1String("slow"))) code += QStringLiteral("time.sleep(0.6)\n");
    if (mayRefuse && behaviour.endsWith(QLatin1String("refuse")))
        code += QStringLiteral(
            "raise dbus.exceptions.DBusException('refused by the test', "
            "name='org.vornell.Test.Refused')\n");
    return code;
}

// The settings daemon's answer: "on" and "off" as set by the user, nothing for a setting never
// made; "stuck" answers only after the caller gave up on it.
QString settingCode(const QString& behaviour) {
    QString code = methodCode("ss", behaviour);
    if (behaviour.startsWith(QLatin1String("stuck"))) code += QStringLiteral("time.sleep(2.0)\n");
    if (behaviour.endsWith(QLatin1String("on")))
        code += QStringLiteral("ret = dbus.Boolean(True)\n");
    else if (behaviour.endsWith(QLatin1String("off")))
        code += QStringLiteral("ret = dbus.Boolean(False)\n");
    else
        code += QStringLiteral(
            "raise dbus.exceptions.DBusException('no such property', "
            "name='org.xfce.Xfconf.Error.PropertyNotFound')\n");
    return code;
}

QString formatValue(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QDBusMessage call(const QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, 10000);
}

bool nameHasOwner(const QDBusConnection& bus, const QString& name) {
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(name);
    return reply.isValid() && reply.value();
}

// "Logout(1)" for each call the mock object recorded, oldest first.
QStringList recordedCalls(const QDBusConnection& bus, const QString& service, const QString& path,
                          QString* error) {
    const QDBusMessage reply = call(bus, service, path, mockInterface, "GetCalls");
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        *error = QStringLiteral("GetCalls on %1 %2: %3").arg(service, path, reply.errorMessage());
        return {};
    }
    QStringList calls;
    const auto records = reply.arguments().constFirst().value<QDBusArgument>();
    records.beginArray();
    while (!records.atEnd()) {
        quint64 stamp = 0;
        QString method;
        QVariantList args;
        records.beginStructure();
        records >> stamp >> method >> args;
        records.endStructure();
        QStringList shown;
        for (const QVariant& arg : args) shown << formatValue(arg);
        calls << QStringLiteral("%1(%2)").arg(method, shown.join(QStringLiteral(", ")));
    }
    records.endArray();
    return calls;
}

// A unix socket that exists but where nothing listens: connecting to it is refused.
bool makeDeadSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= static_cast<int>(sizeof address.sun_path)) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A unix socket whose daemon takes connections and never answers, as one stopped with SIGSTOP;
// the descriptor, to close when done, or -1.
int makeSilentSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= static_cast<int>(sizeof address.sun_path)) {
        ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

class TestSessionControl : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void request_data();
    void request();
    void missingBus_data();
    void missingBus();
    void pressWhilePending_data();
    void pressWhilePending();
    void userToldWhatCouldNotBeDone_data();
    void userToldWhatCouldNotBeDone();

private:
    struct Child {
        bool finished = false;
        QProcess::ExitStatus status = QProcess::CrashExit;
        int code = -1;
        QString output;
    };

    void startMock(const QString& name, const QStringList& arguments);
    void waitForNames(const QDBusConnection& bus, const QStringList& names);
    void addMethod(const QDBusConnection& bus, const QString& service, const QString& path,
                   const QString& interface, const QString& name, const QString& inSignature,
                   const QString& outSignature, const QString& code);
    void startDesktops(const QStringList& services);
    void makeActivatable(const Desktop& desktop, const QString& behaviour);
    void reloadBusConfig();
    void startLogind(const QString& behaviour);
    // logind as a "logind=behaviour" entry says, then the desktops listed.
    void startServices(const QStringList& services);
    QStringList allCalls(const QStringList& services);
    Child runChild(Request what, const QProcessEnvironment& environment);

    std::unique_ptr<QTemporaryDir> dir_;
    // Where the private bus finds the services it may start, one file per case.
    QString serviceFile_;
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> mocks_;
};

void TestSessionControl::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    serviceFile_ = qEnvironmentVariable("VORNELL_SERVICE_DIR") + "/org.kde.Shutdown.service";
    qunsetenv("XDG_SESSION_ID");
}

void TestSessionControl::cleanup() {
    for (auto& [name, process] : mocks_) {
        if (QTest::currentTestFailed()) {
            // Its call log, with any refusal it raised, and whatever it printed.
            for (const char* kind : {".log", ".out"}) {
                QFile file(dir_->filePath(name + kind));
                if (file.open(QIODevice::ReadOnly) && file.size() > 0)
                    qWarning("%s%s:\n%s", qPrintable(name), kind, file.readAll().constData());
            }
        }
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    mocks_.clear();
    // A mock the bus started is the bus's child, not ours: stopped through its pid.
    const QDBusConnection session = QDBusConnection::sessionBus();
    for (const Desktop& desktop : desktops()) {
        const QDBusReply<uint> pid = session.interface()->servicePid(desktop.service);
        if (pid.isValid() && pid.value() > 0) ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    }
    if (QFile::exists(serviceFile_)) {
        QFile::remove(serviceFile_);
        reloadBusConfig();
    }
    // The bus drops a name as its owner goes; wait so the next case starts from nothing.
    QDeadlineTimer deadline(5000);
    for (const Desktop& desktop : desktops()) {
        while (nameHasOwner(QDBusConnection::sessionBus(), desktop.service) &&
               !deadline.hasExpired())
            QThread::msleep(10);
    }
    while (nameHasOwner(QDBusConnection::systemBus(), login1) && !deadline.hasExpired())
        QThread::msleep(10);
    dir_.reset();
}

void TestSessionControl::startMock(const QString& name, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral("/usr/bin/python3"));
    process->setArguments(QStringList{"-m", "dbusmock", "-l", dir_->filePath(name + ".log")} +
                          arguments);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(dir_->filePath(name + ".out"));
    process->start();
    QVERIFY2(process->waitForStarted(5000), qPrintable(name));
    mocks_.emplace_back(name, std::move(process));
}

void TestSessionControl::waitForNames(const QDBusConnection& bus, const QStringList& names) {
    QDeadlineTimer deadline(10000);
    for (const QString& name : names) {
        while (!nameHasOwner(bus, name)) {
            for (const auto& [mock, process] : mocks_)
                QVERIFY2(process->state() == QProcess::Running, qPrintable(mock + " exited"));
            QVERIFY2(!deadline.hasExpired(), qPrintable(name + " did not appear on the bus"));
            QThread::msleep(20);
        }
    }
}

void TestSessionControl::addMethod(const QDBusConnection& bus, const QString& service,
                                   const QString& path, const QString& interface,
                                   const QString& name, const QString& inSignature,
                                   const QString& outSignature, const QString& code) {
    const QDBusMessage reply = call(bus, service, path, mockInterface, "AddMethod",
                                    {interface, name, inSignature, outSignature, code});
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage,
             qPrintable(service + " " + name + ": " + reply.errorMessage()));
}

// services: "kde" or "kde=refuse", also "hang", "slow" and "slow-refuse"; "plasma".
void TestSessionControl::startDesktops(const QStringList& services) {
    QStringList names;
    for (const Desktop& desktop : desktops()) {
        const std::optional<Entry> entry = entryFor(desktop, services);
        if (!entry) continue;
        if (entry->activatable) {
            makeActivatable(desktop, entry->behaviour);
        } else {
            startMock(desktop.key, {desktop.service, desktop.path, desktop.interface});
            names << desktop.service;
        }
        if (QTest::currentTestFailed()) return;
    }
    waitForNames(QDBusConnection::sessionBus(), names);
    if (QTest::currentTestFailed()) return;
    for (const Desktop& desktop : desktops()) {
        const std::optional<Entry> entry = entryFor(desktop, services);
        if (!entry || entry->activatable) continue;
        const bool setting = desktop.key == QLatin1String("xfconf");
        for (const auto& [method, signature] : desktop.methods) {
            addMethod(
                QDBusConnection::sessionBus(), desktop.service, desktop.path, desktop.interface,
                method, signature, setting ? "v" : "",
                setting ? settingCode(entry->behaviour) : methodCode(signature, entry->behaviour));
            if (QTest::currentTestFailed()) return;
        }
    }
}

void TestSessionControl::reloadBusConfig() {
    const QDBusMessage reply =
        call(QDBusConnection::sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus", "ReloadConfig");
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// The desktop's mock as a service the bus starts when a call names it, as Plasma installs
// org.kde.Shutdown: a dbusmock template that comes up with the desktop's methods.
void TestSessionControl::makeActivatable(const Desktop& desktop, const QString& behaviour) {
    QStringList methods;
    for (const auto& [method, signature] : desktop.methods) {
        // Hex, so the method's code needs no quoting inside the template.
        methods << QStringLiteral("('%1', '%2', '', bytes.fromhex('%3').decode()),")
                       .arg(method, signature,
                            QString::fromLatin1(methodCode(signature, behaviour).toUtf8().toHex()));
    }
    const QString templatePath = dir_->filePath(desktop.key + "_template.py");
    QFile templateFile(templatePath);
    QVERIFY(templateFile.open(QIODevice::WriteOnly));
    templateFile.write(QStringLiteral("BUS_NAME = '%1'\nMAIN_OBJ = '%2'\nMAIN_IFACE = '%3'\n"
                                      "SYSTEM_BUS = False\n\n"
                                      "def load(mock, parameters):\n"
                                      "    mock.AddMethods(MAIN_IFACE, [\n        %4\n    ])\n")
                           .arg(desktop.service, desktop.path, desktop.interface,
                                methods.join(QStringLiteral("\n        ")))
                           .toUtf8());
    templateFile.close();

    QFile service(serviceFile_);
    QVERIFY2(service.open(QIODevice::WriteOnly), qPrintable(serviceFile_));
    service.write(QStringLiteral("[D-BUS Service]\nName=%1\n"
                                 "Exec=/usr/bin/python3 -m dbusmock --template %2 -l %3\n")
                      .arg(desktop.service, templatePath, dir_->filePath(desktop.key + ".log"))
                      .toUtf8());
    service.close();
    reloadBusConfig();
    if (QTest::currentTestFailed()) return;

    const QDBusReply<QStringList> activatable =
        QDBusConnection::sessionBus().interface()->activatableServiceNames();
    QVERIFY2(activatable.isValid() && activatable.value().contains(desktop.service),
             "the bus does not offer to start the service");
    QVERIFY2(!nameHasOwner(QDBusConnection::sessionBus(), desktop.service),
             "the service runs before anything asked for it");
}

// Sessions c7 (active) and c8 of the test's own user; this process belongs to c8.
void TestSessionControl::startServices(const QStringList& services) {
    QString logindBehaviour;
    for (const QString& entry : services) {
        if (entry.startsWith(QLatin1String("logind="))) logindBehaviour = entry.section('=', 1);
    }
    startLogind(logindBehaviour);
    if (QTest::currentTestFailed()) return;
    startDesktops(services);
}

void TestSessionControl::startLogind(const QString& behaviour) {
    startMock("logind", {"--template", "logind"});
    if (QTest::currentTestFailed()) return;
    const QDBusConnection bus = QDBusConnection::systemBus();
    waitForNames(bus, {login1});
    if (QTest::currentTestFailed()) return;
    for (const auto& [id, active] : {std::pair{"c7", true}, std::pair{"c8", false}}) {
        const QDBusMessage reply = call(bus, login1, login1Path, mockInterface, "AddSession",
                                        {QString::fromLatin1(id), QStringLiteral("seat0"),
                                         QVariant::fromValue(static_cast<quint32>(::getuid())),
                                         QStringLiteral("vornell"), active});
        QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
        addMethod(bus, login1, sessionPathPrefix + id, sessionInterface, "Terminate", "", "",
                  methodCode("", behaviour));
        if (QTest::currentTestFailed()) return;
    }
    // Lookups answer like logind's; only the actions themselves refuse.
    addMethod(bus, login1, login1Path, login1Manager, "GetSession", "s", "o",
              methodCode("s", behaviour, false) +
                  QStringLiteral("ret = '%1' + args[0]\n").arg(sessionPathPrefix));
    addMethod(bus, login1, login1Path, login1Manager, "GetSessionByPID", "u", "o",
              methodCode("u", behaviour, false) +
                  QStringLiteral("if args[0] != %1:\n"
                                 "    raise dbus.exceptions.DBusException('not ours', "
                                 "name='org.freedesktop.login1.NoSessionForPID')\n"
                                 "ret = '%2c8'\n")
                      .arg(QCoreApplication::applicationPid())
                      .arg(sessionPathPrefix));
    addMethod(bus, login1, login1Path, login1Manager, "Reboot", "b", "",
              methodCode("b", behaviour));
    // The mock records its own AddSession calls; start the record from here.
    const QDBusMessage cleared = call(bus, login1, login1Path, mockInterface, "ClearCalls");
    QVERIFY2(cleared.type() == QDBusMessage::ReplyMessage, qPrintable(cleared.errorMessage()));
}

// Every call any mock recorded, as "<mock> <method>(<arguments>)" in a fixed order.
QStringList TestSessionControl::allCalls(const QStringList& services) {
    QStringList calls;
    QString error;
    for (const Desktop& desktop : desktops()) {
        // A service the bus may start but nobody did has nothing to tell, and asking it would
        // start it.
        if (!entryFor(desktop, services) ||
            !nameHasOwner(QDBusConnection::sessionBus(), desktop.service))
            continue;
        const QStringList recorded =
            recordedCalls(QDBusConnection::sessionBus(), desktop.service, desktop.path, &error);
        for (const QString& one : recorded) calls << desktop.key + ' ' + one;
    }
    const QDBusConnection system = QDBusConnection::systemBus();
    for (const QString& one : recordedCalls(system, login1, login1Path, &error))
        calls << "logind " + one;
    for (const char* id : {"c7", "c8"}) {
        const QString path = sessionPathPrefix + id;
        for (const QString& one : recordedCalls(system, login1, path, &error))
            calls << QString::fromLatin1(id) + ' ' + one;
    }
    if (!error.isEmpty()) calls << "error: " + error;
    return calls;
}

void TestSessionControl::request_data() {
    QTest::addColumn<Request>("what");
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QStringList>("calls");

    const auto end = Request::End;
    const auto restart = Request::Restart;
    const int normal = defaultTimeoutMs;
    const int brief = shortTimeoutMs;

    // End: the first session manager present that accepts; logind only when none is there.
    QTest::newRow("end: GNOME") << end << QStringList{"gnome"} << "c7" << normal
                                << Outcome::Accepted << QStringList{"gnome Logout(1)"};
    QTest::newRow("end: KDE") << end << QStringList{"kde"} << "c7" << normal << Outcome::Accepted
                              << QStringList{"kde logout()"};
    QTest::newRow("end: Plasma starts its shutdown service")
        << end << QStringList{"plasma"} << "c7" << normal << Outcome::Accepted
        << QStringList{"kde logout()"};
    QTest::newRow("end: Plasma refuses, logind stays out")
        << end << QStringList{"plasma=refuse"} << "c7" << normal << Outcome::Declined
        << QStringList{"kde logout()"};
    QTest::newRow("end: Plasma installed beside Xfce is left alone")
        << end << QStringList{"plasma-installed", "xfce"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Logout(false, true)"};
    QTest::newRow("end: Plasma installed, no session manager: logind")
        << end << QStringList{"plasma-installed"} << "c7" << normal << Outcome::Accepted
        << QStringList{"logind GetSession(c7)", "c7 Terminate()"};
    QTest::newRow("end: Xfce") << end << QStringList{"xfce"} << "c7" << normal << Outcome::Accepted
                               << QStringList{"xfce Logout(false, true)"};
    // Xfce's allow_save saves the session whenever true and never when false, so it carries
    // the user's own setting.
    QTest::newRow("end: Xfce, saving on logout turned off")
        << end << QStringList{"xfce", "xfconf=off"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Logout(false, false)",
                       "xfconf GetProperty(xfce4-session, /general/SaveOnExit)"};
    QTest::newRow("end: Xfce, saving on logout turned on")
        << end << QStringList{"xfce", "xfconf=on"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Logout(false, true)",
                       "xfconf GetProperty(xfce4-session, /general/SaveOnExit)"};
    QTest::newRow("end: Xfce, saving never set: Xfce's default")
        << end << QStringList{"xfce", "xfconf"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Logout(false, true)",
                       "xfconf GetProperty(xfce4-session, /general/SaveOnExit)"};
    QTest::newRow("end: Xfce, settings stuck: not saved, still asked in time")
        << end << QStringList{"xfce", "xfconf=stuck-on"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Logout(false, false)",
                       "xfconf GetProperty(xfce4-session, /general/SaveOnExit)"};
    QTest::newRow("end: LXQt") << end << QStringList{"lxqt"} << "c7" << normal << Outcome::Accepted
                               << QStringList{"lxqt logout()"};
    QTest::newRow("end: GNOME comes first")
        << end << QStringList{"lxqt", "xfce", "kde", "gnome"} << "c7" << normal << Outcome::Accepted
        << QStringList{"gnome Logout(1)"};
    QTest::newRow("end: KDE before Xfce")
        << end << QStringList{"lxqt", "xfce", "kde"} << "c7" << normal << Outcome::Accepted
        << QStringList{"kde logout()"};
    QTest::newRow("end: Xfce before LXQt")
        << end << QStringList{"lxqt", "xfce"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Logout(false, true)"};
    QTest::newRow("end: a refusal passes on to the next")
        << end << QStringList{"gnome=refuse", "kde=refuse", "xfce"} << "c7" << normal
        << Outcome::Accepted
        << QStringList{"gnome Logout(1)", "kde logout()", "xfce Logout(false, true)"};
    QTest::newRow("end: managers refuse, logind stays out")
        << end << QStringList{"gnome=refuse", "lxqt=refuse"} << "c7" << normal << Outcome::Declined
        << QStringList{"gnome Logout(1)", "lxqt logout()"};
    QTest::newRow("end: logind, session from XDG_SESSION_ID")
        << end << QStringList{} << "c7" << normal << Outcome::Accepted
        << QStringList{"logind GetSession(c7)", "c7 Terminate()"};
    QTest::newRow("end: logind, session of this process")
        << end << QStringList{} << "" << normal << Outcome::Accepted
        << QStringList{"logind GetSessionByPID(%pid)", "c8 Terminate()"};
    QTest::newRow("end: logind, unknown session")
        << end << QStringList{} << "c99" << normal << Outcome::Unavailable
        << QStringList{"logind GetSession(c99)"};
    QTest::newRow("end: logind refuses")
        << end << QStringList{"logind=refuse"} << "c7" << normal << Outcome::Unavailable
        << QStringList{"logind GetSession(c7)", "c7 Terminate()"};

    // MATE and Cinnamon: logged out as GNOME is; rebooted through the call that asks nothing
    // more, which GNOME lacks (its Reboot is asked once the manager says it has no such call).
    QTest::newRow("end: MATE") << end << QStringList{"mate"} << "c7" << normal << Outcome::Accepted
                               << QStringList{"mate Logout(1)"};
    QTest::newRow("restart: MATE, which has no Reboot")
        << restart << QStringList{"mate"} << "c7" << normal << Outcome::Accepted
        << QStringList{"mate RequestReboot()"};
    QTest::newRow("restart: Cinnamon, without its second question")
        << restart << QStringList{"cinnamon"} << "c7" << normal << Outcome::Accepted
        << QStringList{"cinnamon RequestReboot()"};
    QTest::newRow("restart: MATE refuses, logind stays out")
        << restart << QStringList{"mate=refuse"} << "c7" << normal << Outcome::Declined
        << QStringList{"mate RequestReboot()"};
    QTest::newRow("restart: Cinnamon refuses, its Reboot is not tried")
        << restart << QStringList{"cinnamon=refuse"} << "c7" << normal << Outcome::Declined
        << QStringList{"cinnamon RequestReboot()"};

    // Restart: the session manager's reboot, else logind's, which may ask for a password.
    QTest::newRow("restart: GNOME") << restart << QStringList{"gnome"} << "c7" << normal
                                    << Outcome::Accepted << QStringList{"gnome Reboot()"};
    QTest::newRow("restart: KDE") << restart << QStringList{"kde"} << "c7" << normal
                                  << Outcome::Accepted << QStringList{"kde logoutAndReboot()"};
    QTest::newRow("restart: Plasma starts its shutdown service")
        << restart << QStringList{"plasma"} << "c7" << normal << Outcome::Accepted
        << QStringList{"kde logoutAndReboot()"};
    QTest::newRow("restart: Plasma before Xfce")
        << restart << QStringList{"xfce", "plasma"} << "c7" << normal << Outcome::Accepted
        << QStringList{"kde logoutAndReboot()"};
    QTest::newRow("restart: Plasma installed, no session manager: logind")
        << restart << QStringList{"plasma-installed"} << "c7" << normal << Outcome::Accepted
        << QStringList{"logind Reboot(true)"};
    QTest::newRow("restart: Xfce") << restart << QStringList{"xfce"} << "c7" << normal
                                   << Outcome::Accepted << QStringList{"xfce Restart(true)"};
    QTest::newRow("restart: Xfce, saving on logout turned off")
        << restart << QStringList{"xfce", "xfconf=off"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Restart(false)",
                       "xfconf GetProperty(xfce4-session, /general/SaveOnExit)"};
    QTest::newRow("restart: Xfce, saving on logout turned on")
        << restart << QStringList{"xfce", "xfconf=on"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Restart(true)",
                       "xfconf GetProperty(xfce4-session, /general/SaveOnExit)"};
    QTest::newRow("restart: GNOME comes first")
        << restart << QStringList{"xfce", "kde", "gnome"} << "c7" << normal << Outcome::Accepted
        << QStringList{"gnome Reboot()"};
    QTest::newRow("restart: KDE before Xfce")
        << restart << QStringList{"xfce", "kde"} << "c7" << normal << Outcome::Accepted
        << QStringList{"kde logoutAndReboot()"};
    QTest::newRow("restart: a refusal passes on to the next")
        << restart << QStringList{"gnome=refuse", "xfce"} << "c7" << normal << Outcome::Accepted
        << QStringList{"gnome Reboot()", "xfce Restart(true)"};
    QTest::newRow("restart: manager refuses, logind stays out")
        << restart << QStringList{"kde=refuse"} << "c7" << normal << Outcome::Declined
        << QStringList{"kde logoutAndReboot()"};
    QTest::newRow("restart: LXQt") << restart << QStringList{"lxqt"} << "c7" << normal
                                   << Outcome::Accepted << QStringList{"lxqt reboot()"};
    QTest::newRow("restart: Xfce before LXQt")
        << restart << QStringList{"lxqt", "xfce"} << "c7" << normal << Outcome::Accepted
        << QStringList{"xfce Restart(true)"};
    QTest::newRow("restart: LXQt refuses, logind stays out")
        << restart << QStringList{"lxqt=refuse"} << "c7" << normal << Outcome::Declined
        << QStringList{"lxqt reboot()"};
    QTest::newRow("restart: logind") << restart << QStringList{} << "" << normal
                                     << Outcome::Accepted << QStringList{"logind Reboot(true)"};
    QTest::newRow("restart: logind refuses")
        << restart << QStringList{"logind=refuse"} << "" << normal << Outcome::Unavailable
        << QStringList{"logind Reboot(true)"};

    // Services that answer too late: the whole request gives up within its time.
    QTest::newRow("end: GNOME never answers, nobody else is asked")
        << end << QStringList{"gnome=hang", "kde"} << "c7" << brief << Outcome::Declined
        << QStringList{"gnome Logout(1)"};
    QTest::newRow("end: logind never answers")
        << end << QStringList{"logind=hang"} << "c7" << brief << Outcome::Unavailable
        << QStringList{"logind GetSession(c7)"};
    QTest::newRow("restart: KDE never answers")
        << restart << QStringList{"kde=hang"} << "c7" << brief << Outcome::Declined
        << QStringList{"kde logoutAndReboot()"};
    QTest::newRow("restart: logind never answers")
        << restart << QStringList{"logind=hang"} << "" << brief << Outcome::Declined
        << QStringList{"logind Reboot(true)"};
    QTest::newRow("end: two slow logind calls share the time")
        << end << QStringList{"logind=slow"} << "c7" << 1000 << Outcome::Declined
        << QStringList{"logind GetSession(c7)", "c7 Terminate()"};
    QTest::newRow("restart: two slow managers share the time")
        << restart << QStringList{"gnome=slow-refuse", "kde=slow"} << "c7" << 1000
        << Outcome::Declined << QStringList{"gnome Reboot()", "kde logoutAndReboot()"};
}

void TestSessionControl::request() {
    QFETCH(Request, what);
    QFETCH(QStringList, services);
    QFETCH(QString, sessionId);
    QFETCH(int, timeoutMs);
    QFETCH(Outcome, expected);
    QFETCH(QStringList, calls);

    startServices(services);
    if (QTest::currentTestFailed()) return;
    if (!sessionId.isEmpty()) qputenv("XDG_SESSION_ID", sessionId.toLocal8Bit());

    session::SessionControl control;
    QSignalSpy finished(&control, &session::SessionControl::finished);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(control.request(what, timeoutMs));
    // Back before any service could answer: the answer comes through the event loop.
    QVERIFY(control.pending());
    QCOMPARE(finished.count(), 0);
    QVERIFY2(finished.wait(timeoutMs + overrunMs), "no answer within the request's time");
    const qint64 elapsed = timer.elapsed();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().constFirst().value<Outcome>(), expected);
    QVERIFY(!control.pending());
    QVERIFY2(elapsed <= timeoutMs + overrunMs, qPrintable(QString::number(elapsed) + " ms"));
    // A late service must have been waited for, not given up on at once (Qt's timers may
    // fire a little early).
    if (services.join(',').contains(QLatin1String("=hang")) ||
        services.join(',').contains(QLatin1String("=slow")))
        QVERIFY2(elapsed >= timeoutMs * 9 / 10, qPrintable(QString::number(elapsed) + " ms"));

    calls.replaceInStrings("%pid", QString::number(QCoreApplication::applicationPid()));
    // Joined, so a mismatch prints every call.
    QCOMPARE(allCalls(services).join(" | "), calls.join(" | "));
}

TestSessionControl::Child TestSessionControl::runChild(Request what,
                                                       const QProcessEnvironment& environment) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--child", what == Request::Restart ? "restart" : "end"});
    Child result;
    result.finished = child.waitForFinished(15000);
    if (!result.finished) {
        child.kill();
        child.waitForFinished(3000);
        return result;
    }
    result.status = child.exitStatus();
    result.code = child.exitCode();
    result.output = QString::fromLocal8Bit(child.readAllStandardOutput());
    return result;
}

void TestSessionControl::missingBus_data() {
    QTest::addColumn<Request>("what");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QStringList>("calls");

    // "dead": a socket nobody listens on; "absent": no file; "silent": a socket whose daemon
    // takes connections and never answers, as one that is stopped; "private": the private bus
    // with a mock logind on it.
    const QString dead = "unix:path=%dir/dead";
    const QString absent = "unix:path=%dir/absent";
    const QString silent = "unix:path=%dir/silent";
    const QString privateBus = "private";
    const QStringList none;
    QTest::newRow("end: nothing listens") << Request::End << dead << dead << "Unavailable" << none;
    QTest::newRow("restart: nothing listens")
        << Request::Restart << dead << dead << "Unavailable" << none;
    QTest::newRow("end: no socket") << Request::End << absent << absent << "Unavailable" << none;
    QTest::newRow("restart: no socket")
        << Request::Restart << absent << absent << "Unavailable" << none;
    QTest::newRow("end: unusable address") << Request::End << "not-an-address"
                                           << "not-an-address"
                                           << "Unavailable" << none;
    QTest::newRow("end: both buses stopped")
        << Request::End << silent << silent << "Unavailable" << none;
    QTest::newRow("restart: no session bus, system bus stopped")
        << Request::Restart << absent << silent << "Unavailable" << none;
    // A session manager may be behind a stopped bus: logind does not end the session under it.
    QTest::newRow("end: session bus stopped, logind not asked")
        << Request::End << silent << privateBus << "Unavailable" << none;
    QTest::newRow("restart: session bus stopped, logind not asked")
        << Request::Restart << silent << privateBus << "Unavailable" << none;
    // Without a session bus there is no desktop to ask, so logind ends the session.
    QTest::newRow("end: no session bus, logind")
        << Request::End << absent << privateBus << "Accepted"
        << QStringList{"logind GetSession(c7)", "c7 Terminate()"};
    QTest::newRow("restart: no session bus, logind")
        << Request::Restart << dead << privateBus << "Accepted"
        << QStringList{"logind Reboot(true)"};
}

// In a child process, as the program is: the buses as its environment names them.
void TestSessionControl::missingBus() {
    QFETCH(Request, what);
    QFETCH(QString, session);
    QFETCH(QString, system);
    QFETCH(QStringList, calls);

    // There in every case, so a call that went to it where it should not shows.
    startLogind("");
    if (QTest::currentTestFailed()) return;
    QVERIFY(makeDeadSocket(dir_->filePath("dead")));
    const int silentFd = makeSilentSocket(dir_->filePath("silent"));
    QVERIFY(silentFd >= 0);
    const auto closeSilent = qScopeGuard([silentFd] { ::close(silentFd); });
    QStringList others;
    for (QString* address : {&session, &system}) {
        if (*address == QLatin1String("private")) {
            *address = qEnvironmentVariable("VORNELL_PRIVATE_BUS");
        } else {
            address->replace("%dir", dir_->path());
            others << *address;
        }
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", session);
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", system);
    environment.insert("VORNELL_OTHER_BUSES", others.join('|'));
    environment.insert("XDG_SESSION_ID", "c7");

    const Child child = runChild(what, environment);
    QVERIFY2(child.finished, "the request hung");
    QCOMPARE(child.status, QProcess::NormalExit);
    QCOMPARE(child.code, 0);
    QFETCH(QString, outcome);
    QCOMPARE(child.output, outcome + QStringLiteral("\nticking\nalive\n"));
    QCOMPARE(allCalls({}).join(" | "), calls.join(" | "));
}

void TestSessionControl::pressWhilePending_data() {
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<Outcome>("expected");
    QTest::addColumn<QStringList>("calls");

    // A first "X" while its answer is still out, then "R" pressed after it came back.
    QTest::newRow("while a session manager answers slowly")
        << QStringList{"xfce=slow"} << Outcome::Accepted
        << QStringList{"xfce Logout(false, true)", "xfce Restart(true)"};
    QTest::newRow("after a refusal the next press asks again")
        << QStringList{"xfce=slow-refuse"} << Outcome::Declined
        << QStringList{"xfce Logout(false, true)", "xfce Restart(true)"};
    QTest::newRow("while logind answers slowly")
        << QStringList{"logind=slow"} << Outcome::Accepted
        << QStringList{"logind GetSession(c7)", "logind Reboot(true)", "c7 Terminate()"};
}

// A second press while a request is pending asks nothing: the first request is still the
// user's answer. Once it is back the program carries on, and a new press asks again.
void TestSessionControl::pressWhilePending() {
    QFETCH(QStringList, services);
    QFETCH(Outcome, expected);
    QFETCH(QStringList, calls);

    startServices(services);
    if (QTest::currentTestFailed()) return;
    qputenv("XDG_SESSION_ID", "c7");

    session::SessionControl control;
    QSignalSpy finished(&control, &session::SessionControl::finished);
    QVERIFY(control.request(Request::End, defaultTimeoutMs));
    // The second press comes while the first call is with the service.
    QTRY_VERIFY_WITH_TIMEOUT(!allCalls(services).isEmpty(), 3000);
    QVERIFY(control.pending());
    QVERIFY(!control.request(Request::Restart, defaultTimeoutMs));
    QVERIFY(!control.request(Request::End, defaultTimeoutMs));
    QVERIFY2(finished.wait(defaultTimeoutMs + overrunMs), "the first request never finished");
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.constFirst().constFirst().value<Outcome>(), expected);

    QVERIFY(!control.pending());
    QVERIFY(control.request(Request::Restart, defaultTimeoutMs));
    QVERIFY2(finished.wait(defaultTimeoutMs + overrunMs), "the next request never finished");
    // A press that had been kept for later would show up here, as a call or an answer.
    QCOMPARE(finished.count(), 2);
    QCOMPARE(finished.at(1).constFirst().value<Outcome>(), expected);
    QCOMPARE(allCalls(services).join(" | "), calls.join(" | "));
}

void TestSessionControl::userToldWhatCouldNotBeDone_data() {
    QTest::addColumn<quint32>("code");
    QTest::addColumn<bool>("endFirst");
    QTest::addColumn<QString>("text");

    // No session manager, and logind refuses everything.
    QTest::newRow("end") << quint32{ExitCode::EndWindows} << false
                         << "Vornell could not end the session.";
    QTest::newRow("restart") << quint32{ExitCode::RestartWindows} << false
                             << "Vornell could not restart the computer.";
    QTest::newRow("restart after an end that could not be done")
        << quint32{ExitCode::RestartWindows} << true << "Vornell could not restart the computer.";
}

// The system's ExitWindows, with the program's message box for what nothing could do.
void TestSessionControl::userToldWhatCouldNotBeDone() {
    QFETCH(quint32, code);
    QFETCH(bool, endFirst);
    QFETCH(QString, text);

    startServices({"logind=refuse"});
    if (QTest::currentTestFailed()) return;
    qputenv("XDG_SESSION_ID", "c7");
    FakeDialogs dialogs;
    LinuxSystem system("/proc", &dialogs);
    std::size_t before = 0;
    if (endFirst) {
        QCOMPARE(system.ExitWindows(ExitCode::EndWindows, 0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.size(), std::size_t{1},
                                  defaultTimeoutMs + overrunMs);
        before = 1;
    }
    QCOMPARE(system.ExitWindows(code, 0), 0);
    // Back at once: the box comes once the request is done.
    QCOMPARE(dialogs.shown.size(), before);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.shown.size(), before + 1, defaultTimeoutMs + overrunMs);
    const FakeDialogs::Box& box = dialogs.shown.back();
    QCOMPARE(box.text, text);
    QCOMPARE(box.style, MsgStyle::OkOnly);
    QCOMPARE(box.title, kProgramTitle);
}

namespace {

// Both buses must be the driver's private one, and the daemon behind them must be the one
// the driver started: it passes on the id that daemon reported.
bool onPrivateBus(QString* why) {
    const QString address = qEnvironmentVariable("VORNELL_PRIVATE_BUS");
    const QString id = qEnvironmentVariable("VORNELL_PRIVATE_BUS_ID");
    if (address.isEmpty() || id.isEmpty()) {
        *why = QStringLiteral("not started by private_bus.py");
        return false;
    }
    if (qEnvironmentVariable("VORNELL_SERVICE_DIR").isEmpty()) {
        *why = QStringLiteral("the private bus has no service directory");
        return false;
    }
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
        if (qEnvironmentVariable(name) != address) {
            *why = QStringLiteral("%1 is not the private bus").arg(QLatin1String(name));
            return false;
        }
    }
    for (const QDBusConnection& bus :
         {QDBusConnection::sessionBus(), QDBusConnection::systemBus()}) {
        const QDBusMessage reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus", "GetId");
        if (reply.type() != QDBusMessage::ReplyMessage ||
            reply.arguments().value(0).toString() != id) {
            *why = QStringLiteral("the bus is not the private one");
            return false;
        }
    }
    return true;
}

// The child of missingBus: every bus it may reach is either the private one or one of those
// the test made that do not work.
int runAsChild(const QString& what) {
    const QString privateBus = qEnvironmentVariable("VORNELL_PRIVATE_BUS");
    const QStringList others =
        qEnvironmentVariable("VORNELL_OTHER_BUSES").split('|', Qt::SkipEmptyParts);
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
        const QString address = qEnvironmentVariable(name);
        if (privateBus.isEmpty() || (address != privateBus && !others.contains(address))) {
            std::fprintf(stderr, "refusing: %s is neither private nor the test's\n", name);
            return 2;
        }
    }
    // The longest the event loop went without a turn: a look at a stopped bus on this thread
    // would hold it for the look's whole bound, a connection to one for ever.
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    qint64 longest = 0;
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout,
                     [&] { longest = std::max(longest, sinceTurn.restart()); });
    turns.start(20);
    session::SessionControl control;
    QObject::connect(&control, &session::SessionControl::finished, [&](Outcome outcome) {
        longest = std::max(longest, sinceTurn.elapsed());
        std::printf("%s\n", QMetaEnum::fromType<Outcome>().valueToKey(static_cast<int>(outcome)));
        if (longest < 500)
            std::printf("ticking\n");
        else
            std::printf("held for %lld ms\n", static_cast<long long>(longest));
        QCoreApplication::exit(0);
    });
    if (!control.request(what == QLatin1String("restart") ? Request::Restart : Request::End, 3000))
        return 3;
    const int code = QCoreApplication::exec();
    std::printf("alive\n");
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0)
        return runAsChild(QString::fromLocal8Bit(argv[2]));

    QString why;
    if (!onPrivateBus(&why)) {
        std::fprintf(stderr, "refusing to run: %s\n", qPrintable(why));
        return 2;
    }
    TestSessionControl test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_session_control.moc"
