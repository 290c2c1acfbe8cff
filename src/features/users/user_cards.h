#pragma once

#include "components/ui/action_list.h"
#include "lib/erp/business.h"

#include <QAbstractListModel>
#include <vector>

namespace vdr {

// The users that pass the search, as cards, in the order received.
class UserCardsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { BadgeRole = Qt::UserRole + 300, ActiveRole, UsernameRole, EmailRole, RoleNameRole };

    using QAbstractListModel::QAbstractListModel;

    void setUsers(std::vector<ErpUser> users, const QString& search);
    const ErpUser* at(int row) const;
    const std::vector<ErpUser>& users() const { return m_users; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<ErpUser> m_users;
};

// The cards in one, two or three columns by the window's width; pressing one activates its row.
class UserGridView : public ui::ActionList {
    Q_OBJECT
public:
    explicit UserGridView(QWidget* parent = nullptr);
    static constexpr int kCardHeight = 112;

    void updateColumns();
    int columns() const { return m_columns; }
    // The height the cards need at the current columns (the screen scrolls, not the grid).
    int contentHeight() const;

Q_SIGNALS:
    void columnsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int m_columns = 1;
};

} // namespace vdr
