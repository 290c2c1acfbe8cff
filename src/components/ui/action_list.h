#pragma once

// A list of rows painted by one delegate, each with a title, an optional subtitle and trailing
// text, and a few trailing buttons. Used wherever a list needs per-row actions (ticket lines,
// held sales, customers, back-office lists) without one widget per row, so long lists stay smooth.
//
// The model answers the roles in ActionListRole; each row's buttons come from ActionsRole. The
// buttons and clickable rows are exposed to the accessibility layer as real children (a list item
// with push buttons that can be pressed), so screen readers and automation reach every action.

#include <QAccessible>
#include <QListView>
#include <QMetaType>
#include <QString>
#include <QStyledItemDelegate>
#include <QVector>
#include <map>

namespace vdr::ui {

// One trailing control of a row.
struct RowAction {
    enum class Tone { Normal, Accent, Danger };

    QString id;   // handed back by actionTriggered; empty for a plain label between buttons
    QString name; // the accessible name and tooltip, in Spanish ("Quitar uno")
    QString text; // a short visible text ("−", "+", a quantity); empty when the icon says it
    QString icon; // an icon of the theme's icon font, or empty
    Tone tone = Tone::Normal;
    bool enabled = true;

    bool isLabel() const { return id.isEmpty(); }
    // What a reader hears: the name, else the visible text.
    QString spokenName() const { return name.isEmpty() ? text : name; }
};
using RowActions = QVector<RowAction>;

// The roles the list reads from its model.
namespace ActionListRole {
enum : int {
    Title = Qt::DisplayRole,
    Subtitle = Qt::UserRole + 200,
    Trailing,  // text at the right, before the buttons
    Actions,   // RowActions
    Clickable, // bool: the whole row is pressable (rowActivated); absent falls back to the list's
};
}

class ActionList;

// Paints one row: title and subtitle at the left (elided), trailing text, then the buttons.
class ActionListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ActionListDelegate(ActionList* list);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where each of the row's controls sits inside the row rectangle, in the actions' order.
    QVector<QRect> actionRects(const QRect& row, const QModelIndex& index) const;

private:
    void paintAction(QPainter* painter, const QRect& rect, const RowAction& action, bool hovered,
                     bool pressed, bool focused) const;
    ActionList* m_list;
};

class ActionList : public QListView {
    Q_OBJECT
public:
    explicit ActionList(QWidget* parent = nullptr);
    ~ActionList() override;

    // Whether a row without its own Clickable answer is pressable as a whole.
    void setRowsClickable(bool clickable) { m_rowsClickable = clickable; }
    bool rowClickable(int row) const;
    RowActions actionsAt(int row) const;

    // How the accessibility layer presents a row: a list item by default; a tile grid says Button.
    void setRowRole(QAccessible::Role role) { m_rowRole = role; }
    QAccessible::Role rowRole() const { return m_rowRole; }
    // Lays the rows out as equal tiles that wrap, each pressable as a button (cards, product tiles).
    void useTileGrid();
    // The row's accessible name: the model's AccessibleTextRole, else title, subtitle and
    // trailing text joined by commas.
    QString rowName(int row) const;

    // The same as a click: emits the signal when the row and action exist and are enabled.
    void triggerAction(int row, const QString& actionId);
    void activateRow(int row);

    // The row's control under keyboard focus (-1: the row itself).
    int focusedAction() const { return m_focusedAction; }
    // For the delegate: the control under the pointer or pressed (-1 none).
    int hoveredAction(int row) const { return row == m_hoverRow ? m_hoverAction : -2; }
    int pressedAction(int row) const { return row == m_pressRow ? m_pressAction : -2; }
    bool rowHovered(int row) const { return row == m_hoverRow; }

    // The rectangle of a control of a row, in viewport coordinates (empty when not laid out).
    QRect actionRect(int row, int action) const;

    // The accessibility layer's row object (owned by the list, made on demand).
    QAccessibleInterface* accessibleRow(int row);

Q_SIGNALS:
    void actionTriggered(int row, const QString& actionId);
    void rowActivated(int row);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void focusInEvent(QFocusEvent* event) override;

public:
    void setModel(QAbstractItemModel* model) override;

private:
    // The row and control at a viewport point (control -1: the row outside its controls).
    std::pair<int, int> hitTest(const QPoint& pos) const;
    void setHover(int row, int action);
    void forgetAccessibleRows();
    void announceFocus();
    void announceNames(int first, int last);

    ActionListDelegate* m_delegate;
    bool m_rowsClickable = false;
    QAccessible::Role m_rowRole = QAccessible::ListItem;
    int m_focusedAction = -1;
    int m_hoverRow = -1;
    int m_hoverAction = -2;
    int m_pressRow = -1;
    int m_pressAction = -2;
    std::map<int, QAccessible::Id> m_accessibleRows;
    QMetaObject::Connection m_modelConnections[6];
};

// Installs the accessibility factory of the lists (done by every ActionList; safe to repeat).
void installActionListAccessibility();

} // namespace vdr::ui

Q_DECLARE_METATYPE(vdr::ui::RowActions)
