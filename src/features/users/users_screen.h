/*
 * Declares the screen that keeps the loaded users, the cards filtered from them and the widgets
 * around both. Its accessors hand out pointers to parts that stay with the screen.
 */
#pragma once

#include "features/users/user_cards.h"

#include <QWidget>
#include <vector>

namespace vdr {

class QueryObserver;
class EditUserDialog;
namespace ui {
class AsyncListView;
class CsvExportButton;
class Input;
class PageHeader;
} // namespace ui

// "Gestión de usuarios": the business's users as cards, searchable, each opening "Editar usuario".
class UsersScreen : public QWidget {
    Q_OBJECT
public:
    explicit UsersScreen(QWidget* parent = nullptr);

    UserCardsModel* cards() { return &m_cards; }
    ui::AsyncListView* list() const { return m_list; }
    EditUserDialog* editDialog() const { return m_edit; }
    ui::CsvExportButton* exportButton() const { return m_export; }

private:
    void showUsers();
    void fitGrid();

    QueryObserver* m_query = nullptr;
    // The users of the last answer, unfiltered. m_cards holds only those that pass the search, so
    // each new search starts from here.
    std::vector<ErpUser> m_loaded;
    UserCardsModel m_cards;
    ui::PageHeader* m_header = nullptr;
    ui::CsvExportButton* m_export = nullptr;
    ui::Input* m_search = nullptr;
    ui::AsyncListView* m_list = nullptr;
    UserGridView* m_grid = nullptr;
    EditUserDialog* m_edit = nullptr;
};

} // namespace vdr
