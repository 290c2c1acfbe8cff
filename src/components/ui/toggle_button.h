#pragma once

#include <QPushButton>

namespace vdr::ui {

// A checkable push button (a sidebar link, a choice among a few) that automation and screen
// readers can operate: its accessible "press" and "toggle" actions click it, as a pointer does,
// rather than only flipping its checked state without the click that acts on it.
class ToggleButton : public QPushButton {
    Q_OBJECT
public:
    explicit ToggleButton(const QString& text, QWidget* parent = nullptr);
};

// Makes ToggleButton and the filter picker's rows clickable through the accessibility layer.
// Idempotent; their constructors call it.
void installButtonAccessibility();

} // namespace vdr::ui
