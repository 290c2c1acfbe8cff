#pragma once

class QApplication;

namespace vdr {

// Starts the host and the client in their order and runs the event loop; answers the exit code.
int runApplication(QApplication& application);

} // namespace vdr
