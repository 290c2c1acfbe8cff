/*
 * Switches a stacked widget between a list page and a form page, for either kind of stock record.
 * The query fills the model, the model feeds the list, and the list's state decides whether the
 * list or the empty sign is visible. Opening the form turns the query off and showList turns it on
 * again, so the two calls must stay paired. The list page is added first and keeps index 0, which
 * showList relies on.
 */
#include "features/stock/stock_screens.h"

#include "components/ui/action_list.h"
#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/page_header.h"
#include "components/ui/theme.h"
#include "features/sales/transaction_detail_modal.h"
#include "features/stock/stock_form.h"
#include "hooks/use_query.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kStockPlaceholderRows = 4;

QWidget* emptySign(const stock::Texts& texts, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("stockEmpty"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(8);
    column->addWidget(ui::iconLabel(texts.emptyIcon, ui::palette::faint, 40, block), 0, Qt::AlignHCenter);
    QLabel* text = ui::textLabel(texts.emptyText, "muted", block);
    text->setAccessibleName(text->text());
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return block;
}

} // namespace

StockMovesScreen::StockMovesScreen(stock::Kind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_model(kind, this), m_pages(new QStackedWidget(this)),
      m_query(new QueryObserver(this)), m_detail(new TransactionDetailModal(this)) {
    setObjectName(kind == stock::Kind::Adjustment ? QStringLiteral("stockAdjustmentScreen")
                                                  : QStringLiteral("stockTransferScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(m_pages);
    // buildListPage creates m_list, so it has to run before the bind and connect below use it.
    m_pages->addWidget(buildListPage());

    QueryOptions options;
    options.retry = 0;
    m_query->setQuery(stock::listKey(kind), stock::listFetcher(kind), options);
    // The currency symbol is read each time records arrive, not once at construction.
    m_list->bind(m_query,
                 [this](const json::value& data) { m_model.setRecords(data, useBusiness().currencySymbol); });
    connect(m_list, &ui::AsyncListView::stateChanged, this, &StockMovesScreen::followListState);
    // The signal reports only later changes. This call sets the first visibility; without it the
    // list and the empty sign would both take room on the page.
    followListState();
}

StockMovesScreen::~StockMovesScreen() = default;

QWidget* StockMovesScreen::buildListPage() {
    const stock::Texts& texts = stock::textsOf(m_kind);
    auto* page = new QWidget(m_pages);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_header = new ui::PageHeader(texts.title, texts.subtitle, page);
    m_export = new ui::CsvExportButton(
        m_kind == stock::Kind::Adjustment ? QStringLiteral("ajustes-stock")
                                          : QStringLiteral("transferencias"),
        [this] { return m_model.csv(); }, page);
    m_header->addWidget(m_export);
    m_new = m_header->addAction(texts.newButton, QStringLiteral("accent"), QStringLiteral("plus"));
    connect(m_new, &QPushButton::clicked, this, &StockMovesScreen::openForm);
    column->addWidget(m_header);

    m_list = new ui::AsyncListView(page);
    m_list->setSkeletonRows(kStockPlaceholderRows);
    m_list->setEmptyText(texts.emptyText);
    m_list->setModel(&m_model);
    if (ui::ActionList* rows = m_list->list()) {
        rows->setAccessibleName(texts.title);
        rows->setRowsClickable(true);
        connect(rows, &ui::ActionList::rowActivated, this, &StockMovesScreen::openDetail);
    }
    column->addWidget(m_list, 1);
    m_emptyBlock = emptySign(texts, page);
    // List and sign have the same stretch, but followListState shows just one of them, and that
    // one gets the free height.
    column->addWidget(m_emptyBlock, 1);
    return page;
}

void StockMovesScreen::followListState() {
    // The empty list has its own sign above its text.
    const bool empty = m_list->state() == ui::AsyncListView::State::Empty;
    m_emptyBlock->setVisible(empty);
    m_list->setVisible(!empty);
}

void StockMovesScreen::openDetail(int row) {
    if (row >= 0 && row < m_model.rowCount())
        m_detail->open(m_model.detailAt(row));
}

void StockMovesScreen::openForm() {
    if (m_form)
        return;
    m_query->setEnabled(false); // the list loads only while it is shown
    // The cast gives both branches of the conditional one type, since pointers to the two form
    // classes do not convert to each other.
    m_form = m_kind == stock::Kind::Adjustment ? static_cast<StockMoveForm*>(new AdjustForm(m_pages))
                                               : new TransferForm(m_pages);
    connect(m_form, &StockMoveForm::done, this, &StockMovesScreen::showList);
    m_pages->addWidget(m_form);
    m_pages->setCurrentWidget(m_form);
}

void StockMovesScreen::showList() {
    if (m_form) {
        m_pages->removeWidget(m_form);
        // showList also runs from the form's own done signal, so deleting the form at once would
        // destroy the sender in the middle of its emit.
        m_form->deleteLater(); // its lines go with it
        // Cleared by hand because the QPointer empties only on deletion, and openForm does nothing
        // while it is set.
        m_form = nullptr;
    }
    m_pages->setCurrentIndex(0);
    m_query->setEnabled(true);
}

} // namespace vdr
