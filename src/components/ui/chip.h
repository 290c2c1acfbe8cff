#pragma once

// A small rounded label with a tone ("Pagada" success, "Por pagar" warning, "Anulada" danger,
// "Borrador" muted), for statuses in rows and dialogs. Use: `new Chip("Pagada", Chip::Tone::Success)`.

#include <QLabel>

namespace vdr::ui {

class Chip : public QLabel {
    Q_OBJECT
public:
    enum class Tone { Success, Warning, Danger, Muted, Accent };

    explicit Chip(const QString& text, Tone tone = Tone::Muted, QWidget* parent = nullptr);
    void setTone(Tone tone);
    Tone tone() const { return m_tone; }
    void setChipText(const QString& text); // also the accessible name

    // The theme's colours of a tone (delegates paint chips inside rows with them).
    static QColor background(Tone tone);
    static QColor foreground(Tone tone);

private:
    Tone m_tone;
};

} // namespace vdr::ui
