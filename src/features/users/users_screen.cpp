#include "features/users/users_screen.h"

#include "components/ui/card.h"
#include "components/ui/card_grid.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "features/users/edit_user_dialog.h"
#include "features/users/users_model.h"
#include "hooks/use_query.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kPlaceholderBlocks = 6;

QWidget* placeholders(QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* grid = new ui::CardGrid(240, block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    for (int i = 0; i < kPlaceholderBlocks; ++i)
        grid->addWidget(new ui::Skeleton(block, 96));
    return block;
}

QWidget* emptyCard(QWidget* parent) {
    auto* card = new ui::Card(parent);
    card->setObjectName(QStringLiteral("usersEmpty"));
    auto* column = card->column();
    column->setContentsMargins(0, 28, 0, 28);
    column->addWidget(ui::iconLabel(QStringLiteral("account-group-outline"), ui::palette::faint, 36, card), 0,
                      Qt::AlignHCenter);
    QLabel* text = ui::textLabel(QStringLiteral("Sin usuarios que coincidan."), "muted", card);
    text->setAccessibleName(text->text());
    column->addWidget(text, 0, Qt::AlignHCenter);
    return card;
}

} // namespace

UsersScreen::UsersScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usersScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(ui::textLabel(QStringLiteral("Gestión de usuarios"), "title", this));
    titles->addWidget(ui::textLabel(QStringLiteral("El equipo con acceso a tu negocio."), "subtitle", this));
    column->addLayout(titles);

    m_search = new ui::Input(QStringLiteral("Buscar por nombre, usuario o correo…"),
                             QStringLiteral("magnify"), this);
    m_search->setObjectName(QStringLiteral("usersSearch"));
    column->addWidget(m_search);

    m_error = new ui::ErrorState(
        QString(), [this] { m_query->refetch(); }, this);
    m_error->setObjectName(QStringLiteral("usersError"));
    m_error->hide();
    column->addWidget(m_error);

    m_skeletons = placeholders(this);
    column->addWidget(m_skeletons);
    m_empty = emptyCard(this);
    column->addWidget(m_empty);
    m_grid = new UserGridView(this);
    m_grid->setModel(&m_cards);
    column->addWidget(m_grid);
    column->addStretch(1);

    m_edit = new EditUserDialog(this);
    connect(m_grid, &ui::ActionList::rowActivated, this, [this](int row) {
        if (const ErpUser* u = m_cards.at(row))
            m_edit->open(*u);
    });
    connect(m_grid, &UserGridView::columnsChanged, this, &UsersScreen::fitGrid);
    connect(m_search, &QLineEdit::textChanged, this, &UsersScreen::refresh);

    QueryOptions options;
    options.retry = 0;
    m_query = useQuery(this, QueryKey{kUsersAllKey}, fetchUsers, options);
    connect(m_query, &QueryObserver::changed, this, &UsersScreen::refresh);
    refresh();
}

void UsersScreen::refresh() {
    const json::value* data = m_query->data();
    const bool failed = m_query->isError() && !data;
    const bool loading = !data && !failed;
    m_error->setVisible(failed);
    if (failed)
        m_error->setError(m_query->error());
    std::vector<ErpUser> users;
    if (data && data->is_array())
        for (const json::value& v : data->get_array())
            users.emplace_back(v);
    m_cards.setUsers(std::move(users), m_search->text());
    m_skeletons->setVisible(loading);
    m_empty->setVisible(data && m_cards.rowCount() == 0);
    m_grid->setVisible(data && m_cards.rowCount() > 0);
    fitGrid();
}

void UsersScreen::fitGrid() {
    m_grid->updateColumns();
    m_grid->setFixedHeight(m_grid->contentHeight() + 2);
}

} // namespace vdr
