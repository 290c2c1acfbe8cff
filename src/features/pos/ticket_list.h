#pragma once

// The ticket's lines: a list model over the sale model's ticket, painted by a delegate with the
// "−", quantity, "+" and bin controls drawn per line (one view, not one widget per line).

#include "components/ui/action_list.h"

#include <QAbstractListModel>
#include <vector>

namespace vdr {

class PosSaleModel;

class TicketListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        VariationIdRole = Qt::UserRole + 1,
        NameRole,          // the line's name (cut when too long by the view)
        UnitPriceTextRole, // "{price} c/u"
        QtyTextRole,       // "3", "2.5"
    };

    // Follows the sale model's ticket.
    explicit TicketListModel(const PosSaleModel& sale, QObject* parent = nullptr);

    // The business's currency symbol ("Q" unless the session says otherwise).
    void setCurrencySymbol(const QString& symbol);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Line {
        qint64 variationId = 0;
        QString name;
        QString unitPrice;
        QString qty;
        bool operator==(const Line&) const = default;
    };
    std::vector<Line> linesNow() const;
    // Brings the rows in line with the ticket with the smallest change the views can follow:
    // lines removed and lines appended as such, changed texts as data changes; anything else
    // (a held sale taken over) as a reset.
    void sync();

    const PosSaleModel& m_sale;
    QString m_symbol;
    std::vector<Line> m_lines;
};

// The lines with their controls. Each line's controls are exposed to the accessibility layer as
// buttons named "Quitar uno", "Agregar uno" and "Eliminar línea".
class TicketListView : public ui::ActionList {
    Q_OBJECT
public:
    explicit TicketListView(QWidget* parent = nullptr);

    // The ids of the line controls, as actionTriggered hands them back.
    static inline const QString kDecrease = QStringLiteral("decrease");
    static inline const QString kIncrease = QStringLiteral("increase");
    static inline const QString kRemove = QStringLiteral("remove");

Q_SIGNALS:
    void increaseLine(qint64 variationId); // "+"
    void decreaseLine(qint64 variationId); // "−"
    void removeLine(qint64 variationId);   // the bin
};

} // namespace vdr
