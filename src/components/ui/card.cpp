/*
 * Builds the card containers, each around one vertical column that owners fill. The card's own
 * column has no margins or spacing, so the header and body blocks supply all the inner space.
 */
#include "components/ui/card.h"

#include <QGraphicsDropShadowEffect>
#include <QVBoxLayout>

namespace vdr::ui {

Card::Card(QWidget* parent, bool shadow) : QFrame(parent) {
    setProperty("card", true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    if (shadow) {
        auto* effect = new QGraphicsDropShadowEffect(this);
        effect->setBlurRadius(24);
        effect->setOffset(0, 4);
        effect->setColor(QColor(15, 23, 42, 18));
        // The widget takes ownership of the effect and deletes it.
        setGraphicsEffect(effect);
    }
}

CardHeader::CardHeader(QWidget* parent) : QWidget(parent) {
    m_column = new QVBoxLayout(this);
    // No bottom margin: a body placed below brings its own 20 px on top, which would otherwise
    // double the gap.
    m_column->setContentsMargins(20, 20, 20, 0);
    m_column->setSpacing(4);
}

CardBody::CardBody(QWidget* parent) : QWidget(parent) {
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(8);
}

} // namespace vdr::ui
