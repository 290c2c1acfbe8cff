/*
 * Shows one expense read only in a modal. show() stores the expense and the currency symbol, and
 * the modal's body callback, buildBody(), reads both from the members, so they have to be set
 * before the modal opens. The modal's own close request ends in the same close() that callers use,
 * which also drops the stored expense.
 */
#include "features/expenses/expense_detail_dialog.h"

#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "features/expenses/expense_model.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

ExpenseDetailDialog::ExpenseDetailDialog(QWidget* owner) : QObject(owner), m_modal(new ui::Modal(owner)) {
    m_modal->setBody([this] { return buildBody(); });
    connect(m_modal, &ui::Modal::closeRequested, this, &ExpenseDetailDialog::close);
}

void ExpenseDetailDialog::show(const Expense& expense, const QString& currencySymbol) {
    m_expense = expense;
    m_symbol = currencySymbol;
    // Closing first makes a show() on a dialog that is already open go through a full close and
    // open, with the new expense already stored.
    m_modal->setOpen(false);
    m_modal->setTitle(expenseDetailTitle(expense));
    m_modal->setOpen(true);
}

void ExpenseDetailDialog::close() {
    m_modal->setOpen(false);
    m_expense.reset();
}

bool ExpenseDetailDialog::isOpen() const {
    return m_modal->isOpen();
}

QWidget* ExpenseDetailDialog::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("expenseDetail"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // No expense is stored before the first show() or after close(). A body built then stays
    // empty, since dereferencing the empty optional below would be undefined.
    if (!m_expense)
        return body;
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(10);
    int r = 0;
    for (const DetailRow& row : expenseDetailRows(*m_expense)) {
        grid->addWidget(ui::textLabel(row.label, "muted", body), r, 0, Qt::AlignLeft | Qt::AlignTop);
        QLabel* value = ui::textLabel(row.value, "body", body);
        value->setWordWrap(true);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        value->setAccessibleName(row.value);
        grid->addWidget(value, r, 1);
        ++r;
    }
    // The value column takes all the spare width, so long values have room before they wrap.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    auto* line = new QFrame(body);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::border)));
    column->addWidget(line);

    auto* total = new QHBoxLayout();
    total->addWidget(ui::textLabel(QStringLiteral("Monto"), "muted", body), 0, Qt::AlignVCenter);
    auto* amount = new QLabel(fmtMoney(expenseAmount(*m_expense), m_symbol), body);
    amount->setObjectName(QStringLiteral("expenseDetailAmount"));
    amount->setAccessibleName(amount->text());
    amount->setFont(ui::uiFont(28, QFont::Bold));
    amount->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::danger)));
    total->addStretch(1);
    total->addWidget(amount);
    column->addLayout(total);
    return body;
}

} // namespace vdr
