#pragma once

#include <QLineEdit>

namespace vdr::ui {

// A full-width single-line field, 48 px high, with an optional icon at the left that takes no
// clicks. The placeholder doubles as the field's accessible name.
class Input : public QLineEdit {
    Q_OBJECT
public:
    explicit Input(const QString& placeholder = {}, const QString& iconName = {}, QWidget* parent = nullptr);

    void setPlaceholder(const QString& placeholder);
    void setIconName(const QString& name);
    QString iconName() const { return m_iconName; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_iconName;
};

} // namespace vdr::ui
