/*
 * Loads the users through a query and shows them as searchable cards, with a CSV export and an
 * edit dialog. The query's answer is unpacked into m_loaded, and showUsers filters a copy of it
 * into the card model after each answer and each change of the search text. fitGrid then sizes the
 * grid to its rows. Pressing a card opens the dialog with that user.
 */
#include "features/users/users_screen.h"

#include "components/ui/async_list_view.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/page_header.h"
#include "features/users/edit_user_dialog.h"
#include "features/users/users_model.h"
#include "hooks/use_query.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kPlaceholderRows = 4;

} // namespace

UsersScreen::UsersScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usersScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    m_header = new ui::PageHeader(QStringLiteral("Gestión de usuarios"),
                                  QStringLiteral("El equipo con acceso a tu negocio."), this);
    m_export = new ui::CsvExportButton(
        QStringLiteral("usuarios"), [this] { return usersCsv(m_cards.users()); }, this);
    m_header->addWidget(m_export);
    column->addWidget(m_header);

    m_search = new ui::Input(QStringLiteral("Buscar por nombre, usuario o correo…"),
                             QStringLiteral("magnify"), this);
    m_search->setObjectName(QStringLiteral("usersSearch"));
    column->addWidget(m_search);

    m_list = new ui::AsyncListView(this);
    m_list->setObjectName(QStringLiteral("usersList"));
    m_list->setSkeletonRows(kPlaceholderRows);
    m_list->setEmptyText(QStringLiteral("Sin usuarios que coincidan."));
    m_list->emptyLabel()->setObjectName(QStringLiteral("usersEmpty"));
    m_list->errorCard()->setObjectName(QStringLiteral("usersError"));
    m_grid = new UserGridView();
    m_list->setView(m_grid);
    m_list->setModel(&m_cards);
    column->addWidget(m_list);
    column->addStretch(1);

    m_edit = new EditUserDialog(this);
    connect(m_grid, &ui::ActionList::rowActivated, this, [this](int row) {
        // The pointer leads into the card model and lasts only until the next setUsers; the
        // dialog's open keeps its own copy.
        if (const ErpUser* u = m_cards.at(row))
            m_edit->open(*u);
    });
    connect(m_grid, &UserGridView::columnsChanged, this, &UsersScreen::fitGrid);
    connect(m_search, &QLineEdit::textChanged, this, &UsersScreen::showUsers);

    QueryOptions options;
    options.retry = 0;
    m_query = useQuery(this, QueryKey{kUsersAllKey}, fetchUsers, options);
    m_list->bind(m_query, [this](const json::value& data) {
        // Emptied first, so an answer that is not an array shows no users rather than the old
        // ones.
        m_loaded.clear();
        if (data.is_array())
            for (const json::value& v : data.get_array())
                m_loaded.emplace_back(v);
        showUsers();
    });
}

void UsersScreen::showUsers() {
    // Passed as a copy: m_loaded must stay whole for the next, perhaps wider, search.
    m_cards.setUsers(m_loaded, m_search->text());
    fitGrid();
}

void UsersScreen::fitGrid() {
    // Columns come before height, as contentHeight divides by them. With 7 users in 3 columns the
    // height is 336 + 2 = 338 px.
    m_grid->updateColumns();
    m_grid->setFixedHeight(m_grid->contentHeight() + 2);
}

} // namespace vdr
