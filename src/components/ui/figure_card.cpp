/*
 * Shows one captioned figure with an optional note, and swaps the value for a placeholder while
 * loading. The labels hold the value and note, and each setter that changes what is said ends by
 * rebuilding the card's accessible description from them and the loading flag.
 */
#include "components/ui/figure_card.h"

#include "components/ui/skeleton.h"
#include "components/ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vdr::ui {

FigureCard::FigureCard(const QString& caption, QWidget* parent) : Card(parent) {
    setObjectName(QStringLiteral("figureCard"));
    auto* body = new QVBoxLayout();
    body->setContentsMargins(20, 18, 20, 18);
    body->setSpacing(6);
    m_caption = textLabel(caption.toUpper(), "caption", this);
    body->addWidget(m_caption);
    m_value = textLabel(QString(), "value", this);
    m_value->setObjectName(QStringLiteral("figureValue"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(m_value);
    m_placeholder = new Skeleton(this, 30, 140);
    m_placeholder->hide();
    body->addWidget(m_placeholder);
    m_note = textLabel(QString(), "muted", this);
    m_note->setObjectName(QStringLiteral("figureNote"));
    m_note->setWordWrap(true);
    m_note->hide();
    body->addWidget(m_note);
    column()->addLayout(body);
    // Read as the caption the person sees, not its upper-case rendering.
    m_caption->setAccessibleName(caption);
    // The label holds only upper-case text, so the original caption is kept in this property. It
    // has to be set before refreshAccessibility(), which reads it through caption().
    setProperty("figureCaption", caption);
    refreshAccessibility();
}

// Only visibility changes: the old value stays in its hidden label and value() still returns it.
// Setting a value does not end loading, so the owner has to call setLoading(false) as well.
void FigureCard::setLoading(bool loading) {
    m_loading = loading;
    m_value->setVisible(!loading);
    m_placeholder->setVisible(loading);
    refreshAccessibility();
}

void FigureCard::setValue(const QString& value) {
    m_value->setText(value);
    m_value->setAccessibleName(value);
    refreshAccessibility();
}

void FigureCard::setNote(const QString& note) {
    m_note->setText(note);
    m_note->setAccessibleName(note);
    m_note->setVisible(!note.isEmpty());
    refreshAccessibility();
}

void FigureCard::setTone(Tone tone) {
    const QColor color = tone == Tone::Success   ? palette::successText
                         : tone == Tone::Warning ? palette::warningText
                         : tone == Tone::Danger  ? palette::dangerText
                                                 : palette::ink;
    // The new sheet replaces the label's previous one whole, so no colour of an earlier tone
    // remains.
    m_value->setStyleSheet(QStringLiteral("color: %1;").arg(css(color)));
}

QString FigureCard::caption() const {
    return property("figureCaption").toString();
}
QString FigureCard::value() const {
    return m_value->text();
}
QString FigureCard::note() const {
    return m_note->text();
}

// Joins value and note, as in "1200 · 3 documentos"; while loading, the same card reads "Cargando
// · 3 documentos", without the stale value.
void FigureCard::refreshAccessibility() {
    setAccessibleName(caption());
    QString description = m_loading ? QStringLiteral("Cargando") : m_value->text();
    if (!m_note->text().isEmpty())
        description += QStringLiteral(" · ") + m_note->text();
    setAccessibleDescription(description);
}

} // namespace vdr::ui
