/*
 * Keeps the texts only in the two labels: key() and value() read them back from there. The visible
 * text and the accessible name are separate properties, so a change of value has to write both.
 */
#include "components/ui/key_value_row.h"

#include "components/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vdr::ui {

KeyValueRow::KeyValueRow(const QString& key, const QString& value, bool strong, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    m_key = textLabel(key, strong ? "heading" : "muted", this);
    m_key->setAccessibleName(key);
    // The key takes all the spare width, which keeps the value at the right edge at its own width.
    row->addWidget(m_key, 1);
    m_value = textLabel(value, strong ? "heading" : "body", this);
    m_value->setObjectName(QStringLiteral("keyValue"));
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_value->setAccessibleName(value);
    // A value such as an amount means little alone, so its key goes with it as the description.
    m_value->setAccessibleDescription(key);
    row->addWidget(m_value, 0);
}

void KeyValueRow::setValue(const QString& value) {
    m_value->setText(value);
    m_value->setAccessibleName(value);
}

void KeyValueRow::setTone(Tone tone) {
    const QColor color = tone == Tone::Success   ? palette::successText
                         : tone == Tone::Warning ? palette::warningText
                         : tone == Tone::Danger  ? palette::dangerText
                         : tone == Tone::Muted   ? palette::muted
                                                 : palette::ink;
    // Each call replaces the label's previous sheet, so tones don't pile up; Normal sets the ink
    // colour explicitly.
    m_value->setStyleSheet(QStringLiteral("color: %1;").arg(css(color)));
}

QString KeyValueRow::key() const {
    return m_key->text();
}
QString KeyValueRow::value() const {
    return m_value->text();
}

} // namespace vdr::ui
