#pragma once

#include <QFrame>

class QVBoxLayout;

namespace vdr::ui {

// A rounded, bordered container with a soft shadow and a gradient surface. Owners add their own
// layout or use CardHeader/CardBody inside the card's column.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr, bool shadow = true);
    // The card's own column (no margins); header and body blocks go here.
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

// Inner spacing on every side but the bottom: a card's title row.
class CardHeader : public QWidget {
    Q_OBJECT
public:
    explicit CardHeader(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

// 20 px of inner spacing.
class CardBody : public QWidget {
    Q_OBJECT
public:
    explicit CardBody(QWidget* parent = nullptr);
    QVBoxLayout* column() const { return m_column; }

private:
    QVBoxLayout* m_column;
};

} // namespace vdr::ui
