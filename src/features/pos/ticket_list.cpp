#include "features/pos/ticket_list.h"

#include "features/pos/sale_model.h"
#include "lib/auth.h"
#include "lib/runtime.h"

#include <algorithm>
#include <unordered_map>

namespace vdr {

TicketListModel::TicketListModel(const PosSaleModel& sale, QObject* parent)
    : QAbstractListModel(parent), m_sale(sale),
      m_symbol(Runtime::exists() ? useBusiness().currencySymbol : QStringLiteral("Q")) {
    if (m_symbol.isEmpty())
        m_symbol = QStringLiteral("Q");
    m_lines = linesNow();
    connect(&sale, &PosSaleModel::changed, this, &TicketListModel::sync);
}

void TicketListModel::setCurrencySymbol(const QString& symbol) {
    m_symbol = symbol.isEmpty() ? QStringLiteral("Q") : symbol;
    for (Line& l : m_lines)
        l.priceCents = -1; // every price text is made again
    sync();
}

std::vector<TicketListModel::Line> TicketListModel::linesNow() const {
    // The rows shown now, by variation, to reuse their texts.
    std::unordered_map<qint64, const Line*> before;
    for (const Line& l : m_lines)
        before.emplace(l.variationId, &l);
    std::vector<Line> out;
    out.reserve(m_sale.ticket().lines().size());
    for (const CartLine& l : m_sale.ticket().lines()) {
        const auto it = before.find(l.variationId);
        const Line* was =
            it != before.end() && it->second->productId == l.product.id() ? it->second : nullptr;
        Line line{l.variationId, l.product.id(), l.qty, l.price.cents(), {}, {}, {}};
        line.name = was ? was->name : l.name();
        line.unitPrice = was && was->priceCents == line.priceCents
                             ? was->unitPrice
                             : QString(fmtMoney(l.price, m_symbol) + QStringLiteral(" c/u"));
        line.qty = was && was->qtyValue == line.qtyValue ? was->qty : quantityText(l.qty);
        out.push_back(std::move(line));
    }
    return out;
}

void TicketListModel::sync() {
    std::vector<Line> next = linesNow();
    if (next == m_lines)
        return;
    auto idIn = [](const std::vector<Line>& lines, qint64 id) {
        return std::any_of(lines.begin(), lines.end(), [id](const Line& l) { return l.variationId == id; });
    };
    // Lines gone, by runs from the end so the row numbers above stay right.
    for (int last = int(m_lines.size()) - 1; last >= 0; --last) {
        if (idIn(next, m_lines[size_t(last)].variationId))
            continue;
        int first = last;
        while (first > 0 && !idIn(next, m_lines[size_t(first - 1)].variationId))
            --first;
        beginRemoveRows({}, first, last);
        m_lines.erase(m_lines.begin() + first, m_lines.begin() + last + 1);
        endRemoveRows();
        last = first;
    }
    // What is left must be the new ticket's first lines in the same order; else start over.
    const bool prefix =
        m_lines.size() <= next.size() &&
        std::equal(m_lines.begin(), m_lines.end(), next.begin(),
                   [](const Line& a, const Line& b) { return a.variationId == b.variationId; });
    if (!prefix) {
        beginResetModel();
        m_lines = std::move(next);
        endResetModel();
        return;
    }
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
    // Every line is as tall as the next, so a long ticket lays out and scrolls without measuring.
    setUniformItemSizes(true);
    // A tap on a line's button leaves the keyboard where it was (the search field, where a
    // scanner types); Tab still reaches the lines.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &ActionList::actionTriggered, this, [this](int row, const QString& action) {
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
