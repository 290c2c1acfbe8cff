#pragma once

// One look at a window as a person sees it, for every screenshot of the tour and for any GUI test:
// what is on screen but cannot be read whole. A fault is one of
// - a widget that reaches past its parent, so part of it is cut off (content inside a scroll
//   area's viewport may lie outside it, scrolled out of view, but not wider or taller than the
//   viewport in a direction that has no scroll bar to reach the rest);
// - a label, a button or a drop-down too small for its own text (a name that a tile or a card
//   shortens on purpose carries its own ellipsis and fits);
// - a visible horizontal scroll bar that has somewhere to go, unless its area is marked
//   `scrollsSideways` (a wide table meant to be scrolled).
// Hidden widgets and other windows (pop-ups, tool tips) are ignored.

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace vdr::test {

// The dynamic property an area meant to scroll sideways carries.
inline constexpr char kScrollsSideways[] = "scrollsSideways";

namespace layout_detail {

inline QString textOf(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (const auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    return w->accessibleName();
}

// "QLabel#paymentOwed «Q 7.00» in paymentSummary": enough to find it on the shot and in the code.
inline QString describe(const QWidget* w) {
    const auto nameOf = [](const QWidget* x) {
        return x->objectName().isEmpty()
                   ? QString::fromLatin1(x->metaObject()->className())
                   : QString::fromLatin1(x->metaObject()->className()) + QLatin1Char('#') + x->objectName();
    };
    QString out = nameOf(w);
    const QString text = textOf(w).simplified();
    if (!text.isEmpty())
        out += QStringLiteral(" «") + text.left(60) + QStringLiteral("»");
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            out += QStringLiteral(" in ") + p->objectName();
            break;
        }
    return out;
}

inline QString size(const QSize& s) {
    return QStringLiteral("%1×%2").arg(s.width()).arg(s.height());
}

inline QAbstractScrollArea* areaOfViewport(const QWidget* viewport) {
    auto* area = viewport ? qobject_cast<QAbstractScrollArea*>(viewport->parentWidget()) : nullptr;
    return area && area->viewport() == viewport ? area : nullptr;
}

inline bool barReaches(const QScrollBar* bar) {
    return bar && bar->isVisible() && bar->maximum() > bar->minimum();
}

// Reaching past the parent, or too big for a viewport that cannot scroll that way.
inline QString cutByParent(const QWidget* w) {
    const QWidget* p = w->parentWidget();
    if (!p || w->width() <= 0 || w->height() <= 0)
        return {};
    if (const QAbstractScrollArea* area = areaOfViewport(p)) {
        const bool wide = w->width() > p->width() && !barReaches(area->horizontalScrollBar());
        const bool tall = w->height() > p->height() && !barReaches(area->verticalScrollBar());
        if (wide || tall)
            return QStringLiteral("cut: %1 is %2 in a viewport of %3 that cannot scroll %4")
                .arg(describe(w), size(w->size()), size(p->size()),
                     wide ? QStringLiteral("sideways") : QStringLiteral("down"));
        return {};
    }
    if (p->rect().contains(w->geometry()))
        return {};
    const QRect g = w->geometry();
    return QStringLiteral("cut: %1 at (%2,%3) %4 reaches past its parent %5 of %6")
        .arg(describe(w))
        .arg(g.x())
        .arg(g.y())
        .arg(size(g.size()), describe(p), size(p->size()));
}

inline QString cutText(const QWidget* w) {
    int needed = 0;
    int room = 0;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty())
            return {};
        if (label->wordWrap()) {
            needed = label->heightForWidth(label->width());
            room = label->height();
            if (needed > room)
                return QStringLiteral("text cut: %1 needs %2 px of height, has %3")
                    .arg(describe(w))
                    .arg(needed)
                    .arg(room);
            return {};
        }
        needed = label->minimumSizeHint().width();
        room = label->width();
    } else if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        // Buttons that paint their own face (a customer's name, a picker's row) shorten it on
        // purpose, with an ellipsis.
        const QLatin1String kind(button->metaObject()->className());
        if (button->text().isEmpty() ||
            (kind != QLatin1String("QPushButton") && kind != QLatin1String("vdr::ui::Button")))
            return {};
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        needed = button->fontMetrics().horizontalAdvance(button->text()) +
                 (button->icon().isNull() ? 0 : button->iconSize().width() + 4);
    } else if (const auto* box = qobject_cast<const QComboBox*>(w)) {
        if (box->currentText().isEmpty())
            return {};
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.currentText = box->currentText();
        room = box->style()
                   ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
                   .width();
        needed = box->fontMetrics().horizontalAdvance(box->currentText());
    } else {
        return {};
    }
    if (needed <= room)
        return {};
    return QStringLiteral("text cut: %1 needs %2 px, has %3").arg(describe(w)).arg(needed).arg(room);
}

inline QString scrollsSideways(const QWidget* w) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w);
    if (!area || area->property(kScrollsSideways).toBool() || !barReaches(area->horizontalScrollBar()))
        return {};
    return QStringLiteral("scrolls sideways: %1 by %2 px")
        .arg(describe(w))
        .arg(area->horizontalScrollBar()->maximum() - area->horizontalScrollBar()->minimum());
}

} // namespace layout_detail

// Every fault of the window (or widget) `root` as it is on screen now, one line each.
inline QStringList layoutFaults(QWidget* root) {
    QStringList out;
    if (!root || !root->isVisible())
        return out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->isWindow() || w->window() != root->window())
            continue;
        for (const QString& fault :
             {layout_detail::cutByParent(w), layout_detail::cutText(w), layout_detail::scrollsSideways(w)})
            if (!fault.isEmpty())
                out << fault;
    }
    return out;
}

} // namespace vdr::test
