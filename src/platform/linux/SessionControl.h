#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;
class QThread;

namespace session {
Q_NAMESPACE

enum class Request { End, Restart };

enum class Outcome {
    // A service took the request on.
    Accepted,
    // One that could carry it out said no, or has not answered yet and may still act: the
    // program carries on as if nothing was asked.
    Declined,
    // Nothing could carry it out: no session manager, and no login manager that would.
    Unavailable,
};
Q_ENUM_NS(Outcome)

// The buses a request may use, as D-Bus addresses.
struct Buses {
    QByteArray session;
    QByteArray system;
};

// Asks the desktop to end or restart the session without blocking: the calls go out one after
// another from the event loop, so the windows keep working while a session manager takes its
// time to answer. All the calls of one request share one time budget. A bus is connected to
// only once a look at it from another thread has found its daemon answering, since a
// connection to a stopped daemon waits without end.
class SessionControl final : public QObject {
    Q_OBJECT

public:
    // The buses the program found at its start.
    explicit SessionControl(QObject* parent = nullptr);
    explicit SessionControl(Buses buses, QObject* parent = nullptr);
    ~SessionControl() override;
    SessionControl(const SessionControl&) = delete;
    SessionControl& operator=(const SessionControl&) = delete;

    // Starts a request and returns at once; false, and nothing is asked, while an earlier one
    // is still pending, so pressing the button again cannot stack up requests.
    bool request(Request what, int timeoutMs = 4000);
    bool pending() const;

signals:
    // Once per request started.
    void finished(session::Outcome outcome);

private:
    struct Run;
    enum class Answer { Accepted, Refused, Silent, Unknown };
    using Next = std::function<void(Answer, const QDBusMessage&)>;

    enum class Reach { Connected, Absent, Silent };
    using Reached = std::function<void(Reach, const QDBusConnection&)>;

    // Connects to the bus once a look at it from another thread says its daemon answers, then
    // goes on with the connection; or says that no daemon is there, or that it is silent.
    void reach(const QByteArray& address, const QString& name, Reached next);
    static Outcome actionOutcome(Answer answer);

    void send(const QDBusConnection& bus, const char* service, const QByteArray& path,
              const char* interface, const char* method, const QVariantList& args, bool interactive,
              Next next, int capMs = 0);
    void askManager(std::size_t index);
    void checkPresence(std::size_t index, std::size_t name);
    void readSaveSetting(std::size_t index);
    // save, when given, takes the place of the call's last argument; second asks the
    // manager's other name for the call, for a manager that lacks the first.
    void callManager(std::size_t index, std::optional<bool> save, bool second = false);
    void askLogind();
    void askLogindOn(const QDBusConnection& bus);
    void terminateSession(const QDBusMessage& lookup);
    void finish(Outcome outcome);

    Buses buses_;
    std::unique_ptr<Run> run_;
    // The look at a bus in progress, waited for when the control goes.
    QThread* probe_ = nullptr;
};

}  // namespace session
