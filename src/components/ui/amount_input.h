#pragma once

// An amount field on the one strict parser (parseAmount): digits, optional "." decimals, optional
// "," thousands groups. Anything else is refused with a visible hint below the field, never read
// as another number. Use: `auto* f = new AmountInput("Monto", this); if (auto m = f->value()) ...`

#include "lib/money.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace vdr::ui {

class Input;

class AmountInput : public QWidget {
    Q_OBJECT
public:
    explicit AmountInput(const QString& placeholder, QWidget* parent = nullptr);

    Input* field() const { return m_field; }
    QString text() const;
    void setText(const QString& text);
    // Puts an amount in as a plain number ("150.5"), as "pay all" buttons fill it.
    void setValue(Money amount);
    void clear();

    bool isEmpty() const;
    // The amount typed; nothing when empty or refused.
    std::optional<Money> value() const;
    // Whether the text is refused (shown with the hint); an empty field is not.
    bool isRefused() const;
    bool hintShown() const;

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    void refresh();

    Input* m_field;
    QLabel* m_hint;
};

// The amount as a person would type it: no grouping, decimals only when there are cents
// ("150", "150.5", "0.05").
QString plainAmountText(Money amount);

} // namespace vdr::ui
