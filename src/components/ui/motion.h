#pragma once

class QWidget;

namespace vdr::ui {

// Fades a widget in from `fromOpacity` while it rises by `rise` px over `ms` (no-op when
// animations are off). The widget's layout height does not change while it moves. Text a person
// must read at once starts opaque (fromOpacity 1): only the rise remains.
void fadeRiseIn(QWidget* widget, int rise, int ms, int delayMs = 0, double fromOpacity = 0.0);

} // namespace vdr::ui
