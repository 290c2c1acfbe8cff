/*
 * Keeps a searchable list of recent sales in step with two queries: the recent list and, when the
 * typed text is an id the list lacks, that one sale. Both answers and each change of the search
 * text end in render(), which works out the visible rows from m_loaded, m_searchText and the by-id
 * answer and hands them to the model. The model builds a row's texts when they are first asked
 * for, and the delegate repaints the first of its actions as a coloured pill. Detail, payment and
 * export read the model's rows, so they act on what the search left on show.
 */
#include "features/sales/sales_screen.h"

#include "components/ui/async_list_view.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/page_header.h"
#include "components/ui/theme.h"
#include "core/router.h"
#include "features/sales/add_payment_modal.h"
#include "features/sales/transaction_detail_modal.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/csv_export.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vdr {

namespace json = boost::json;

namespace {

constexpr int kPlaceholderRows = 6;

// The day is read on each run, not when the query is set up, so a screen left open overnight asks
// for the new period: run on 2025-03-11, it starts at 2025-03-04. The sales go back to JSON
// because that is what a query holds; sellsIn() reads them out again.
QCoro::Task<json::value> fetchRecentSales() {
    const std::vector<Sell> sales = co_await listSells(recentSalesQuery(clock::now().date()));
    co_return sellsToJson(sales);
}

QCoro::Task<json::value> fetchSellById(qint64 id) {
    const Sell sale = co_await getSellById(id);
    co_return json::value(sale.raw());
}

// No query, one still loading, a failed one and an answer that is not an object all give no sale,
// so visibleSales() is left with the loaded sales alone.
std::optional<Sell> fetchedSale(const QueryObserver* query) {
    if (!query || !query->isSuccess() || !query->data() || !query->data()->is_object())
        return std::nullopt;
    return Sell(*query->data());
}

// Used by both queries: a failure, such as an id the server does not know, is final at the first
// attempt.
QueryOptions noRetry() {
    QueryOptions options;
    options.retry = 0;
    return options;
}

} // namespace

// --- SalesListModel ------------------------------------------------------------------------------

SalesListModel::SalesListModel(QObject* parent) : QAbstractListModel(parent) {
}

// m_shown must keep one slot per sale, because shown() indexes it without a check. Emptying the
// slots also drops texts built from the old sales or the old symbol.
void SalesListModel::setSales(std::vector<Sell> sales, const QString& currencySymbol) {
    beginResetModel();
    m_sales = std::move(sales);
    m_symbol = currencySymbol;
    m_shown.assign(m_sales.size(), std::nullopt);
    endResetModel();
}

// Qt asks for the children of a row through a valid parent; a flat list has none.
int SalesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_sales.size());
}

QString SalesListModel::totalText(const Sell& sale, const QString& symbol) {
    try {
        // data() reaches this while the view paints, and Qt does not support exceptions thrown
        // through its event handling, so a bad amount becomes a dash here.
        return fmtMoney(sale.money("final_total"), symbol);
    } catch (const AmountOutOfRange&) {
        return QStringLiteral("—");
    }
}

// Fills the row's slot on first use and returns a reference into m_shown, which holds only until
// the next setSales().
const SalesListModel::Shown& SalesListModel::shown(int row) const {
    std::optional<Shown>& slot = m_shown[std::size_t(row)];
    if (!slot) {
        const Sell& s = sale(row);
        const Pill pill = paymentPill(s);
        Shown out{saleTitle(s), saleSubtitle(s), pill.tone, {}};
        // The pill has to stay first: SalesRowDelegate::paint() recolours the front action. The
        // pill and the total have an empty id, so the screen's handler, which compares with kPay,
        // ignores them.
        out.actions.push_back({QString(), QString(), pill.text});
        out.actions.push_back({QString(), QString(), totalText(s, m_symbol)});
        if (canTakePayment(s))
            out.actions.push_back({kPay, QStringLiteral("Pagar"), QStringLiteral("Pagar"), QString(),
                                   ui::RowAction::Tone::Accent});
        slot = std::move(out);
    }
    return *slot;
}

QVariant SalesListModel::data(const QModelIndex& index, int role) const {
    // The upper bound matters because shown() does not check the row itself.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    switch (role) {
    case ui::ActionListRole::Title:
        return shown(index.row()).title;
    case ui::ActionListRole::Subtitle:
        return shown(index.row()).subtitle;
    case ui::ActionListRole::Clickable:
        return true;
    case PillToneRole:
        return int(shown(index.row()).tone);
    case ui::ActionListRole::Actions:
        return QVariant::fromValue(shown(index.row()).actions);
    default:
        return {};
    }
}

// --- SalesRowDelegate ----------------------------------------------------------------------------

SalesRowDelegate::SalesRowDelegate(ui::ActionList* list) : ui::ActionListDelegate(list) {
}

void SalesRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The base class goes first so that the pill lands on top of its plain label.
    ui::ActionListDelegate::paint(painter, option, index);
    const QVector<QRect> rects = actionRects(option.rect, index);
    const auto actions = index.data(ui::ActionListRole::Actions).value<ui::RowActions>();
    if (rects.isEmpty() || actions.isEmpty())
        return;
    // Any tone other than Success, Muted included, is painted in the warning colours.
    const bool paid = Tone(index.data(SalesListModel::PillToneRole).toInt()) == Tone::Success;
    // Drawn over the plain label, centred on it, so its colour says paid or owing.
    const QRect label = rects.front();
    // Two pixels wider than the label on either side, so the plain text is covered. A label at x
    // 100, 60 wide, with its centre at y 40, gives a pill at (98, 28) of 64 by 24.
    const QRect pill(label.left() - 2, label.center().y() - 12, label.width() + 4, 24);
    // The view goes on using this painter for other rows; without save and restore the font, pen
    // and antialiasing would leak into them.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(pill), 11, 11);
    painter->fillPath(path, paid ? ui::palette::successSoft : ui::palette::warningSoft);
    QFont font = ui::uiFont(12, QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(paid ? ui::palette::successText : ui::palette::warningText);
    painter->drawText(pill, Qt::AlignCenter, actions.front().text);
    painter->restore();
}

// --- SalesScreen ---------------------------------------------------------------------------------

SalesScreen::SalesScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("salesScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    buildHeader(column);

    auto* card = new ui::Card(this);
    QVBoxLayout* inner = card->column();
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(12);
    m_search =
        new ui::Input(QStringLiteral("Buscar por ID, factura o cliente…"), QStringLiteral("magnify"), card);
    m_search->setObjectName(QStringLiteral("salesSearch"));
    connect(m_search, &QLineEdit::textChanged, this, &SalesScreen::searchChanged);
    inner->addWidget(m_search);

    m_listView = new ui::AsyncListView(card);
    m_listView->setObjectName(QStringLiteral("salesList"));
    m_listView->setSkeletonRows(kPlaceholderRows);
    m_listView->setEmptyText(QStringLiteral("Sin ventas en el periodo."));
    m_listView->errorCard()->setObjectName(QStringLiteral("salesError"));
    ui::ActionList* rows = m_listView->list();
    rows->setItemDelegate(new SalesRowDelegate(rows));
    rows->setRowsClickable(true);
    rows->setFrameShape(QFrame::NoFrame);
    rows->setMinimumHeight(320);
    rows->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_listView->setModel(&m_rows);
    connect(rows, &ui::ActionList::rowActivated, this, &SalesScreen::openDetail);
    connect(rows, &ui::ActionList::actionTriggered, this, [this](int row, const QString& action) {
        if (action == SalesListModel::kPay)
            pay(row);
    });
    inner->addWidget(m_listView, 1);
    column->addWidget(card, 1);

    m_detail = new TransactionDetailModal(this);
    m_payment = new AddPaymentModal(this);
    connect(m_payment, &AddPaymentModal::paid, this, &SalesScreen::paid);

    m_listQuery = useQuery(this, recentSalesKey(), fetchRecentSales, noRetry());
    // Runs the search again on every answer, since the new list can change whether an id needs
    // fetching: if "812" was being fetched on its own and the list now holds sale 812, the by-id
    // query is dropped.
    m_listView->bind(m_listQuery, [this](const json::value& data) {
        m_loaded = sellsIn(&data);
        searchChanged(m_searchText);
    });
    render();
}

SalesScreen::~SalesScreen() = default;

void SalesScreen::buildHeader(QLayout* column) {
    m_header =
        new ui::PageHeader(QStringLiteral("Ventas"), QStringLiteral("Órdenes de los últimos 7 días."), this);
    m_export = new ui::CsvExportButton(
        QStringLiteral("ventas"), [this] { return csv(); }, this);
    m_header->addWidget(m_export);
    ui::Button* pos = m_header->addAction(QStringLiteral("Nueva venta (POS)"), QStringLiteral("accent"));
    connect(pos, &QPushButton::clicked, this, [] { router().navigate(QStringLiteral("/pos")); });
    column->addWidget(m_header);
}

ui::ActionList* SalesScreen::list() const {
    return m_listView->list();
}

QWidget* SalesScreen::loadingState() const {
    return m_listView->findChild<QWidget*>(QStringLiteral("asyncListLoading"));
}

QWidget* SalesScreen::emptyState() const {
    return m_listView->emptyLabel();
}

ui::ErrorState* SalesScreen::errorState() const {
    return m_listView->errorCard();
}

// Goes through the input, whose textChanged signal calls searchChanged(); setting the text it
// already has does nothing.
void SalesScreen::setSearch(const QString& text) {
    m_search->setText(text);
}

// Until the first list answer no id is fetched, as it cannot be known whether the sale is already
// loaded; the list's callback calls this again then.
void SalesScreen::searchChanged(const QString& text) {
    m_searchText = text;
    const auto id = m_loaded ? idToFetch(*m_loaded, text) : std::nullopt;
    if (!id) {
        delete m_byId.data();
    } else if (!m_byId || m_byId->key() != sellByIdKey(text)) {
        // Reached when the text differs from the one being fetched, as from "81" to "812". The old
        // observer goes first so that its late answer cannot reach render(). With an unchanged key
        // the current observer is kept.
        delete m_byId.data();
        const qint64 wanted = *id;
        m_byId = useQuery(
            this, sellByIdKey(text), [wanted] { return fetchSellById(wanted); }, noRetry());
        // Connected to render() and not to searchChanged(), which could delete the observer in the
        // middle of its own signal.
        connect(m_byId, &QueryObserver::changed, this, &SalesScreen::render);
    }
    render();
}

void SalesScreen::render() {
    std::vector<Sell> shown;
    if (m_loaded)
        shown = visibleSales(*m_loaded, m_searchText, fetchedSale(m_byId));
    // Has to come before the next line, which moves the rows away.
    m_export->setEnabled(!shown.empty());
    m_rows.setSales(std::move(shown), useBusiness().currencySymbol);
}

void SalesScreen::openDetail(int row) {
    if (row < 0 || row >= m_rows.rowCount())
        return;
    const BusinessRef business = useBusiness();
    m_detail->open(saleDetail(m_rows.sale(row), business.businessName, business.currencySymbol));
}

// Checks again that the sale takes a payment, because the method is public and canTakePayment() is
// what guarantees the id dereferenced below.
void SalesScreen::pay(int row) {
    if (row < 0 || row >= m_rows.rowCount() || !canTakePayment(m_rows.sale(row)))
        return;
    m_payment->open(*m_rows.sale(row).id());
}

// Changes no row itself: a loaded sale's new payment state arrives with the list's next answer.
void SalesScreen::paid() {
    m_payment->close();
    queryClient().invalidate(recentSalesKey());
}

QString SalesScreen::exportError() const {
    return m_export->lastFailure();
}

QByteArray SalesScreen::csv() const {
    std::vector<CsvRow> rows;
    rows.reserve(m_rows.sales().size());
    for (const Sell& s : m_rows.sales()) {
        Money total;
        try {
            total = s.money("final_total");
        } catch (const AmountOutOfRange&) {
        }
        // The cells follow the order of the headings below. The total goes in as Money, not as the
        // text with its symbol that the list shows.
        rows.push_back({saleTitle(s), saleCustomer(s), dateWithMinutes(s.transactionDate()),
                        paymentPill(s).text, total});
    }
    return csvDocument({QStringLiteral("Factura"), QStringLiteral("Cliente"), QStringLiteral("Fecha"),
                        QStringLiteral("Estado"), QStringLiteral("Total")},
                       rows);
}

} // namespace vdr
