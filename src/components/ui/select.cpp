/*
 * Lets owners of a combo box deal in values instead of indexes. Each entry keeps its value as item
 * data, the optional placeholder is entry 0 with an empty string, and index changes are passed on
 * as valueChanged. setOptions() rebuilds the list silently, restores the earlier value where it
 * can and reports once at the end if the value moved.
 */
#include "components/ui/select.h"

#include "components/ui/theme.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace vdr::ui {

Select::Select(QWidget* parent) : QComboBox(parent) {
    setProperty("vdrSelect", true);
    setFixedHeight(48);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QComboBox::currentIndexChanged, this, [this] { Q_EMIT valueChanged(value()); });
}

Select::Select(const std::vector<SelectOption>& options, const QString& placeholder, QWidget* parent)
    : Select(parent) {
    setOptions(options, placeholder);
}

void Select::setOptions(const std::vector<SelectOption>& options, std::optional<QString> placeholder) {
    const QVariant previous = value();
    m_placeholder = std::move(placeholder);
    {
        // clear() and the first insertion move the index; unblocked, owners would receive those
        // passing values.
        const QSignalBlocker block(this);
        clear();
        if (m_placeholder) {
            addItem(*m_placeholder, QString());
            setAccessibleName(*m_placeholder);
        }
        for (const SelectOption& option : options)
            addItem(option.label, option.value);
        setValue(previous);
    }
    if (value() != previous)
        Q_EMIT valueChanged(value());
}

QVariant Select::value() const {
    const int index = currentIndex();
    if (index < 0)
        return QString();
    return itemData(index);
}

void Select::setValue(const QVariant& v) {
    const QString wanted = v.toString();
    for (int i = 0; i < count(); ++i) {
        if (itemData(i).toString() == wanted) {
            setCurrentIndex(i);
            return;
        }
    }
    // An unknown value falls back to the first entry, or to no selection in an empty list.
    setCurrentIndex(m_placeholder ? 0 : (count() > 0 ? 0 : -1));
}

int Select::widthToShow(const QString& text) const {
    ensurePolished(); // the style sheet's padding and font
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style tells how much text room a 400 px box leaves, and the rest is fixed overhead. If
    // 346 remain, 54 are overhead and a 100 px text needs 154.
    constexpr int kProbe = 400;
    option.rect = QRect(0, 0, kProbe, height());
    const int room =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    return kProbe - room + fontMetrics().horizontalAdvance(text);
}

int Select::widthToShowAll() const {
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, widthToShow(itemText(i)));
    return widest;
}

void Select::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter p(this);
    p.setFont(iconFont(20));
    p.setPen(isEnabled() ? palette::muted : palette::faint);
    // The chevron's box ends 8 px from the right edge, over the base class's painting.
    p.drawText(QRect(width() - 36, 0, 28, height()), Qt::AlignCenter,
               iconGlyph(QStringLiteral("chevron-down")));
}

} // namespace vdr::ui
