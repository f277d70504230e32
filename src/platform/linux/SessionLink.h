#pragma once

// The link to the session manager (XSMP over ICE), which the toolkit makes and serves.
namespace sessionlink {

// A link that breaks (the manager ended or crashed, its socket closed under a message) ends
// the program as the session's end does, with status 0, rather than through the ICE library's
// own handler, which prints a line and exits with status 1. Run once the toolkit has started.
void endProgramWhenBroken();

}  // namespace sessionlink
