// Only on the core library's include path: every Qt Widgets header includes this one first, so a
// widget reaching host/, src/lib or src/hooks stops the build here. Widgets belong to vdr_ui.
#error "The core library (host, lib, hooks) is widget-free: move this code to the UI side (vdr_ui)."
