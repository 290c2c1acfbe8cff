#pragma once

class QWidget;

namespace vdr::ui {

// Fades a widget in while it rises by `rise` px over `ms` (no-op when animations are off). The
// widget's layout height does not change while it moves.
void fadeRiseIn(QWidget* widget, int rise, int ms, int delayMs = 0);

} // namespace vdr::ui
