/*
 * Paints a status label by giving it a style sheet built from its tone's two colours. The
 * constructor and later tone changes both go through setTone(), while background() and
 * foreground() hold the tone-to-colour mapping and need no chip instance.
 */
#include "components/ui/chip.h"

#include "components/ui/theme.h"

namespace vdr::ui {

Chip::Chip(const QString& text, Tone tone, QWidget* parent) : QLabel(text, parent), m_tone(tone) {
    setObjectName(QStringLiteral("chip"));
    setAccessibleName(text);
    setAlignment(Qt::AlignCenter);
    // Keeps a layout from stretching the chip beyond its text and padding.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setTone(tone);
}

QColor Chip::background(Tone tone) {
    switch (tone) {
    case Tone::Success:
        return palette::successSoft;
    case Tone::Warning:
        return palette::warningSoft;
    case Tone::Danger:
        return palette::dangerSoft;
    case Tone::Accent:
        return palette::accentSoft;
    // Muted leaves the switch and takes the colour returned after it, which also covers a value
    // outside the enum.
    case Tone::Muted:
        break;
    }
    return palette::surfaceMuted;
}

QColor Chip::foreground(Tone tone) {
    switch (tone) {
    case Tone::Success:
        return palette::successText;
    case Tone::Warning:
        return palette::warningText;
    case Tone::Danger:
        return palette::dangerText;
    case Tone::Accent:
        return palette::accent;
    case Tone::Muted:
        break;
    }
    return palette::muted;
}

void Chip::setTone(Tone tone) {
    m_tone = tone;
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 11px; padding: 3px "
                                 "10px; font-size: 12px; font-weight: 600; }")
                      .arg(css(background(tone)), css(foreground(tone))));
}

void Chip::setChipText(const QString& text) {
    setText(text);
    // The accessible name is stored apart from the text, so setText() alone would leave the old
    // status being announced.
    setAccessibleName(text);
}

} // namespace vdr::ui
