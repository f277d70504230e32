#pragma once

#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

class QDBusConnection;
class QDBusMessage;

namespace session {

enum class Request { End, Restart };

// Asks the desktop to end or restart the session without blocking: the calls go out one after
// another from the event loop, so the windows keep working while a session manager takes its
// time to answer. All the calls of one request share one time budget.
class SessionControl final : public QObject {
    Q_OBJECT

public:
    explicit SessionControl(QObject* parent = nullptr);
    ~SessionControl() override;
    SessionControl(const SessionControl&) = delete;
    SessionControl& operator=(const SessionControl&) = delete;

    // Starts a request and returns at once; false, and nothing is asked, while an earlier one
    // is still pending, so pressing the button again cannot stack up requests.
    bool request(Request what, int timeoutMs = 4000);
    bool pending() const;

signals:
    // Once per request started: true when a service accepted it, false when it was refused or
    // nothing could be asked in time.
    void finished(bool accepted);

private:
    struct Run;
    enum class Answer { Accepted, Refused, Silent };
    using Next = std::function<void(Answer, const QDBusMessage&)>;

    void send(const QDBusConnection& bus, const char* service, const QByteArray& path,
              const char* interface, const char* method, const QVariantList& args, bool interactive,
              Next next, int capMs = 0);
    void askManager(std::size_t index);
    void checkPresence(std::size_t index, std::size_t name);
    void readSaveSetting(std::size_t index);
    // save, when given, takes the place of the call's last argument.
    void callManager(std::size_t index, std::optional<bool> save);
    void askLogind();
    void terminateSession(const QDBusMessage& lookup);
    void finish(bool accepted);

    std::unique_ptr<Run> run_;
};

}  // namespace session
