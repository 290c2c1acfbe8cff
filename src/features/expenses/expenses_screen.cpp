/*
 * Builds the expenses screen: a header with the export and new-expense buttons, the list, and the
 * two dialogs. The query's JSON is turned into Expense objects and put into m_rows, which feeds
 * the list, the CSV export and the detail dialog alike. Each reset of that model runs
 * rowsChanged(), which fits the list's height and the export button to the new content. The row
 * delegate paints from the model's roles and does not touch the expenses themselves.
 */
#include "features/expenses/expenses_screen.h"

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/page_header.h"
#include "components/ui/theme.h"
#include "features/expenses/expense_detail_dialog.h"
#include "features/expenses/expense_model.h"
#include "features/expenses/new_expense_dialog.h"
#include "hooks/use_query.h"
#include "lib/auth.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vdr {

namespace {

// Shared by the delegate's sizeHint() and rowsChanged(). If the two used different heights, the
// last rows would be cut off or a gap would appear below them.
constexpr int kRowHeight = 64;

// Title and date at the left, the amount in red at the right.
class ExpenseRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {240, kRowHeight};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        const QRect r = option.rect.adjusted(16, 0, -16, 0);
        // The hover fill comes first, because painted later it would cover the line and the texts.
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, ui::palette::surfaceRaised);
        p->setPen(ui::palette::border);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QString amount = index.data(ui::ActionListRole::Trailing).toString();
        p->setFont(ui::uiFont(15, QFont::DemiBold));
        // The amount is measured before the texts are laid out, and with its own font already set,
        // because fontMetrics() follows the painter's current font.
        const int amountWidth = p->fontMetrics().horizontalAdvance(amount) + 8;
        p->setPen(ui::palette::danger);
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, amount);
        // The title and subtitle get what the amount leaves. In a row 400 wide, r is 368; an
        // amount 70 wide reserves 78, and a further gap of 12 leaves 278 for the text.
        const QRect text = r.adjusted(0, 10, -amountWidth - 12, -10);
        p->setPen(ui::palette::ink);
        p->setFont(ui::uiFont(14, QFont::DemiBold));
        const QString title = index.data(ui::ActionListRole::Title).toString();
        // The text area is 44 high in a 64-pixel row. The title sits at the bottom of its upper
        // 22, and the subtitle starts 24 down, so the two lines meet around the middle. Each is
        // elided with the font just set for it.
        p->drawText(text.adjusted(0, 0, 0, -text.height() / 2), Qt::AlignLeft | Qt::AlignBottom,
                    p->fontMetrics().elidedText(title, Qt::ElideRight, text.width()));
        p->setPen(ui::palette::muted);
        p->setFont(ui::uiFont(12));
        const QString sub = index.data(ui::ActionListRole::Subtitle).toString();
        p->drawText(text.adjusted(0, text.height() / 2 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                    p->fontMetrics().elidedText(sub, Qt::ElideRight, text.width()));
        p->restore();
    }
};

} // namespace

ExpensesScreen::ExpensesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("expensesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    m_header = new ui::PageHeader(QStringLiteral("Gastos"),
                                  QStringLiteral("Egresos y costos de tu operación."), this);
    // The callback reads m_rows when it runs, so an export holds the expenses loaded at that
    // moment, not those present when the button was built.
    m_export = new ui::CsvExportButton(
        QStringLiteral("gastos"), [this] { return expensesCsv(m_rows.expenses()); }, this);
    m_export->setObjectName(QStringLiteral("expensesExport"));
    m_header->addWidget(m_export);
    ui::Button* newButton =
        m_header->addAction(QStringLiteral("Nuevo gasto"), QStringLiteral("accent"), QStringLiteral("plus"));
    newButton->setObjectName(QStringLiteral("expensesNew"));
    column->addWidget(m_header);

    m_exportNote = ui::textLabel(QString(), "muted", this);
    m_exportNote->setObjectName(QStringLiteral("expensesExportNote"));
    m_exportNote->hide();
    column->addWidget(m_exportNote);

    auto* card = new ui::Card(this);
    card->setObjectName(QStringLiteral("expensesCard"));
    m_list = new ui::AsyncListView(card);
    m_list->setObjectName(QStringLiteral("expensesListView"));
    m_list->setEmptyText(QStringLiteral("Sin gastos registrados."));
    m_list->emptyLabel()->setObjectName(QStringLiteral("expensesEmpty"));
    m_list->errorCard()->setObjectName(QStringLiteral("expensesError"));
    ui::ActionList* rows = m_list->list();
    rows->setObjectName(QStringLiteral("expensesList"));
    rows->setAccessibleName(QStringLiteral("Gastos"));
    rows->setItemDelegate(new ExpenseRowDelegate(rows));
    rows->setRowsClickable(true);
    rows->setFrameShape(QFrame::NoFrame);
    rows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // rowsChanged() makes the list as tall as its rows, so there is nothing to scroll inside it.
    rows->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_list->setModel(&m_rows);
    card->column()->addWidget(m_list);
    column->addWidget(card);
    column->addStretch(1);

    m_newExpense = new NewExpenseDialog(this);
    m_detail = new ExpenseDetailDialog(this);
    connect(newButton, &QPushButton::clicked, m_newExpense, &NewExpenseDialog::open);
    connect(m_export, &ui::CsvExportButton::exported, this, &ExpensesScreen::exported);
    // at() gives null for a row that no longer exists, and such an activation is ignored. The
    // currency symbol is looked up at the click, and show() keeps its own copy of the expense, so
    // a later reload cannot change an open detail.
    connect(rows, &ui::ActionList::rowActivated, this, [this](int row) {
        if (const Expense* e = m_rows.at(row))
            m_detail->show(*e, useBusiness().currencySymbol);
    });
    // Connected before the query is bound below, so that the first data to arrive already adjusts
    // the height and the export button.
    connect(&m_rows, &QAbstractItemModel::modelReset, this, &ExpensesScreen::rowsChanged);

    QueryOptions options;
    options.retry = 0;
    m_query = useQuery(this, QueryKey{kExpensesKey}, fetchExpenses, options);
    // The list is always replaced as a whole. Data that is not an array gives an empty list, which
    // also disables the export.
    m_list->bind(m_query, [this](const json::value& data) {
        std::vector<Expense> expenses;
        if (data.is_array())
            for (const json::value& v : data.get_array())
                expenses.emplace_back(v);
        m_rows.setExpenses(std::move(expenses), useBusiness().currencySymbol);
    });
    // Sets the starting state for a model that may not have been reset yet: height zero and export
    // disabled. If data is already there, it merely repeats the same result.
    rowsChanged();
}

// Three rows give a height of 192 and none gives 0. With no rows there is nothing to export, so
// the button is disabled.
void ExpensesScreen::rowsChanged() {
    // The screen scrolls as a whole: the list is as tall as its rows.
    m_list->list()->setFixedHeight(m_rows.rowCount() * kRowHeight);
    m_export->setEnabled(m_rows.rowCount() > 0);
}

// The note starts hidden and is shown from the first export on; a later export replaces its path.
// The accessible name is set again each time so that it matches the visible text.
void ExpensesScreen::exported(const QString& path) {
    m_exportNote->setText(QStringLiteral("Exportado: %1").arg(path));
    m_exportNote->setAccessibleName(m_exportNote->text());
    m_exportNote->show();
}

} // namespace vdr
