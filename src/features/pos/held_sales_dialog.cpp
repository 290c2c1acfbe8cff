/*
 * Lists one location's held sales in a modal and emits the one the cashier picks. Opening creates
 * a query observer whose changes run refresh(), which turns the cached JSON into rows, shows
 * either the skeletons, the empty text or the list, and refits the modal. Closing deletes the
 * observer but leaves the cached answer to its own lifetime, which the header button's badge
 * relies on. The modal gets the body through a callback, so the widget pointers can be null and
 * refresh() has to cope with that.
 */
#include "features/pos/held_sales_dialog.h"

#include "components/ui/modal.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/money.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr qint64 kKeepMs = 24LL * 3600 * 1000; // the badge's count outlives a working day
constexpr int kHeldVisibleRows = 6;
// Ties the two ends of the action together: data() puts this id on each row and the handler in
// buildBody() compares against it.
const QString kCharge = QStringLiteral("cobrar");

QWidget* emptyBlock(QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName(QStringLiteral("heldSalesEmpty"));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(10);
    column->addWidget(ui::iconLabel(QStringLiteral("inbox"), ui::palette::faint, 40, block), 0,
                      Qt::AlignHCenter);
    auto* text = ui::textLabel(QStringLiteral("No hay ventas suspendidas en esta sucursal."), "muted", block);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    column->addWidget(text);
    return block;
}

} // namespace

// --- HeldSalesListModel ----------------------------------------------------------------------------

HeldSalesListModel::HeldSalesListModel(QObject* parent) : QAbstractListModel(parent) {
}

// The symbol changes inside the reset too, because every row's total is formatted with it.
void HeldSalesListModel::setSales(std::vector<Sell> sales, const QString& currencySymbol) {
    beginResetModel();
    m_sales = std::move(sales);
    m_symbol = currencySymbol;
    endResetModel();
}

// A valid parent asks for the children of a row, and a flat list has none.
int HeldSalesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_sales.size());
}

// A blank name becomes "Cliente", and a sale without an id ends in a bare "#". " Ana " with id 12
// gives "Ana · #12".
QString HeldSalesListModel::titleOf(const Sell& sale) {
    const QString name = sale.contact().name().trimmed();
    const std::optional<qint64> id = sale.id();
    return (name.isEmpty() ? QStringLiteral("Cliente") : name) + QStringLiteral(" · #") +
           (id ? QString::number(*id) : QString());
}

QString HeldSalesListModel::subtitleOf(const Sell& sale) {
    // Sixteen characters are the date (10), the separator (1) and hours and minutes (5), so
    // seconds and zone are cut off.
    const QString when = sale.transactionDate().left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
    // Counts sale lines, not units: one line of three pieces adds 1.
    return when + QStringLiteral(" · ") + QString::number(sale.sellLines().size()) +
           QStringLiteral(" productos");
}

QString HeldSalesListModel::totalOf(const Sell& sale, const QString& symbol) {
    // data() calls this while a view is painting, and Qt does not support exceptions passing
    // through its event handling, so this one has to end here.
    try {
        return fmtMoney(sale.money("final_total"), symbol);
    } catch (const AmountOutOfRange&) {
        // A total no till can hold is a foreign answer: the row stays, without a made-up amount.
        return QStringLiteral("—");
    }
}

QVariant HeldSalesListModel::data(const QModelIndex& index, int role) const {
    // The range is checked first because the vector's operator[] below does not check it.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Sell& s = m_sales[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return titleOf(s);
    case ui::ActionListRole::Subtitle:
        return subtitleOf(s);
    case ui::ActionListRole::Trailing:
        return totalOf(s, m_symbol);
    case ui::ActionListRole::Actions: {
        ui::RowAction charge;
        charge.id = kCharge;
        charge.name = QStringLiteral("Cobrar");
        charge.text = QStringLiteral("Cobrar");
        charge.tone = ui::RowAction::Tone::Accent;
        return QVariant::fromValue(ui::RowActions{charge});
    }
    default:
        return {};
    }
}

// The button and the dialog both build their key here; a key built differently would read another
// cache entry and the badge would miss the dialog's loads.
QueryKey heldSalesKey(qint64 locationId) {
    return QueryKey{"held-sales", locationId};
}

// A null or non-array answer also gives an empty vector, so callers that must tell "not loaded"
// from "none held" have to look at the data itself, as refresh() does.
std::vector<Sell> heldSalesIn(const json::value* data) {
    std::vector<Sell> sales;
    if (data && data->is_array())
        for (const json::value& row : data->get_array())
            sales.emplace_back(row);
    return sales;
}

// --- HeldSalesDialog -------------------------------------------------------------------------------

HeldSalesDialog::HeldSalesDialog(qint64 locationId, QWidget* owner)
    : QObject(owner), m_locationId(locationId),
      m_modal(new ui::Modal(owner, QStringLiteral("Ventas suspendidas"))), m_fetcher(fetchLive) {
    m_modal->setBody([this] { return buildBody(); });
    connect(m_modal, &ui::Modal::closeRequested, this, &HeldSalesDialog::close);
}

HeldSalesDialog::~HeldSalesDialog() = default;

QCoro::Task<json::value> HeldSalesDialog::fetchLive(qint64 locationId) {
    const std::vector<Sell> sales = co_await listHeldSales(locationId);
    // The cache holds JSON, so the sales are unwrapped to their raw form here and heldSalesIn()
    // wraps them again; the badge only needs the array's length.
    json::array rows;
    rows.reserve(sales.size());
    for (const Sell& s : sales)
        rows.push_back(s.raw());
    co_return rows;
}

void HeldSalesDialog::open() {
    // The list is read only while the dialog shows it, and read anew on every opening: another
    // register may have suspended or charged one a moment ago.
    if (!m_query) {
        m_query = new QueryObserver(this);
        connect(m_query, &QueryObserver::changed, this, &HeldSalesDialog::refresh);
        QueryOptions options;
        options.gcTime = kKeepMs;
        // The query function captures copies instead of the dialog, so it stays valid even if the
        // query is kept longer than the dialog. A fetcher set later takes effect when the next
        // observer is created.
        const Fetcher fetcher = m_fetcher;
        const qint64 location = m_locationId;
        m_query->setQuery(
            heldSalesKey(m_locationId), [fetcher, location] { return fetcher(location); }, options);
    }
    m_query->refetch();
    m_modal->setOpen(true);
    // Shows what the cache holds now, or the skeletons; the fresh answer follows through the
    // observer's signal.
    refresh();
}

bool HeldSalesDialog::isOpen() const {
    return m_modal->isOpen();
}

void HeldSalesDialog::close() {
    m_modal->setOpen(false);
    // Deleting clears the QPointer, which is what makes the next open() build a new observer. A
    // second close() deletes null and does nothing.
    delete m_query.data();
}

QWidget* HeldSalesDialog::panel() const {
    return m_modal->panel();
}

void HeldSalesDialog::charge(int row) {
    if (row < 0 || row >= m_rows.rowCount())
        return;
    // A copy, because the model's rows are replaced if a listener opens the dialog again while the
    // signal is being delivered.
    const Sell sale = m_rows.sale(row);
    close();
    Q_EMIT retrieve(sale);
}

QWidget* HeldSalesDialog::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("heldSales"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_skeletons = new QWidget(body);
    m_skeletons->setObjectName(QStringLiteral("heldSalesLoading"));
    auto* blocks = new QVBoxLayout(m_skeletons);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(8);
    for (int i = 0; i < 3; ++i)
        blocks->addWidget(new ui::Skeleton(m_skeletons, 56));
    column->addWidget(m_skeletons);

    m_empty = emptyBlock(body);
    column->addWidget(m_empty);

    m_list = new ui::ActionList(body);
    m_list->setObjectName(QStringLiteral("heldSalesList"));
    // The view does not own the model, which is a member of the dialog and outlives any one body.
    m_list->setModel(&m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &ui::ActionList::actionTriggered, this, [this](int row, const QString& action) {
        if (action == kCharge)
            charge(row);
    });
    column->addWidget(m_list);
    refresh();
    return body;
}

void HeldSalesDialog::refresh() {
    const json::value* data = m_query ? m_query->data() : nullptr;
    const bool fetching = m_query && m_query->isFetching();
    std::vector<Sell> sales = heldSalesIn(data);
    // The list is the last of the three parts to be built, so once it exists the skeletons and the
    // empty text do too.
    if (!m_list)
        return;
    // Skeletons are only for a first load; a refetch over cached rows leaves those rows on screen.
    const bool loading = !data && fetching;
    const bool empty = !loading && sales.empty();
    m_skeletons->setVisible(loading);
    m_empty->setVisible(empty);
    m_list->setVisible(!loading && !empty);
    // Taken before the vector is moved into the model, after which its size says nothing.
    const int shown = qMin(int(sales.size()), kHeldVisibleRows);
    m_rows.setSales(std::move(sales), useBusiness().currencySymbol);
    // The row height comes from the model, so this follows setSales(). Nine sales at 60 px a row
    // show six: 6 × 60 + 2 = 362, and the rest scroll.
    m_list->setFixedHeight(shown > 0 ? shown * m_list->sizeHintForRow(0) + 2 : 0);
    m_modal->fitToContent();
}

} // namespace vdr
