/*
 * Pairs a line edit with an error hint and parses the text afresh on each query instead of storing
 * an amount. A change, typed or set from code, runs refresh before textChanged goes out, so a
 * listener finds the hint already matching the new text.
 */
#include "components/ui/amount_input.h"

#include "components/ui/input.h"
#include "components/ui/theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vdr::ui {

QString plainAmountText(Money amount) {
    QString text = QString::fromStdString(fixed2(amount));
    // The longer ending is tested first: "150.00" becomes "150", "150.50" becomes "150.5" and
    // "0.05" stays whole. Testing for the single zero first would leave "150.0".
    if (text.endsWith(QLatin1String(".00")))
        text.chop(3);
    else if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

AmountInput::AmountInput(const QString& placeholder, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_field = new Input(placeholder, {}, this);
    m_field->setObjectName(QStringLiteral("amountField"));
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_field);
    m_hint = textLabel(amountFieldHint(), "error", this);
    m_hint->setObjectName(QStringLiteral("amountHint"));
    m_hint->setWordWrap(true);
    m_hint->hide();
    column->addWidget(m_hint);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        refresh();
        Q_EMIT textChanged(text);
    });
    setFocusProxy(m_field);
}

QString AmountInput::text() const {
    return m_field->text();
}

void AmountInput::setText(const QString& text) {
    m_field->setText(text);
}

void AmountInput::setValue(Money amount) {
    setText(plainAmountText(amount));
}

void AmountInput::clear() {
    m_field->clear();
}

bool AmountInput::isEmpty() const {
    return m_field->text().trimmed().isEmpty();
}

// Blank and refused text both give nothing; isRefused tells them apart.
std::optional<Money> AmountInput::value() const {
    return isEmpty() ? std::nullopt : parseAmount(m_field->text());
}

bool AmountInput::isRefused() const {
    return !isEmpty() && !parseAmount(m_field->text());
}

bool AmountInput::hintShown() const {
    return m_hint->isVisibleTo(this);
}

void AmountInput::refresh() {
    const bool refused = isRefused();
    m_hint->setVisible(refused);
    // Qt style sheets don't re-evaluate a changed dynamic property by themselves, so the repolish
    // has to follow.
    m_field->setProperty("invalid", refused);
    repolish(m_field);
}

} // namespace vdr::ui
