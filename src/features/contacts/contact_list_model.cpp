/*
 * Turns stored contacts into table cells by passing the requested row through contactCard, so the
 * list and the four table columns share the same fallbacks for missing fields. Cards are built on
 * each data() call and not cached, so replacing the contacts needs only the model reset in
 * setContacts.
 */
#include "features/contacts/contact_list_model.h"

#include "components/ui/action_list.h"
#include "features/contacts/contacts_model.h"

namespace vdr {

void ContactListModel::setContacts(std::vector<Contact> contacts) {
    beginResetModel();
    m_contacts = std::move(contacts);
    endResetModel();
}

// The table is flat: a valid parent is a cell, and cells have no children.
int ContactListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_contacts.size());
}

int ContactListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ContactListModel::data(const QModelIndex& index, int role) const {
    // The vector access below is unchecked, so a row past the end has to stop here.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ContactCard card = contactCard(m_contacts[size_t(index.row())]);
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case Name:
            return card.title;
        case Code:
            return card.code;
        case Phone:
            return card.phone;
        default:
            return card.email;
        }
    }
    if (index.column() != Name)
        return {};
    // Empty parts are skipped so no separator dangles: code "C12" with phone "5555" and no e-mail
    // gives "C12  ·  ☎ 5555".
    if (role == ui::ActionListRole::Subtitle) {
        QStringList parts;
        if (!card.code.isEmpty())
            parts << card.code;
        if (!card.phone.isEmpty())
            parts << QStringLiteral("☎ ") + card.phone;
        if (!card.email.isEmpty())
            parts << QStringLiteral("✉ ") + card.email;
        return parts.join(QStringLiteral("  ·  "));
    }
    // Same order as the subtitle, but without the symbols, which are decoration for the eye.
    if (role == Qt::AccessibleTextRole) {
        QStringList parts{card.title};
        for (const QString& p : {card.code, card.phone, card.email})
            if (!p.isEmpty())
                parts << p;
        return parts.join(QStringLiteral(", "));
    }
    if (role == ui::ActionListRole::Clickable)
        return true;
    return {};
}

QVariant ContactListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Indexed by Column, so the order here must follow that enum.
    static const char* const heads[] = {"Nombre", "Código", "Teléfono", "Correo"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(heads[section]) : QVariant();
}

} // namespace vdr
