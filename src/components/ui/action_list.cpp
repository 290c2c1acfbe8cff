/*
 * Shows model rows with title, subtitle, trailing text and small controls in a list view, without
 * a widget for each control. The delegate computes the control rectangles, and painting, mouse
 * hits and accessibility all use that one computation, so they agree on where a control is.
 * Throughout, a control is known by its index in the row's actions; -1 means the row itself and -2
 * means nothing. Mouse, keyboard and screen reader end in triggerAction or activateRow, which
 * decide whether a signal goes out. Accessible objects are made on demand, cached by row number
 * and dropped when row numbers shift.
 */
#include "components/ui/action_list.h"

#include "components/ui/theme.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>

namespace vdr::ui {

namespace {

constexpr int kPadding = 12;
constexpr int kButtonSize = 36;
constexpr int kGap = 4;
constexpr int kRowHeight = 48;
constexpr int kRowHeightTwoLines = 60;

QFont titleFont() {
    return uiFont(14, QFont::DemiBold);
}
QFont subtitleFont() {
    return uiFont(12);
}
QFont actionFont() {
    return uiFont(15, QFont::DemiBold);
}

// Text 30 pixels wide takes 38 as a label and 46 as a button. A button without text is a 36 pixel
// square, and short texts are widened to the minimum of their kind.
int actionWidth(const RowAction& action) {
    const QFontMetrics fm(actionFont());
    if (action.isLabel())
        return std::max(28, fm.horizontalAdvance(action.text) + 8);
    if (action.text.isEmpty())
        return kButtonSize;
    return std::max(kButtonSize, fm.horizontalAdvance(action.text) + 16);
}

} // namespace

// --- delegate -----------------------------------------------------------------------------------

ActionListDelegate::ActionListDelegate(ActionList* list) : QStyledItemDelegate(list), m_list(list) {
}

// Lays the controls out from the right edge leftwards but returns them in action order, so
// rects[i] belongs to actions[i]. In a row 400 wide starting at 0, two square buttons take x 352
// to 387 and 312 to 347.
QVector<QRect> ActionListDelegate::actionRects(const QRect& row, const QModelIndex& index) const {
    const RowActions actions = index.data(ActionListRole::Actions).value<RowActions>();
    QVector<QRect> rects(actions.size());
    // QRect::right() is the last pixel inside the rectangle; the + 1 turns it into an exclusive
    // edge, so that right - w is a correct start.
    int right = row.right() - kPadding + 1;
    for (int i = int(actions.size()) - 1; i >= 0; --i) {
        const int w = actionWidth(actions[i]);
        // In a row 48 high at y 0, center().y() is 23, so the button starts at 6 and leaves 6
        // pixels above and below.
        rects[i] = QRect(right - w, row.center().y() - kButtonSize / 2 + 1, w, kButtonSize);
        right -= w + kGap;
    }
    return rects;
}

QSize ActionListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The subtitle alone decides the height, and paint splits the text by the same test. The two
    // must stay in step or two lines would land in a single-line row.
    const bool twoLines = !index.data(ActionListRole::Subtitle).toString().isEmpty();
    return {option.rect.width() > 0 ? option.rect.width() : 320, twoLines ? kRowHeightTwoLines : kRowHeight};
}

// Space is given out from the right: controls first, then the trailing text, and the title and
// subtitle get what is left and are elided to it.
void ActionListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const int row = index.row();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    const bool current = m_list->currentIndex() == index;
    // Hover shows only on rows that react to a click, and it takes precedence over the fill of the
    // current row.
    if (m_list->rowHovered(row) && m_list->rowClickable(row))
        painter->fillRect(r, palette::surfaceMuted);
    else if (current && m_list->hasFocus())
        painter->fillRect(r, palette::surfaceRaised);
    painter->setPen(palette::border);
    painter->drawLine(r.bottomLeft(), r.bottomRight());

    const RowActions actions = index.data(ActionListRole::Actions).value<RowActions>();
    const QVector<QRect> rects = actionRects(r, index);
    // The front rectangle is the leftmost control, so the texts stop 8 pixels before it.
    int textRight = (rects.isEmpty() ? r.right() - kPadding : rects.front().left() - 8);

    const QString trailing = index.data(ActionListRole::Trailing).toString();
    if (!trailing.isEmpty()) {
        painter->setFont(titleFont());
        painter->setPen(palette::ink);
        const int w = QFontMetrics(titleFont()).horizontalAdvance(trailing);
        painter->drawText(QRect(textRight - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                          trailing);
        textRight -= w + 12;
    }

    const QString title = index.data(ActionListRole::Title).toString();
    const QString subtitle = index.data(ActionListRole::Subtitle).toString();
    const int left = r.left() + kPadding;
    // Wide controls or a long trailing text can use up the row; the clamp keeps the width handed
    // to the eliding and drawing from going negative.
    const int width = std::max(0, textRight - left);
    const QFontMetrics tfm(titleFont());
    painter->setFont(titleFont());
    painter->setPen(palette::ink);
    if (subtitle.isEmpty()) {
        painter->drawText(QRect(left, r.top(), width, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          tfm.elidedText(title, Qt::ElideRight, width));
    } else {
        // 38 is the text block: 20 for the title and 18 for the subtitle. In a 60 pixel row it
        // starts 11 pixels down, which centres the pair.
        const int top = r.top() + (r.height() - 38) / 2;
        painter->drawText(QRect(left, top, width, 20), Qt::AlignLeft | Qt::AlignVCenter,
                          tfm.elidedText(title, Qt::ElideRight, width));
        painter->setFont(subtitleFont());
        painter->setPen(palette::muted);
        painter->drawText(QRect(left, top + 20, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(subtitleFont()).elidedText(subtitle, Qt::ElideRight, width));
    }

    // At most one focus mark is drawn for the list: on the focused control of the current row, or
    // as the ring around the row below when the index is negative.
    const bool focusHere = current && m_list->hasFocus();
    for (int i = 0; i < actions.size(); ++i)
        paintAction(painter, rects[i], actions[i], m_list->hoveredAction(row) == i,
                    m_list->pressedAction(row) == i, focusHere && m_list->focusedAction() == i);
    if (focusHere && m_list->focusedAction() < 0) {
        painter->setPen(QPen(palette::accent, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 6, 6);
    }
    painter->restore();
}

// Draws one control inside the rectangle given by actionRects. Its own save and restore keep the
// opacity, font and pen from leaking into the next control.
void ActionListDelegate::paintAction(QPainter* painter, const QRect& rect, const RowAction& action,
                                     bool hovered, bool pressed, bool focused) const {
    painter->save();
    if (!action.enabled)
        painter->setOpacity(0.5);
    // Labels get plain text without frame, fill or focus mark, because they can't be pressed.
    if (action.isLabel()) {
        painter->setFont(actionFont());
        painter->setPen(palette::ink);
        painter->drawText(rect, Qt::AlignCenter, action.text);
        painter->restore();
        return;
    }
    QColor fill = palette::surface;
    QColor border = palette::borderStrong;
    QColor ink = palette::ink;
    switch (action.tone) {
    case RowAction::Tone::Accent:
        fill = palette::accent;
        border = palette::accent;
        ink = Qt::white;
        break;
    case RowAction::Tone::Danger:
        fill = hovered ? palette::dangerSurface : palette::surface;
        border = hovered ? palette::dangerBorder : palette::border;
        ink = palette::danger;
        break;
    case RowAction::Tone::Normal:
        if (hovered && action.enabled)
            fill = palette::surfaceMuted;
        break;
    }
    // The pressed shade is derived from the fill chosen above, so it works for each tone and has
    // to come after the switch.
    if (pressed && action.enabled)
        fill = fill.darker(108);
    QPainterPath path;
    // The half-pixel inset puts a one-pixel outline on pixel centres, crisp and inside the
    // rectangle.
    path.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(path, fill);
    painter->setPen(QPen(focused ? palette::accent : border, focused ? 2 : 1));
    painter->drawPath(path);
    // The icon wins when an action has both icon and text; the text then still affects the width
    // through actionWidth.
    if (!action.icon.isEmpty()) {
        painter->setFont(iconFont(20));
        painter->setPen(ink);
        painter->drawText(rect, Qt::AlignCenter, iconGlyph(action.icon));
    } else {
        painter->setFont(actionFont());
        painter->setPen(ink);
        painter->drawText(rect, Qt::AlignCenter, action.text);
    }
    painter->restore();
}

// --- accessibility ------------------------------------------------------------------------------

namespace {

// Accessibility speaks in screen coordinates, while the view's rectangles are relative to the
// viewport, which differs from the list widget when the view is scrolled or framed.
QRect toScreen(const ActionList* list, const QRect& viewportRect) {
    return QRect(list->viewport()->mapToGlobal(viewportRect.topLeft()), viewportRect.size());
}

// A partial overlap is enough: a row cut by the edge still counts as in sight.
bool inView(const ActionList* list, const QRect& viewportRect) {
    return list->isVisible() && list->viewport()->rect().intersects(viewportRect);
}

// A press from the accessibility layer acts once the layer's call has returned: the action may
// remove the row, and with it the interface the layer is still holding.
void pressLater(ActionList* list, int row, const QString& actionId) {
    // The list is the context object, so a queued call is dropped if the list is destroyed before
    // it runs. An empty action id stands for the row itself.
    QMetaObject::invokeMethod(
        list,
        [list, row, actionId] {
            if (actionId.isEmpty())
                list->activateRow(row);
            else
                list->triggerAction(row, actionId);
        },
        Qt::QueuedConnection);
}

// One control of a row: a push button that can be pressed, or a plain label (a quantity).
class ActionAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // Keeps only a position. Texts, state and geometry are read from the model at each question,
    // so a changed quantity needs no new object.
    ActionAccessible(ActionList* list, int row, int index) : m_list(list), m_row(row), m_index(index) {}

    // Turns false when the list is gone or the row has fewer controls than before; the readers of
    // action() below check it first.
    bool isValid() const override { return m_list && m_index < m_list->actionsAt(m_row).size(); }
    // No QObject stands behind a control, which is why window() and parent() have to supply its
    // place in the tree.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Goes through the list's cache, so the parent is the same object that the list hands out as
    // its child.
    QAccessibleInterface* parent() const override { return m_list ? m_list->accessibleRow(m_row) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? action().spokenName() : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return m_list ? toScreen(m_list, m_list->actionRect(m_row, m_index)) : QRect();
    }
    QAccessible::Role role() const override {
        return isValid() && action().isLabel() ? QAccessible::StaticText : QAccessible::Button;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const RowAction a = action();
        s.invisible = !m_list->isVisible();
        s.offscreen = !inView(m_list, m_list->actionRect(m_row, m_index));
        if (!a.isLabel()) {
            s.focusable = true;
            s.disabled = !a.enabled;
            s.focused = m_list->hasFocus() && m_list->currentIndex().row() == m_row &&
                        m_list->focusedAction() == m_index;
            s.pressed = m_list->pressedAction(m_row) == m_index;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        // A label offers no action interface, so a reader has nothing to press on a quantity.
        if (type == QAccessible::ActionInterface && isValid() && !action().isLabel())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        return isValid() && !action().isLabel() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        // The id is read now, but triggerAction looks it up again when the queued call runs. An
        // action that has vanished or been disabled by then does nothing.
        if (name == pressAction() && isValid())
            pressLater(m_list, m_row, action().id);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // value() yields a default action when the index is out of range, instead of asserting.
    RowAction action() const { return m_list->actionsAt(m_row).value(m_index); }

    // Becomes null when the list is destroyed, which the checks in each method rely on, as a
    // reader may hold the object longer.
    QPointer<ActionList> m_list;
    int m_row;
    int m_index;
};

// One row: a list item (or a tile button) named by its texts, whose children are its controls.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(ActionList* list, int row) : m_list(list), m_row(row) {}
    // The row owns the control interfaces it registered, so deleting a row from the list's cache
    // takes its controls with it.
    ~RowAccessible() override {
        for (QAccessible::Id id : std::as_const(m_controls))
            QAccessible::deleteAccessibleInterface(id);
    }

    bool isValid() const override { return m_list && m_list->model() && m_row < m_list->model()->rowCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>>
    relations(QAccessible::Relation) const override {
        return {};
    }
    QAccessibleInterface* focusChild() const override {
        // The focused index belongs to the list, not to a row; the list's own focusChild puts this
        // question to the current row.
        if (!isValid() || m_list->focusedAction() < 0)
            return nullptr;
        return child(m_list->focusedAction());
    }
    // x and y are screen coordinates, as are the rectangles the controls report, so no mapping is
    // needed. Gaps between controls give null.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y))
                return c;
        return nullptr;
    }
    QAccessibleInterface* parent() const override {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    QAccessibleInterface* child(int index) const override {
        // Checking against the present count keeps a cached control from being handed out after
        // the row has lost it.
        if (!isValid() || index < 0 || index >= childCount())
            return nullptr;
        // Controls are registered on first request and reused afterwards, so a reader that asks
        // twice gets the same object.
        auto it = m_controls.find(index);
        if (it == m_controls.end())
            it = m_controls.insert(
                index, QAccessible::registerAccessibleInterface(new ActionAccessible(m_list, m_row, index)));
        return QAccessible::accessibleInterface(*it);
    }
    int childCount() const override { return isValid() ? int(m_list->actionsAt(m_row).size()) : 0; }
    // Searches only the controls already handed out; it creates none, and one from another row
    // gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it)
            if (QAccessible::accessibleInterface(*it) == child)
                return it.key();
        return -1;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && isValid() ? m_list->rowName(m_row) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        return isValid() ? toScreen(m_list, m_list->visualRect(m_list->model()->index(m_row, 0))) : QRect();
    }
    QAccessible::Role role() const override { return m_list ? m_list->rowRole() : QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const bool current = m_list->currentIndex().row() == m_row;
        s.invisible = !m_list->isVisible();
        s.offscreen = !inView(m_list, m_list->visualRect(m_list->model()->index(m_row, 0)));
        s.focusable = true;
        s.selectable = true;
        s.selected = current;
        s.active = current;
        // The row has focus only while no control in it has, so reader and screen point to the
        // same place.
        s.focused = current && m_list->hasFocus() && m_list->focusedAction() < 0;
        // -1 is what hitTest reports for a press on the row outside its buttons.
        s.pressed = m_list->pressedAction(m_row) == -1;
        return s;
    }
    // Unlike a label, each row offers actions: even one that can't be clicked can still be given
    // the focus.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    QStringList actionNames() const override {
        QStringList names{setFocusAction()};
        if (isValid() && m_list->rowClickable(m_row))
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override {
        if (!isValid())
            return;
        if (name == pressAction())
            pressLater(m_list, m_row, {});
        else if (name == setFocusAction()) {
            // Focus comes first because focusInEvent picks a row itself when none is current;
            // setCurrentIndex then moves to the row that was asked for.
            m_list->setFocus(Qt::OtherFocusReason);
            m_list->setCurrentIndex(m_list->model()->index(m_row, 0));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const ActionList* list() const { return m_list; }
    int row() const { return m_row; }

private:
    QPointer<ActionList> m_list;
    int m_row;
    // Mutable because the const child() fills it on demand.
    mutable QMap<int, QAccessible::Id> m_controls;
};

// The list itself: its children are the rows, in model order.
class ActionListAccessible : public QAccessibleWidget {
public:
    explicit ActionListAccessible(ActionList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return list()->model() ? list()->model()->rowCount() : 0; }
    QAccessibleInterface* child(int index) const override {
        return index >= 0 && index < childCount() ? list()->accessibleRow(index) : nullptr;
    }
    // The cast turns away foreign interfaces, and the comparison of lists turns away a row that
    // belongs to another ActionList.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row && row->isValid() && row->list() == list() ? row->row() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        // The point arrives in screen coordinates and indexAt expects viewport ones, scrolling
        // included.
        const QModelIndex index = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? list()->accessibleRow(index.row()) : nullptr;
    }
    // Answers with the innermost focused object: the control if one has the keyboard, otherwise
    // the current row, and null when the list lacks focus.
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = list()->currentIndex();
        if (!list()->hasFocus() || !current.isValid())
            return nullptr;
        QAccessibleInterface* row = list()->accessibleRow(current.row());
        QAccessibleInterface* control = row ? row->focusChild() : nullptr;
        return control ? control : row;
    }

private:
    ActionList* list() const { return static_cast<ActionList*>(widget()); }
};

QAccessibleInterface* listFactory(const QString&, QObject* object) {
    // Asked once per class of the object's hierarchy; the cast answers for subclasses too.
    if (auto* list = qobject_cast<ActionList*>(object))
        return new ActionListAccessible(list);
    return nullptr;
}

} // namespace

void installActionListAccessibility() {
    // The static initializer runs once per process, so constructing many lists registers the
    // factory a single time.
    static const bool installed = (QAccessible::installFactory(listFactory), true);
    (void)installed;
}

// --- the list -----------------------------------------------------------------------------------

void ActionList::useTileGrid() {
    // Turns the list into tiles that run left to right and wrap, rearranged on resize. Each tile
    // is announced as a button and clickable unless its model row says otherwise.
    setRowRole(QAccessible::Button);
    setRowsClickable(true);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Overrides the constructor's setting: tiles share one size, so the view need not ask for each
    // of them.
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setSpacing(0);
}

// Sets up the plain row list; useTileGrid changes some of these settings afterwards.
ActionList::ActionList(QWidget* parent) : QListView(parent), m_delegate(new ActionListDelegate(this)) {
    installActionListAccessibility();
    setItemDelegate(m_delegate);
    // Without tracking, move events arrive only while a button is held, and hover would not work.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows with a subtitle are 60 high and others 48, so the view must ask each row for its size.
    setUniformItemSizes(false);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
}

ActionList::~ActionList() {
    // The accessibility registry holds the interfaces, so they have to be deleted explicitly while
    // the row numbers and ids are still at hand.
    forgetAccessibleRows();
}

// Ties the row cache, hover, press and focused control to the new model's changes. A null model is
// accepted and leaves no connections to act on.
void ActionList::setModel(QAbstractItemModel* model) {
    // The old model may live on, and its signals must no longer touch the cache. On the first call
    // the connections are empty and disconnecting does nothing.
    for (auto& c : m_modelConnections)
        disconnect(c);
    forgetAccessibleRows();
    QListView::setModel(model);
    if (!model)
        return;
    // Row objects hold their row number: those a change moves are dropped and made again.
    m_modelConnections[0] = connect(model, &QAbstractItemModel::modelReset, this, [this] {
        forgetAccessibleRows();
        m_focusedAction = -1;
    });
    m_modelConnections[1] =
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { forgetAccessibleRows(); });
    m_modelConnections[2] =
        connect(model, &QAbstractItemModel::rowsMoved, this, [this] { forgetAccessibleRows(); });
    m_modelConnections[3] = connect(
        model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first) {
            // Removing row 2 of 5 drops the objects for 2, 3 and 4 and keeps 0 and 1, whose
            // numbers don't change. erase returns the next iterator, so the loop must not advance
            // it itself.
            for (auto it = m_accessibleRows.lower_bound(first); it != m_accessibleRows.end();)
                QAccessible::deleteAccessibleInterface(it->second), it = m_accessibleRows.erase(it);
            // Hover and press are stored as row numbers too. Clearing them before the removal
            // keeps a later release from acting on the row that moved into the place.
            setHover(-1, -2);
            m_pressRow = -1;
        });
    m_modelConnections[4] =
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first) {
            // Inserting at row 2 pushes the old row 2 and all after it down, so their objects
            // would answer for the wrong rows.
            for (auto it = m_accessibleRows.lower_bound(first); it != m_accessibleRows.end();)
                QAccessible::deleteAccessibleInterface(it->second), it = m_accessibleRows.erase(it);
        });
    m_modelConnections[5] =
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& first, const QModelIndex& last) {
                    // A row may have lost a control the keyboard was on.
                    if (currentIndex().isValid() && m_focusedAction >= actionsAt(currentIndex().row()).size())
                        m_focusedAction = -1;
                    announceNames(first.row(), last.row());
                });
}

void ActionList::announceNames(int first, int last) {
    // Readers hear a line's new quantity without walking the tree again.
    if (!QAccessible::isActive())
        return;
    // Visits only rows that a reader has already asked for. With objects for rows 0, 3 and 7 and a
    // change of rows 2 to 5, row 3 alone is announced.
    for (auto it = m_accessibleRows.lower_bound(first); it != m_accessibleRows.end() && it->first <= last;
         ++it) {
        QAccessibleInterface* row = QAccessible::accessibleInterface(it->second);
        if (!row)
            continue;
        QAccessibleEvent rowEvent(row, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&rowEvent);
        // child() may create controls here, but it stores them in the row's own map, so the
        // iteration over the list's cache is undisturbed.
        for (int i = 0; i < row->childCount(); ++i) {
            QAccessibleInterface* control = row->child(i);
            if (control && control->role() == QAccessible::StaticText) {
                QAccessibleEvent controlEvent(control, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&controlEvent);
            }
        }
    }
}

// Deletes every cached row, and through its destructor the controls. The next accessibleRow call
// builds a fresh object.
void ActionList::forgetAccessibleRows() {
    for (const auto& [row, id] : m_accessibleRows)
        QAccessible::deleteAccessibleInterface(id);
    m_accessibleRows.clear();
}

// The single source of row objects: the row's index is checked against the model first, then the
// object is made once and served from the cache until the row's number may have changed.
QAccessibleInterface* ActionList::accessibleRow(int row) {
    if (!model() || row < 0 || row >= model()->rowCount())
        return nullptr;
    auto it = m_accessibleRows.find(row);
    if (it == m_accessibleRows.end())
        it = m_accessibleRows
                 .emplace(row, QAccessible::registerAccessibleInterface(new RowAccessible(this, row)))
                 .first;
    return QAccessible::accessibleInterface(it->second);
}

bool ActionList::rowClickable(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return false;
    const QVariant own = model()->index(row, 0).data(ActionListRole::Clickable);
    // A value given by the row beats the list's default in both directions: false makes one tile
    // inert in a clickable grid, true makes one row clickable in a plain list.
    return own.isValid() ? own.toBool() : m_rowsClickable;
}

// Accepts any row number and returns no actions for one outside the model, so callers can pass -1
// when there is no current row.
RowActions ActionList::actionsAt(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    return model()->index(row, 0).data(ActionListRole::Actions).value<RowActions>();
}

// The model's own accessible text comes first. Otherwise the non-empty texts are joined: title
// "Rice", no subtitle and trailing "4.50" give "Rice, 4.50".
QString ActionList::rowName(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    const QString own = index.data(Qt::AccessibleTextRole).toString();
    if (!own.isEmpty())
        return own;
    QStringList parts;
    for (int role :
         {int(ActionListRole::Title), int(ActionListRole::Subtitle), int(ActionListRole::Trailing)})
        if (const QString text = index.data(role).toString(); !text.isEmpty())
            parts.append(text);
    return parts.join(QStringLiteral(", "));
}

// Mouse, keyboard and accessibility all come through here, so the checks for labels and disabled
// actions hold for the three of them. The first action with the id decides; an unknown id does
// nothing.
void ActionList::triggerAction(int row, const QString& actionId) {
    for (const RowAction& action : actionsAt(row))
        if (!action.isLabel() && action.id == actionId) {
            if (action.enabled)
                Q_EMIT actionTriggered(row, actionId);
            return;
        }
}

void ActionList::activateRow(int row) {
    if (rowClickable(row))
        Q_EMIT rowActivated(row);
}

QRect ActionList::actionRect(int row, int action) const {
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    // An action index out of range gives a null rectangle instead of failing.
    return m_delegate->actionRects(visualRect(index), index).value(action);
}

// Returns {-1, -2} off the rows, {row, i} on a button and {row, -1} elsewhere in a row, labels
// included. A disabled button still reports its index, so clicking it doesn't fall through and
// activate the row.
std::pair<int, int> ActionList::hitTest(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {-1, -2};
    const QVector<QRect> rects = m_delegate->actionRects(visualRect(index), index);
    const RowActions actions = actionsAt(index.row());
    for (int i = 0; i < rects.size(); ++i)
        if (rects[i].contains(pos) && !actions[i].isLabel())
            return {index.row(), i};
    return {index.row(), -1};
}

// Moves the highlight and repaints just the row left and the row entered. The early return matters
// because this runs on each mouse move.
void ActionList::setHover(int row, int action) {
    if (row == m_hoverRow && action == m_hoverAction)
        return;
    const int before = m_hoverRow;
    m_hoverRow = row;
    m_hoverAction = action;
    // The old row number may lie past the end of a model that has shrunk or been replaced, hence
    // the check before it is used.
    for (int r : {before, row})
        if (r >= 0 && model() && r < model()->rowCount())
            viewport()->update(visualRect(model()->index(r, 0)));
    const bool pointing = action >= 0 || (action == -1 && rowClickable(row));
    viewport()->setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (action >= 0)
        setToolTip(actionsAt(row).value(action).name);
    else
        setToolTip({});
}

// Remembers where the press began; the action itself waits for the release.
void ActionList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QListView::mousePressEvent(event);
    const auto [row, action] = hitTest(event->position().toPoint());
    m_pressRow = row;
    m_pressAction = action;
    // A press on a button is kept from the base class, so its press handling doesn't start on the
    // row. The row is made current by hand instead.
    if (row >= 0 && action >= 0) {
        setCurrentIndex(model()->index(row, 0));
        viewport()->update(visualRect(model()->index(row, 0)));
        return;
    }
    QListView::mousePressEvent(event);
}

void ActionList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second tap of a quick pair counts as a tap of its own ("+" twice is two units).
    mousePressEvent(event);
}

void ActionList::mouseReleaseEvent(QMouseEvent* event) {
    const int pressRow = m_pressRow;
    const int pressAction = m_pressAction;
    // The press is copied and cleared first, because the signals below may change the model or
    // lead back into this widget.
    m_pressRow = -1;
    m_pressAction = -2;
    // pressRow is also negative when rows were removed during the press, which cancels the click.
    if (event->button() != Qt::LeftButton || pressRow < 0)
        return QListView::mouseReleaseEvent(event);
    const auto [row, action] = hitTest(event->position().toPoint());
    viewport()->update(visualRect(model()->index(pressRow, 0)));
    if (pressAction >= 0) {
        // Both ends must be on the same button, so sliding off before letting go cancels it.
        if (row == pressRow && action == pressAction)
            triggerAction(row, actionsAt(row).value(action).id);
        return;
    }
    // The base class finishes its release handling before rowActivated goes out, since a receiver
    // may change the rows.
    QListView::mouseReleaseEvent(event);
    if (row == pressRow && action == -1)
        activateRow(row);
}

void ActionList::mouseMoveEvent(QMouseEvent* event) {
    const auto [row, action] = hitTest(event->position().toPoint());
    setHover(row, action);
    // While a button is held down, moves stay away from the base class, which would otherwise take
    // them for a drag across rows.
    if (m_pressAction < 0)
        QListView::mouseMoveEvent(event);
}

void ActionList::leaveEvent(QEvent* event) {
    setHover(-1, -2);
    QListView::leaveEvent(event);
}

// The base view knows nothing of controls inside a row, so left, right and the activating keys are
// handled here; up, down and the rest go on to it.
void ActionList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    const RowActions actions = actionsAt(row);
    QVector<int> buttons; // the row's pressable controls, left to right
    for (int i = 0; i < actions.size(); ++i)
        if (!actions[i].isLabel() && actions[i].enabled)
            buttons.append(i);

    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Left:
        // A row without pressable controls leaves left and right to the base class, which in the
        // tile grid moves between tiles.
        if (!buttons.isEmpty()) {
            // Left and right walk from the row to its buttons and back.
            const int at = int(buttons.indexOf(m_focusedAction)); // -1: the row
            // With "-", a label and "+", buttons is {0, 2}. From the row, Right goes to 0, then 2,
            // and stays there; Left goes back to 0 and then to the row. A focused control that has
            // since been disabled isn't found and counts as the row.
            const int next = event->key() == Qt::Key_Right ? std::min(at + 1, int(buttons.size()) - 1)
                                                           : std::max(at - 1, -1);
            m_focusedAction = next < 0 ? -1 : buttons[next];
            viewport()->update(visualRect(current));
            announceFocus();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // With a current row these keys are used up even if nothing fires, as on an inert row;
        // without one they go to the base class.
        if (row >= 0) {
            if (m_focusedAction >= 0)
                triggerAction(row, actions.value(m_focusedAction).id);
            else
                activateRow(row);
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void ActionList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The keyboard stays on the same kind of control when moving between like rows.
    if (current.row() != previous.row() && m_focusedAction >= actionsAt(current.row()).size())
        m_focusedAction = -1;
    // The base class goes first, so the announcement of the control comes after its own handling
    // of the new row.
    QListView::currentChanged(current, previous);
    if (m_focusedAction >= 0)
        announceFocus();
}

void ActionList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The keyboard arriving by Tab lands on the first row in sight. A click picks its own row:
    // making another row current first would scroll the list under the pointer, and the press
    // would land on whatever row moved there.
    if (event->reason() == Qt::MouseFocusReason || currentIndex().isValid() || !model() ||
        model()->rowCount() == 0)
        return;
    // The point just inside the top left corner finds the first row that is at least partly
    // visible.
    QModelIndex inSight = indexAt(QPoint(1, 1));
    // A top of -20 means the row is cut by the upper edge. The last row has no successor, so it is
    // taken even when cut.
    if (inSight.isValid() && visualRect(inSight).top() < 0 && inSight.row() + 1 < model()->rowCount())
        inSight = model()->index(inSight.row() + 1, 0); // the top row is cut: the next one is whole
    setCurrentIndex(inSight.isValid() ? inSight : model()->index(0, 0));
}

// Sends the reader to the focused control, or to the row when the index is negative. Without an
// active reader it returns before any accessible object is made.
void ActionList::announceFocus() {
    if (!QAccessible::isActive() || !hasFocus() || !currentIndex().isValid())
        return;
    QAccessibleInterface* row = accessibleRow(currentIndex().row());
    QAccessibleInterface* target = m_focusedAction >= 0 && row ? row->child(m_focusedAction) : row;
    if (!target)
        return;
    QAccessibleEvent event(target, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

} // namespace vdr::ui
