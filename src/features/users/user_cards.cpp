/*
 * Holds the users that pass the search and paints them as cards in a grid whose column count
 * follows the window. setUsers replaces the rows, data answers the text and state roles, and the
 * delegate takes a card's content from those roles. The view sets the cell size, which the
 * delegate's size hint reads back, and announces a changed column count so that its owner can fit
 * the height. contentHeight depends on the count that updateColumns last stored.
 */
#include "features/users/user_cards.h"

#include "components/ui/theme.h"
#include "features/users/users_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

namespace vdr {

void UserCardsModel::setUsers(std::vector<ErpUser> users, const QString& search) {
    beginResetModel();
    m_users.clear();
    // filterUsers finishes before the first move and names each position once, so no moved-out
    // user is matched or taken again.
    for (int row : filterUsers(users, search))
        m_users.push_back(std::move(users[size_t(row)]));
    endResetModel();
}

const ErpUser* UserCardsModel::at(int row) const {
    return row >= 0 && row < int(m_users.size()) ? &m_users[size_t(row)] : nullptr;
}

int UserCardsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a card, and cards have no children.
    return parent.isValid() ? 0 : int(m_users.size());
}

QVariant UserCardsModel::data(const QModelIndex& index, int role) const {
    const ErpUser* u = at(index.row());
    if (!u)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return userName(*u);
    case BadgeRole:
        return userBadgeLetter(*u);
    case ActiveRole:
        return u->isActive();
    case Qt::ToolTipRole:
        return u->isActive() ? QStringLiteral("Activo") : QStringLiteral("Inactivo");
    case UsernameRole:
        return u->username().value_or(QString()).isEmpty() ? QString() : QStringLiteral("@") + *u->username();
    case EmailRole:
        return u->email().value_or(QString());
    case RoleNameRole:
        return u->roleName().value_or(QString());
    case ui::ActionListRole::Clickable:
        return true;
    // Built from the other roles, skipping empty texts: an active user named Ana with user name
    // ana and no e-mail or role gives "Ana, Activo, @ana".
    case Qt::AccessibleTextRole: {
        QStringList parts{userName(*u), data(index, Qt::ToolTipRole).toString()};
        for (int r : {int(UsernameRole), int(EmailRole), int(RoleNameRole)})
            if (const QString t = data(index, r).toString(); !t.isEmpty())
                parts.append(t);
        return parts.join(QStringLiteral(", "));
    }
    default:
        return {};
    }
}

namespace {

class UserCardDelegate : public QStyledItemDelegate {
public:
    explicit UserCardDelegate(UserGridView* view) : QStyledItemDelegate(view), m_view(view) {}

    // A card fills its cell of the grid.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QSize cell = m_view->gridSize();
        // The fixed size stands in while the view has no grid size.
        return cell.isValid() ? cell : QSize(240, UserGridView::kCardHeight);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The 6 px inset leaves 12 px between neighbours and a card 100 px high in the 112 px
        // cell.
        const QRectF card = QRectF(option.rect).adjusted(6, 6, -6, -6);
        QPainterPath frame;
        frame.addRoundedRect(card, 14, 14);
        p->fillPath(frame, (option.state & QStyle::State_MouseOver) ? ui::palette::surfaceRaised
                                                                    : ui::palette::surface);
        p->setPen(
            QPen((option.state & QStyle::State_HasFocus) ? ui::palette::accent : ui::palette::border, 1));
        p->drawPath(frame);

        const QRectF badge(card.left() + 16, card.top() + 16, 44, 44);
        p->setPen(Qt::NoPen);
        p->setBrush(ui::palette::accentSoft);
        p->drawEllipse(badge);
        p->setPen(ui::palette::accent);
        p->setFont(ui::uiFont(18, QFont::Bold));
        p->drawText(badge, Qt::AlignCenter, index.data(UserCardsModel::BadgeRole).toString());

        const int left = int(badge.right()) + 14;
        // A 240 px cell holds a 228 px card; the text starts 74 px in and ends 14 px before the
        // edge, so width is 140.
        const int width = int(card.right()) - 14 - left;
        int y = int(card.top()) + 14;
        p->setFont(ui::uiFont(15, QFont::DemiBold));
        p->setPen(ui::palette::ink);
        // The 16 px held back are the 8 px gap and the 8 px dot after the name, so the dot stays
        // inside the text width.
        const QString name = p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, width - 16);
        p->drawText(QRect(left, y, width, 22), Qt::AlignLeft | Qt::AlignVCenter, name);
        const int dotX = left + p->fontMetrics().horizontalAdvance(name) + 8;
        p->setPen(Qt::NoPen);
        p->setBrush(index.data(UserCardsModel::ActiveRole).toBool() ? ui::palette::success
                                                                    : ui::palette::faint);
        p->drawEllipse(QRectF(dotX, y + 7, 8, 8));
        y += 24;
        p->setFont(ui::uiFont(12));
        // Draws one line and moves y down. An empty text moves nothing, so later lines close up.
        // With all three present they start 38, 57 and 76 px below the card's top, and the last
        // ends at 94 of its 100 px.
        const auto line = [&](const QString& icon, const QString& text) {
            if (text.isEmpty())
                return;
            int x = left;
            if (!icon.isEmpty()) {
                p->setFont(ui::iconFont(13));
                p->setPen(ui::palette::faint);
                p->drawText(QRect(x, y, 16, 18), Qt::AlignLeft | Qt::AlignVCenter, ui::iconGlyph(icon));
                x += 18;
                p->setFont(ui::uiFont(12));
            }
            p->setPen(ui::palette::muted);
            p->drawText(QRect(x, y, left + width - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
                        p->fontMetrics().elidedText(text, Qt::ElideRight, left + width - x));
            y += 19;
        };
        line({}, index.data(UserCardsModel::UsernameRole).toString());
        line(QStringLiteral("email-outline"), index.data(UserCardsModel::EmailRole).toString());
        line(QStringLiteral("shield-outline"), index.data(UserCardsModel::RoleNameRole).toString());
        p->restore();
    }

private:
    UserGridView* m_view;
};

} // namespace

UserGridView::UserGridView(QWidget* parent) : ui::ActionList(parent) {
    setObjectName(QStringLiteral("usersGrid"));
    setAccessibleName(QStringLiteral("Usuarios"));
    setItemDelegate(new UserCardDelegate(this));
    useTileGrid();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void UserGridView::updateColumns() {
    const QWidget* win = window();
    const int columns = userGridColumns(win ? win->width() : width());
    const bool changed = columns != m_columns;
    m_columns = columns;
    // Rounding down makes the cells fit: 1000 px in three columns gives 333 each. The floor of 1
    // covers a viewport narrower than its column count.
    const int w = qMax(1, viewport()->width() / m_columns);
    setGridSize(QSize(w, kCardHeight));
    // Emitted last, with count and cell size already stored: a listener may call this method
    // again, which then finds no change and ends the loop.
    if (changed)
        Q_EMIT columnsChanged();
}

int UserGridView::contentHeight() const {
    // Rounds up to whole rows: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows, so 336 px.
    const int rows = model() ? (model()->rowCount() + m_columns - 1) / m_columns : 0;
    return rows * kCardHeight;
}

void UserGridView::resizeEvent(QResizeEvent* event) {
    ui::ActionList::resizeEvent(event);
    updateColumns();
}

} // namespace vdr
