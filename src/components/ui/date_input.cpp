/*
 * Turns typed text into calendar dates, singly or as a start and end pair. The line edit's text is
 * the only store: empty, refused or readable is worked out from it at each call. A text change,
 * typed or set from code, updates the hint and then emits dateChanged; the range widget listens to
 * both of its fields and emits rangeChanged when they form an ordered pair.
 */
#include "components/ui/date_input.h"

#include "components/ui/input.h"
#include "components/ui/theme.h"
#include "lib/date_entry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr::ui {

DateInput::DateInput(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_field = new Input(placeholder, QStringLiteral("calendar"), this);
    m_field->setObjectName(QStringLiteral("dateField"));
    m_field->setToolTip(QStringLiteral("dd/mm/aaaa"));
    column->addWidget(m_field);
    m_hint = textLabel(dateFieldHint(), "error", this);
    m_hint->setObjectName(QStringLiteral("dateHint"));
    m_hint->setWordWrap(true);
    m_hint->hide();
    column->addWidget(m_hint);
    // The hint is updated before the signal, so a listener that asks hintShown() gets the state
    // for the new text.
    connect(m_field, &QLineEdit::textChanged, this, [this] {
        refresh();
        Q_EMIT dateChanged();
    });
    setFocusProxy(m_field);
}

QString DateInput::text() const {
    return m_field->text();
}
void DateInput::setText(const QString& text) {
    m_field->setText(text);
}
void DateInput::setDate(const QDate& date) {
    setText(dateEntryText(date));
}
// Blanks alone count as empty, so such a field has no date and is not refused either.
bool DateInput::isEmpty() const {
    return m_field->text().trimmed().isEmpty();
}
std::optional<QDate> DateInput::date() const {
    return isEmpty() ? std::nullopt : parseDateEntry(m_field->text());
}
bool DateInput::isRefused() const {
    return !isEmpty() && !parseDateEntry(m_field->text());
}
bool DateInput::hintShown() const {
    // Visibility relative to this widget, so the answer holds even while the window around it is
    // not on screen.
    return m_hint->isVisibleTo(this);
}

void DateInput::refresh() {
    const bool refused = isRefused();
    m_hint->setVisible(refused);
    // Style rules that select on a dynamic property are not re-evaluated when it changes, hence
    // the repolish after it.
    m_field->setProperty("invalid", refused);
    repolish(m_field);
}

DateRangeInput::DateRangeInput(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    m_from = new DateInput(QStringLiteral("Desde"), this);
    m_to = new DateInput(QStringLiteral("Hasta"), this);
    row->addWidget(m_from, 1, Qt::AlignTop);
    row->addWidget(m_to, 1, Qt::AlignTop);
    column->addLayout(row);
    m_order = textLabel(outOfOrderText(), "error", this);
    m_order->setObjectName(QStringLiteral("dateRangeOrder"));
    m_order->hide();
    column->addWidget(m_order);
    connect(m_from, &DateInput::dateChanged, this, &DateRangeInput::refresh);
    connect(m_to, &DateInput::dateChanged, this, &DateRangeInput::refresh);
}

std::optional<DateRange> DateRangeInput::range() const {
    const auto from = m_from->date();
    const auto to = m_to->date();
    // Equal dates pass, so a single day is a valid range.
    if (!from || !to || *from > *to)
        return std::nullopt;
    return DateRange{iso(*from), iso(*to)};
}

// The ends are set one after the other, and each change runs refresh(). Going from February to
// January first gives 1 January to 28 February, which is emitted, and then the final range; going
// from January to February passes through a reversed pair, which emits nothing.
void DateRangeInput::setRange(const DateRange& range) {
    m_from->setDate(QDate::fromString(range.start, Qt::ISODate));
    m_to->setDate(QDate::fromString(range.end, Qt::ISODate));
}

bool DateRangeInput::outOfOrderShown() const {
    return m_order->isVisibleTo(this);
}

// When the pair stops being readable or ordered nothing is emitted, so listeners keep the last
// range they were given.
void DateRangeInput::refresh() {
    const auto from = m_from->date();
    const auto to = m_to->date();
    m_order->setVisible(from && to && *from > *to);
    if (const auto r = range())
        Q_EMIT rangeChanged(*r);
}

} // namespace vdr::ui
