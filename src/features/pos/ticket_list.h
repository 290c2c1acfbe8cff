#pragma once

// The ticket's lines: a list model over the sale model's ticket, painted by a delegate with the
// "−", quantity, "+" and bin controls drawn per line (one view, not one widget per line).

#include <QAbstractListModel>
#include <QListView>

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

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const PosSaleModel& m_sale;
};

// The lines with their controls. Each line's controls are exposed to the accessibility layer as
// buttons named "Quitar uno", "Agregar uno" and "Eliminar línea".
class TicketListView : public QListView {
    Q_OBJECT
public:
    explicit TicketListView(QWidget* parent = nullptr);

Q_SIGNALS:
    void increaseLine(qint64 variationId); // "+"
    void decreaseLine(qint64 variationId); // "−"
    void removeLine(qint64 variationId);   // the bin
};

} // namespace vdr
