#pragma once

#include <QObject>
#include <QVariantList>
#include <memory>
#include <optional>

#include "platform/linux/SessionTransport.h"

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

// Asks the desktop to end or restart the session without blocking: the calls go out one after
// another from the event loop, so the windows keep working while a session manager takes its
// time to answer. All the calls of one request share one time budget.
class SessionControl final : public QObject {
    Q_OBJECT

public:
    // On the buses the program found at its start.
    explicit SessionControl(QObject* parent = nullptr);
    explicit SessionControl(std::unique_ptr<Transport> transport, QObject* parent = nullptr);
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
    using Next = std::function<void(const Reply&)>;

    static Outcome actionOutcome(Answer answer);
    int remainingMs() const;

    void reach(Bus bus, Transport::Reached next);
    void send(const Call& call, Next next, int capMs = 0);
    void askManager(std::size_t index);
    void checkPresence(std::size_t index, std::size_t name);
    void readSaveSetting(std::size_t index);
    // save, when given, takes the place of the call's last argument; second asks the
    // manager's other name for the call, for a manager that lacks the first.
    void callManager(std::size_t index, std::optional<bool> save, bool second = false);
    void askLogind();
    void askLogindOn();
    void terminateSession(const Reply& lookup);
    void finish(Outcome outcome);

    std::unique_ptr<Run> run_;
    // Last, so it goes first: nothing it still holds can answer into a control half gone.
    std::unique_ptr<Transport> transport_;
};

}  // namespace session
