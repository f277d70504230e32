// session::request against mock session managers and a mock logind on a private bus: the
// rows of the desktop-order table marked for it, which the bus in memory (test_session_order)
// runs all of, and the buses that are missing, dead or stopped. Run through private_bus.py,
// which provides that bus; main() refuses any other.

#include "platform/linux/SessionControl.h"

#include "SessionCases.h"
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

using cases::Desktop;
using cases::Entry;
using cases::entryFor;
using cases::formatValue;
using cases::login1;
using cases::login1Manager;
using cases::login1Path;
using cases::sessionInterface;
using cases::sessionPathPrefix;

namespace {

const QString mockInterface = QStringLiteral("org.freedesktop.DBus.Mock");

// A margin for scheduling on a busy machine.
constexpr int overrunMs = 300;
constexpr int defaultTimeoutMs = cases::kDefaultTimeoutMs;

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
    if (behaviour == QLatin1String("hang"))
        code += QStringLiteral("time.sleep(%1)\n").arg(cases::kHangMs / 1000.0);
    if (behaviour.startsWith(QLatin1String("slow")))
        code += QStringLiteral("time.sleep(%1)\n").arg(cases::kSlowMs / 1000.0);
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
    if (behaviour.startsWith(QLatin1String("stuck")))
        code += QStringLiteral("time.sleep(%1)\n").arg(cases::kHangMs / 1000.0);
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
    for (const Desktop& desktop : cases::desktops()) {
        const QDBusReply<uint> pid = session.interface()->servicePid(desktop.service);
        if (pid.isValid() && pid.value() > 0) ::kill(static_cast<pid_t>(pid.value()), SIGTERM);
    }
    if (QFile::exists(serviceFile_)) {
        QFile::remove(serviceFile_);
        reloadBusConfig();
    }
    // The bus drops a name as its owner goes; wait so the next case starts from nothing.
    QDeadlineTimer deadline(5000);
    for (const Desktop& desktop : cases::desktops()) {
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
    for (const Desktop& desktop : cases::desktops()) {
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
    for (const Desktop& desktop : cases::desktops()) {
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
    startLogind(cases::logindBehaviour(services));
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
    for (const Desktop& desktop : cases::desktops()) {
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
    cases::addRequestRows(true);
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

    calls = cases::withPid(calls);
    calls.replaceInStrings(" interactive", "");
    // The mocks keep a log each, so only which calls came is known here; the bus in memory
    // asserts their order. Joined, so a mismatch prints every call.
    QStringList made = allCalls(services);
    made.sort();
    calls.sort();
    QCOMPARE(made.join(" | "), calls.join(" | "));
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
    cases::addMissingBusRows();
}

// In a child process, as the program is: the buses as its environment names them.
void TestSessionControl::missingBus() {
    QFETCH(Request, what);
    QFETCH(cases::Place, session);
    QFETCH(cases::Place, system);
    QFETCH(QStringList, calls);

    // There in every case, so a call that went to it where it should not shows.
    startLogind("");
    if (QTest::currentTestFailed()) return;
    QVERIFY(makeDeadSocket(dir_->filePath("dead")));
    const int silentFd = makeSilentSocket(dir_->filePath("silent"));
    QVERIFY(silentFd >= 0);
    const auto closeSilent = qScopeGuard([silentFd] { ::close(silentFd); });
    // "dead": a socket nobody listens on; "absent": no file; "silent": a socket whose daemon
    // takes connections and never answers, as one that is stopped; the private bus with the
    // mock logind on it.
    QStringList others;
    const auto address = [&](cases::Place place) {
        QString found;
        switch (place) {
            case cases::Place::Working:
                return qEnvironmentVariable("VORNELL_PRIVATE_BUS");
            case cases::Place::Dead:
                found = "unix:path=" + dir_->filePath("dead");
                break;
            case cases::Place::Absent:
                found = "unix:path=" + dir_->filePath("absent");
                break;
            case cases::Place::Stopped:
                found = "unix:path=" + dir_->filePath("silent");
                break;
            case cases::Place::Unusable:
                found = "not-an-address";
                break;
        }
        others << found;
        return found;
    };
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address(session));
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", address(system));
    environment.insert("VORNELL_OTHER_BUSES", others.join('|'));
    environment.insert("XDG_SESSION_ID", "c7");

    const Child child = runChild(what, environment);
    QVERIFY2(child.finished, "the request hung");
    QCOMPARE(child.status, QProcess::NormalExit);
    QCOMPARE(child.code, 0);
    QFETCH(Outcome, expected);
    const QString outcome =
        QString::fromLatin1(QMetaEnum::fromType<Outcome>().valueToKey(static_cast<int>(expected)));
    QCOMPARE(child.output, outcome + QStringLiteral("\nticking\nalive\n"));
    calls.replaceInStrings(" interactive", "");
    QCOMPARE(allCalls({}).join(" | "), calls.join(" | "));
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
