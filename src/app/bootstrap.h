#pragma once

class QApplication;

namespace vdr {

// Starts the host and the client in their order and runs the event loop; answers the exit code.
int runApplication(QApplication& application);

// The client's boot steps before its root view is drawn, in their order, on the current runtime:
// module registration, the query cache restored from the last run (and persisted from now on),
// the connectivity monitor and the sync engine. Tests that run a whole client call it too.
void bootClient();
// The same in two halves: what the first screen needs, and the background services (the
// connectivity monitor and the sync engine), which the program starts once its window has been
// drawn so that the login is on screen sooner.
void bootClientForeground();
void bootClientBackground();

} // namespace vdr
