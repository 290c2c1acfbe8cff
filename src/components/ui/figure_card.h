#pragma once

// One figure in a card: a caption, the value, and an optional note under it ("3 documentos",
// "Mostrando los primeros 2000 documentos."); a skeleton stands in while it loads.
// Use: `auto* c = new FigureCard("Por cobrar"); c->setValue(fmtMoney(total)); c->setNote(...);`

#include "components/ui/card.h"

class QLabel;

namespace vdr::ui {

class Skeleton;

class FigureCard : public Card {
    Q_OBJECT
public:
    enum class Tone { Normal, Success, Warning, Danger };

    explicit FigureCard(const QString& caption, QWidget* parent = nullptr);

    void setLoading(bool loading);
    void setValue(const QString& value);
    void setNote(const QString& note); // empty hides it
    void setTone(Tone tone);           // the value's colour

    QString caption() const;
    QString value() const;
    QString note() const;
    bool isLoading() const { return m_loading; }

private:
    void refreshAccessibility();

    QLabel* m_caption;
    QLabel* m_value;
    QLabel* m_note;
    Skeleton* m_placeholder;
    bool m_loading = false;
};

} // namespace vdr::ui
