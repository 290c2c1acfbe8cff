#pragma once

#include "features/users/user_cards.h"

#include <QWidget>
#include <vector>

namespace vdr {

class QueryObserver;
class EditUserDialog;
namespace ui {
class ErrorState;
class Input;
} // namespace ui

// "Gestión de usuarios": the business's users as cards, searchable, each opening "Editar usuario".
class UsersScreen : public QWidget {
    Q_OBJECT
public:
    explicit UsersScreen(QWidget* parent = nullptr);

    UserCardsModel* cards() { return &m_cards; }
    EditUserDialog* editDialog() const { return m_edit; }

private:
    void refresh();
    void fitGrid();

    QueryObserver* m_query = nullptr;
    UserCardsModel m_cards;
    ui::Input* m_search = nullptr;
    ui::ErrorState* m_error = nullptr;
    QWidget* m_skeletons = nullptr;
    QWidget* m_empty = nullptr;
    UserGridView* m_grid = nullptr;
    EditUserDialog* m_edit = nullptr;
};

} // namespace vdr
