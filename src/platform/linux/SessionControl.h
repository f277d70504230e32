#pragma once

namespace session {

enum class Request { End, Restart };

// Asks the desktop to end or restart the session; true when a service accepted the request,
// false when it was refused or nothing could be asked. Never blocks longer than timeoutMs in all.
bool request(Request what, int timeoutMs = 4000);

}  // namespace session
