#pragma once

#include <QComboBox>
#include <QVariant>
#include <optional>
#include <vector>

namespace vdr::ui {

struct SelectOption {
    QVariant value; // text or number
    QString label;
};

// A drop-down, 48 px high, with a chevron at the right. With a placeholder the list starts with an
// entry of empty value labelled with it; choosing that entry gives the owner an empty value.
class Select : public QComboBox {
    Q_OBJECT
public:
    explicit Select(QWidget* parent = nullptr);
    Select(const std::vector<SelectOption>& options, const QString& placeholder, QWidget* parent = nullptr);

    void setOptions(const std::vector<SelectOption>& options,
                    std::optional<QString> placeholder = std::nullopt);
    // The chosen value; an empty QString for the placeholder entry or an empty list.
    QVariant value() const;
    // Chooses the entry with this value (compared as text); the placeholder for an empty value.
    void setValue(const QVariant& value);
    // The width at which a text shows whole: its own width plus this style's padding and chevron.
    int widthToShow(const QString& text) const;
    // The width at which every entry shows whole.
    int widthToShowAll() const;

Q_SIGNALS:
    void valueChanged(const QVariant& value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_placeholder;
};

} // namespace vdr::ui
