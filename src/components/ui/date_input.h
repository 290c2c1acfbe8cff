#pragma once

// Date fields: `DateInput` reads dd/mm/yyyy or ISO yyyy-mm-dd strictly (lib/date_entry.h) and
// shows a hint under the field when the text is refused; `DateRangeInput` pairs "Desde" and
// "Hasta" and tells when the start is after the end. Use: `auto* r = new DateRangeInput(this);
// connect(r, &DateRangeInput::rangeChanged, ...); r->setRange(monthToDate());`

#include "lib/dates.h"

#include <QDate>
#include <QWidget>
#include <optional>

class QLabel;

namespace vdr::ui {

class Input;

class DateInput : public QWidget {
    Q_OBJECT
public:
    explicit DateInput(const QString& placeholder, QWidget* parent = nullptr);

    Input* field() const { return m_field; }
    QString text() const;
    void setText(const QString& text);
    void setDate(const QDate& date); // shown as dd/mm/yyyy
    bool isEmpty() const;
    std::optional<QDate> date() const; // nothing when empty or refused
    bool isRefused() const;
    bool hintShown() const;

Q_SIGNALS:
    void dateChanged(); // the text changed (the date may have become readable or not)

private:
    void refresh();

    Input* m_field;
    QLabel* m_hint;
};

class DateRangeInput : public QWidget {
    Q_OBJECT
public:
    explicit DateRangeInput(QWidget* parent = nullptr);

    DateInput* from() const { return m_from; }
    DateInput* to() const { return m_to; }
    // Both ends as YYYY-MM-DD, when both are readable and in order.
    std::optional<DateRange> range() const;
    void setRange(const DateRange& range);
    // The line shown when both dates are readable but the start is after the end.
    static QString outOfOrderText() { return QStringLiteral("La fecha inicial es posterior a la final."); }
    bool outOfOrderShown() const;

Q_SIGNALS:
    void rangeChanged(const vdr::DateRange& range); // only for a readable, ordered range

private:
    void refresh();

    DateInput* m_from;
    DateInput* m_to;
    QLabel* m_order;
};

} // namespace vdr::ui
