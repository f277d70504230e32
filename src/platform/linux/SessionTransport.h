#pragma once

#include <QString>
#include <QVariantList>
#include <chrono>
#include <functional>

// What session control asks of the buses: whether one can be used, and one call at a time on it.
// The desktop's order (which service is asked when, what its answer leads to) lives above this,
// so it can be driven by a bus in memory as well as by D-Bus.
namespace session {

enum class Bus { Session, System };

enum class Reach {
    Connected,
    // Nothing takes a connection there.
    Absent,
    // A daemon took the connection but said nothing: stopped, or too busy to serve.
    Silent,
};

enum class Answer {
    Accepted,
    // The service said no, or is not there to say anything.
    Refused,
    // No answer in time: the service may still act on the call.
    Silent,
    // The service has no method of that name.
    Unknown,
};

struct Call {
    Bus bus;
    QString service;
    QString path;
    QString interface;
    QString method;
    QVariantList args;
    // polkit may ask the user for a password before the service answers.
    bool interactive = false;
};

struct Reply {
    Answer answer;
    // The values of an accepted call.
    QVariantList values;
};

class Transport {
public:
    using Clock = std::chrono::steady_clock;
    using Reached = std::function<void(Reach)>;
    using Answered = std::function<void(const Reply&)>;

    Transport() = default;
    virtual ~Transport() = default;
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Finds out within budgetMs, without holding the event loop, whether the bus can be used,
    // and connects to it if so. done may be called before this returns.
    virtual void reach(Bus bus, int budgetMs, Reached done) = 0;
    // One call on a bus reached before; done gets Silent once timeoutMs pass without an answer.
    // It may be called before this returns.
    virtual void call(const Call& call, int timeoutMs, Answered done) = 0;
    // The time every budget is counted in.
    virtual Clock::time_point now() const { return Clock::now(); }
};

}  // namespace session
