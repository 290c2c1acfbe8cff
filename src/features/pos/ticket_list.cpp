/*
 * Keeps a text snapshot of the sale's ticket and lets a Qt list view follow it. When PosSaleModel
 * emits changed, sync() builds a fresh snapshot, compares it with the stored one and announces the
 * difference as removals, data changes and insertions, or as a reset; data() answers from the
 * stored snapshot. In the other direction, the view turns the row of a pressed control into a
 * variation id and emits a signal, leaving the ticket itself untouched.
 */
#include "features/pos/ticket_list.h"

#include "features/pos/sale_model.h"
#include "lib/auth.h"
#include "lib/runtime.h"

#include <algorithm>

namespace vdr {

TicketListModel::TicketListModel(const PosSaleModel& sale, QObject* parent)
    : QAbstractListModel(parent), m_sale(sale),
      m_symbol(Runtime::exists() ? useBusiness().currencySymbol : QStringLiteral("Q")) {
    if (m_symbol.isEmpty())
        m_symbol = QStringLiteral("Q");
    // Filled without row signals, as no view can be attached during construction. The sale is held
    // by reference and read again on each sync, so it must outlive this model.
    m_lines = linesNow();
    connect(&sale, &PosSaleModel::changed, this, &TicketListModel::sync);
}

// The symbol is baked into each line's price text, so a new one makes the snapshots differ and
// sync() reports the rows as changed data.
void TicketListModel::setCurrencySymbol(const QString& symbol) {
    m_symbol = symbol.isEmpty() ? QStringLiteral("Q") : symbol;
    sync();
}

std::vector<TicketListModel::Line> TicketListModel::linesNow() const {
    std::vector<Line> out;
    out.reserve(m_sale.ticket().lines().size());
    for (const CartLine& l : m_sale.ticket().lines())
        out.push_back({l.variationId, l.name(), fmtMoney(l.price, m_symbol) + QStringLiteral(" c/u"),
                       quantityText(l.qty)});
    return out;
}

void TicketListModel::sync() {
    std::vector<Line> next = linesNow();
    // A changed signal that leaves the line texts alone stops here, so the views are not
    // disturbed.
    if (next == m_lines)
        return;
    auto idIn = [](const std::vector<Line>& lines, qint64 id) {
        return std::any_of(lines.begin(), lines.end(), [id](const Line& l) { return l.variationId == id; });
    };
    // Lines gone, from the end so the row numbers above stay right.
    for (int row = int(m_lines.size()) - 1; row >= 0; --row)
        if (!idIn(next, m_lines[size_t(row)].variationId)) {
            beginRemoveRows({}, row, row);
            m_lines.erase(m_lines.begin() + row);
            endRemoveRows();
        }
    // What is left must be the new ticket's first lines in the same order; else start over.
    const bool prefix =
        m_lines.size() <= next.size() &&
        std::equal(m_lines.begin(), m_lines.end(), next.begin(),
                   [](const Line& a, const Line& b) { return a.variationId == b.variationId; });
    // With A, B, C shown and B, C, D on the ticket, A is already gone, B and C match as the
    // prefix, and D is appended below. Going from A, B to B, A removes nothing but fails the
    // prefix test, so the list resets.
    if (!prefix) {
        beginResetModel();
        m_lines = std::move(next);
        endResetModel();
        return;
    }
    // One range covers all edits: if rows 1 and 3 changed, rows 1 to 3 are announced, the
    // unchanged row 2 included.
    int first = -1;
    int last = -1;
    for (size_t i = 0; i < m_lines.size(); ++i)
        if (!(m_lines[i] == next[i])) {
            m_lines[i] = next[i];
            first = first < 0 ? int(i) : first;
            last = int(i);
        }
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last));
    // The shown rows are now the start of next, so the rest is new: 2 shown and 4 wanted inserts
    // rows 2 to 3.
    if (next.size() > m_lines.size()) {
        beginInsertRows({}, int(m_lines.size()), int(next.size()) - 1);
        m_lines.insert(m_lines.end(), next.begin() + qsizetype(m_lines.size()), next.end());
        endInsertRows();
    }
}

int TicketListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant TicketListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || size_t(index.row()) >= m_lines.size())
        return {};
    const Line& l = m_lines[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return l.name;
    case VariationIdRole:
        return l.variationId;
    case UnitPriceTextRole:
    case ui::ActionListRole::Subtitle:
        return l.unitPrice;
    case QtyTextRole:
        return l.qty;
    case Qt::AccessibleTextRole:
        return QString(l.name + QStringLiteral(", ") + l.unitPrice + QStringLiteral(", cantidad ") + l.qty);
    case ui::ActionListRole::Actions: {
        using ui::RowAction;
        // The second entry carries the quantity and an empty id, which matches none of the actions
        // the view's handler compares against.
        ui::RowActions actions{
            RowAction{TicketListView::kDecrease, QStringLiteral("Quitar uno"), QStringLiteral("−"), {}},
            RowAction{{}, {}, l.qty, {}},
            RowAction{TicketListView::kIncrease, QStringLiteral("Agregar uno"), QStringLiteral("+"), {}},
            RowAction{TicketListView::kRemove,
                      QStringLiteral("Eliminar línea"),
                      {},
                      QStringLiteral("delete"),
                      RowAction::Tone::Danger},
        };
        return QVariant::fromValue(actions);
    }
    default:
        return {};
    }
}

TicketListView::TicketListView(QWidget* parent) : ui::ActionList(parent) {
    setObjectName(QStringLiteral("ticketLines"));
    setAccessibleName(QStringLiteral("Líneas del ticket"));
    connect(this, &ActionList::actionTriggered, this, [this](int row, const QString& action) {
        // The id is looked up when the control is pressed, because row numbers shift as lines are
        // removed. A missing model or a stale row gives an invalid value and no signal.
        const QVariant id =
            model() ? model()->index(row, 0).data(TicketListModel::VariationIdRole) : QVariant();
        if (!id.isValid())
            return;
        const qint64 variation = id.toLongLong();
        if (action == kIncrease)
            Q_EMIT increaseLine(variation);
        else if (action == kDecrease)
            Q_EMIT decreaseLine(variation);
        else if (action == kRemove)
            Q_EMIT removeLine(variation);
    });
}

} // namespace vdr
