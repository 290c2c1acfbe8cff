/*
 * Paints the icon over the line edit's own drawing, with no child widget for it, and exposes its
 * presence as a property that style sheets can select on.
 */
#include "components/ui/input.h"

#include "components/ui/theme.h"

#include <QPainter>

namespace vdr::ui {

Input::Input(const QString& placeholder, const QString& iconName, QWidget* parent) : QLineEdit(parent) {
    setProperty("vdrInput", true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(48);
    setPlaceholder(placeholder);
    setIconName(iconName);
}

void Input::setPlaceholder(const QString& placeholder) {
    setPlaceholderText(placeholder);
    setAccessibleName(placeholder);
}

void Input::setIconName(const QString& name) {
    m_iconName = name;
    setProperty("hasIcon", !name.isEmpty());
    // Qt does not re-evaluate property selectors when a dynamic property changes, so the style has
    // to be applied again.
    repolish(this);
}

void Input::paintEvent(QPaintEvent* event) {
    // The field goes first, or its background would cover the icon.
    QLineEdit::paintEvent(event);
    if (m_iconName.isEmpty())
        return;
    QPainter p(this);
    p.setFont(iconFont(20));
    p.setPen(hasFocus() ? palette::accent : palette::faint);
    p.drawText(QRect(12, 0, 24, height()), Qt::AlignCenter, iconGlyph(m_iconName));
}

} // namespace vdr::ui
