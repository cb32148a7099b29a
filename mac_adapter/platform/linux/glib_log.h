// routeGLibLog: GLib's log sent to standard error as the adapter's diagnostics.
#pragma once

namespace adapter {

/// Once GLib is in the process (loaded by any library opened with dlopen), makes every
/// message it logs one diagnostic line on standard error, debug and info messages only when
/// `G_MESSAGES_DEBUG` asks for them, as GLib would; GLib's own writer sends those to
/// standard output. Does nothing while GLib is not loaded, and nothing after it has once
/// routed the log. Safe from any thread.
void routeGLibLog();

}  // namespace adapter
