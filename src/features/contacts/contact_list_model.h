#pragma once

#include "lib/erp/contacts.h"

#include <QAbstractTableModel>
#include <vector>

namespace vdr {

// The contact cards of a tab, in the server's order. The list shows the first column (name, then
// code, phone and e-mail under it); the four columns are what "Exportar CSV" writes.
class ContactListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Code, Phone, Email, ColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    void setContacts(std::vector<Contact> contacts);
    const Contact& contactAt(int row) const { return m_contacts.at(size_t(row)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Contact> m_contacts;
};

} // namespace vdr
