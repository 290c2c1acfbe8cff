#include "features/expenses/expenses_screen.h"

#include "components/ui/action_list.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/error_state.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "features/expenses/expense_detail_dialog.h"
#include "features/expenses/expense_model.h"
#include "features/expenses/new_expense_dialog.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/dates.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSaveFile>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kRowHeight = 64;
constexpr int kPlaceholderRows = 5;

QString askWithSaveDialog(QWidget* parent, const QString& name) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar CSV"), name,
                                        QStringLiteral("CSV (*.csv)"));
}

ExpensesScreen::SaveFileChooser& saveFileChooser() {
    static ExpensesScreen::SaveFileChooser chooser = askWithSaveDialog;
    return chooser;
}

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
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, ui::palette::surfaceRaised);
        p->setPen(ui::palette::border);
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        const QString amount = index.data(ui::ActionListRole::Trailing).toString();
        p->setFont(ui::uiFont(15, QFont::DemiBold));
        const int amountWidth = p->fontMetrics().horizontalAdvance(amount) + 8;
        p->setPen(ui::palette::danger);
        p->drawText(r, Qt::AlignRight | Qt::AlignVCenter, amount);
        const QRect text = r.adjusted(0, 10, -amountWidth - 12, -10);
        p->setPen(ui::palette::ink);
        p->setFont(ui::uiFont(14, QFont::DemiBold));
        const QString title = index.data(ui::ActionListRole::Title).toString();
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

QWidget* emptyBlock(QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("expensesEmpty"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 32, 0, 32);
    column->setSpacing(8);
    column->addWidget(ui::iconLabel(QStringLiteral("wallet-outline"), ui::palette::faint, 36, block), 0,
                      Qt::AlignHCenter);
    QLabel* text = ui::textLabel(QStringLiteral("Sin gastos registrados."), "muted", block);
    text->setAccessibleName(text->text());
    column->addWidget(text, 0, Qt::AlignHCenter);
    return block;
}

} // namespace

void ExpensesScreen::setSaveFileChooser(SaveFileChooser chooser) {
    saveFileChooser() = chooser ? std::move(chooser) : SaveFileChooser(askWithSaveDialog);
}

ExpensesScreen::ExpensesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("expensesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    titles->addWidget(ui::textLabel(QStringLiteral("Gastos"), "title", this));
    titles->addWidget(ui::textLabel(QStringLiteral("Egresos y costos de tu operación."), "subtitle", this));
    header->addLayout(titles, 1);
    m_exportButton =
        new ui::Button(QStringLiteral("Exportar CSV"), QStringLiteral("outline"), QStringLiteral("md"), this);
    m_exportButton->setObjectName(QStringLiteral("expensesExport"));
    m_exportButton->setIconName(QStringLiteral("file-delimited-outline"));
    header->addWidget(m_exportButton, 0, Qt::AlignVCenter);
    m_newButton =
        new ui::Button(QStringLiteral("Nuevo gasto"), QStringLiteral("accent"), QStringLiteral("md"), this);
    m_newButton->setObjectName(QStringLiteral("expensesNew"));
    m_newButton->setIconName(QStringLiteral("plus"));
    header->addWidget(m_newButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_exportNote = ui::textLabel(QString(), "muted", this);
    m_exportNote->setObjectName(QStringLiteral("expensesExportNote"));
    m_exportNote->hide();
    column->addWidget(m_exportNote);

    m_error = new ui::ErrorState(
        QString(), [this] { m_query->refetch(); }, this);
    m_error->setObjectName(QStringLiteral("expensesError"));
    m_error->hide();
    column->addWidget(m_error);

    auto* card = new ui::Card(this);
    card->setObjectName(QStringLiteral("expensesCard"));
    m_skeletons = new QWidget(card);
    auto* blocks = new QVBoxLayout(m_skeletons);
    blocks->setContentsMargins(16, 16, 16, 16);
    blocks->setSpacing(10);
    for (int i = 0; i < kPlaceholderRows; ++i)
        blocks->addWidget(new ui::Skeleton(m_skeletons, 48));
    card->column()->addWidget(m_skeletons);
    m_empty = emptyBlock(card);
    card->column()->addWidget(m_empty);
    m_list = new ui::ActionList(card);
    m_list->setObjectName(QStringLiteral("expensesList"));
    m_list->setAccessibleName(QStringLiteral("Gastos"));
    m_list->setItemDelegate(new ExpenseRowDelegate(m_list));
    m_list->setRowsClickable(true);
    m_list->setModel(&m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    card->column()->addWidget(m_list);
    column->addWidget(card);
    column->addStretch(1);

    m_newExpense = new NewExpenseDialog(this);
    m_detail = new ExpenseDetailDialog(this);
    connect(m_newButton, &QPushButton::clicked, m_newExpense, &NewExpenseDialog::open);
    connect(m_exportButton, &QPushButton::clicked, this, &ExpensesScreen::exportCsv);
    connect(m_list, &ui::ActionList::rowActivated, this, [this](int row) {
        if (const Expense* e = m_rows.at(row))
            m_detail->show(*e, useBusiness().currencySymbol);
    });

    QueryOptions options;
    options.retry = 0;
    m_query = useQuery(this, QueryKey{kExpensesKey}, fetchExpenses, options);
    connect(m_query, &QueryObserver::changed, this, &ExpensesScreen::refresh);
    refresh();
}

void ExpensesScreen::refresh() {
    const json::value* data = m_query->data();
    const bool failed = m_query->isError() && !data;
    const bool loading = !data && !failed;
    m_error->setVisible(failed);
    if (failed)
        m_error->setError(m_query->error());
    std::vector<Expense> expenses;
    if (data && data->is_array())
        for (const json::value& v : data->get_array())
            expenses.emplace_back(v);
    m_rows.setExpenses(std::move(expenses), useBusiness().currencySymbol);
    const bool empty = data && m_rows.rowCount() == 0;
    m_skeletons->setVisible(loading);
    m_empty->setVisible(empty);
    m_list->setVisible(data && !empty);
    m_list->setFixedHeight(m_rows.rowCount() * kRowHeight);
    m_list->parentWidget()->setVisible(!failed);
    m_exportButton->setEnabled(m_rows.rowCount() > 0);
}

void ExpensesScreen::exportCsv() {
    if (m_rows.rowCount() == 0)
        return;
    const QString suggested = QStringLiteral("gastos-%1.csv").arg(today());
    const QString path = saveFileChooser()(this, suggested);
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    const QByteArray bytes = expensesCsv(m_rows.expenses());
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    m_exportNote->setText(ok ? QStringLiteral("Exportado: %1").arg(path)
                             : QStringLiteral("No se pudo guardar el archivo CSV."));
    m_exportNote->setAccessibleName(m_exportNote->text());
    m_exportNote->show();
}

} // namespace vdr
