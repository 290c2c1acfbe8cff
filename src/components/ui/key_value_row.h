#pragma once

// A label at the left and its value at the right ("Saldo pendiente    Q 150.50"), for detail
// dialogs and summaries. Use: `column->addWidget(new KeyValueRow("Total", fmtMoney(total), true));`

#include <QWidget>

class QLabel;

namespace vdr::ui {

class KeyValueRow : public QWidget {
    Q_OBJECT
public:
    enum class Tone { Normal, Muted, Success, Warning, Danger };

    KeyValueRow(const QString& key, const QString& value, bool strong = false, QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setTone(Tone tone);
    QString key() const;
    QString value() const;
    QLabel* valueLabel() const { return m_value; }

private:
    QLabel* m_key;
    QLabel* m_value;
};

} // namespace vdr::ui
