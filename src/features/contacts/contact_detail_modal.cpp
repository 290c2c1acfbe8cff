/*
 * Shows one contact's account in a modal dialog. Opening stores the contact and its kind,
 * bindAccount starts the query if the user may see the transactions, and each change of the query
 * runs refresh, which recomputes the account and writes it into the widgets made by buildBody. A
 * change of the session checks the rights again while the view is open. Payments are handed to an
 * opener set from outside, whose callback fetches the query again.
 */
#include "features/contacts/contact_detail_modal.h"

#include "components/ui/action_list.h"
#include "components/ui/card.h"
#include "components/ui/chip.h"
#include "components/ui/figure_card.h"
#include "components/ui/flow_row.h"
#include "components/ui/modal.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "hooks/use_query.h"
#include "lib/auth.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kAccountLoadingRows = 4;
constexpr int kVisibleRows = 6;
const QString kPay = QStringLiteral("abonar");

// One opener serves every instance and is created at first use. While it is empty, refresh offers
// no payment button and pay does nothing.
ContactDetailModal::PaymentOpener& paymentOpener() {
    static ContactDetailModal::PaymentOpener opener;
    return opener;
}

QLabel* infoLine(const QString& text, QWidget* parent) {
    auto* label = ui::textLabel(text, "body", parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// --- AccountRowsModel ------------------------------------------------------------------------------

void AccountRowsModel::setRows(std::vector<AccountRow> rows, const QString& symbol, bool payable) {
    // Symbol and payable change inside the reset together with the rows, because data() derives
    // the amounts and the buttons from them; set outside it, the views would not be told to
    // redraw.
    beginResetModel();
    m_rows = std::move(rows);
    m_symbol = symbol;
    m_payable = payable;
    endResetModel();
}

int AccountRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: no row has children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AccountRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const AccountRow& r = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return r.label;
    case ui::ActionListRole::Subtitle:
        return r.date;
    case ui::ActionListRole::Trailing:
        return fmtMoney(r.total, m_symbol);
    case ui::ActionListRole::Actions: {
        ui::RowActions actions;
        // The button needs both sides: payments on offer in this view, and a row that still owes
        // something. Otherwise the list of actions is returned empty.
        if (m_payable && r.canPay) {
            ui::RowAction pay;
            pay.id = kPay;
            pay.name = QStringLiteral("Abonar");
            pay.text = QStringLiteral("Abonar");
            pay.tone = ui::RowAction::Tone::Accent;
            actions << pay;
        }
        return QVariant::fromValue(actions);
    }
    default:
        return {};
    }
}

// --- ContactDetailModal ----------------------------------------------------------------------------

ContactDetailModal::ContactDetailModal(QWidget* owner)
    : QObject(owner), m_owner(owner), m_modal(new ui::Modal(owner)) {
    m_modal->setBody([this] { return buildBody(); });
    connect(m_modal, &ui::Modal::closeRequested, this, &ContactDetailModal::close);
    // A closed view ignores the change, since open() checks the rights anew.
    connect(&useAuth(), &AuthStore::changed, this, [this] {
        if (!isOpen())
            return;
        bindAccount();
        refresh();
    });
}

ContactDetailModal::~ContactDetailModal() = default;

void ContactDetailModal::setPaymentOpener(PaymentOpener opener) {
    paymentOpener() = std::move(opener);
}

void ContactDetailModal::open(const Contact& contact, ContactKind kind) {
    // The previous contact's query has to go first: bindAccount keeps an existing query while the
    // rights are unchanged, so the new contact would show the old one's transactions.
    delete m_query.data();
    // Contact and kind are set before the modal opens, because buildBody and bindAccount read
    // both.
    m_contact = contact;
    m_kind = kind;
    m_account = {};
    const QString name = contact.name().trimmed();
    m_modal->setTitle(name.isEmpty() ? QStringLiteral("Contacto") : name);
    bindAccount();
    m_modal->setOpen(true);
    // Without the right there is no query to signal a change, so this call is what brings the view
    // up to date in that case.
    refresh();
}

// Read only while the view is open; the cached entry answers at once when it is fresh. Who may not
// see sales gets no read of them at all. The rights of a fresh session arrive after it starts, so
// this is done again when they change.
void ContactDetailModal::bindAccount() {
    const QString permission = accountPermission(m_kind);
    const bool allowed = permission.isEmpty() || useCan(permission);
    // Equal rights alone are not enough to stop here. After open() has dropped the query, a second
    // customer finds allowed and m_allowed both true but no query, and has to go on to get one.
    // This counts on m_query reading null once its object is deleted.
    if (allowed == m_allowed && (m_query || !allowed))
        return;
    m_allowed = allowed;
    delete m_query.data();
    if (m_allowed) {
        m_query = new QueryObserver(this);
        // Connected before setQuery, so that a change signalled during that call still reaches
        // refresh.
        connect(m_query, &QueryObserver::changed, this, &ContactDetailModal::refresh);
        m_query->setQuery(contactTxKey(m_kind, m_contact.id()), contactTxFetcher(m_kind, m_contact.id()));
    }
}

void ContactDetailModal::close() {
    // A second call finds the modal closed and returns, so closed() is sent once per opening.
    if (!m_modal->isOpen())
        return;
    m_modal->setOpen(false);
    delete m_query.data();
    Q_EMIT closed();
}

bool ContactDetailModal::isOpen() const {
    return m_modal->isOpen();
}

bool ContactDetailModal::isLoading() const {
    // An error ends the loading too, and without the right there is no query, hence nothing to
    // wait for.
    return m_query && !m_query->data() && !m_query->isError();
}

QString ContactDetailModal::owedText() const {
    return m_owed ? m_owed->text() : QString();
}

QWidget* ContactDetailModal::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("contactDetail"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* top = new QHBoxLayout();
    auto* info = new QVBoxLayout();
    info->setSpacing(4);
    // Phone, mail and code each get a line only when present and not empty, so no label stands
    // without its value.
    if (const auto phone = m_contact.mobile(); phone && !phone->isEmpty())
        info->addWidget(infoLine(QStringLiteral("☎ ") + *phone, body));
    if (const auto email = m_contact.email(); email && !email->isEmpty())
        info->addWidget(infoLine(QStringLiteral("✉ ") + *email, body));
    if (const auto code = m_contact.contactId(); code && !code->isEmpty())
        info->addWidget(infoLine(QStringLiteral("NIT/Código: ") + *code, body));
    info->addStretch(1);
    top->addLayout(info, 1);

    auto* owedBox = new ui::Card(body, false);
    owedBox->setObjectName(QStringLiteral("contactOwedBox"));
    QVBoxLayout* owedColumn = owedBox->column();
    owedColumn->setContentsMargins(14, 10, 14, 10);
    owedColumn->addWidget(ui::textLabel(owedCaption(m_kind), "caption", owedBox));
    m_owed = ui::textLabel(QString(), "heading", owedBox);
    m_owed->setObjectName(QStringLiteral("contactOwed"));
    owedColumn->addWidget(m_owed);
    top->addWidget(owedBox, 0, Qt::AlignTop);
    column->addLayout(top);
    m_forbidden = ui::textLabel(accountForbiddenText(), "muted", body);
    m_forbidden->setObjectName(QStringLiteral("contactForbidden"));
    column->addWidget(m_forbidden);
    // What is read from the transactions; hidden whole from whoever may not see them.
    m_accountPart = owedBox;

    auto* figures = new QHBoxLayout();
    auto* history = new ui::FigureCard(QStringLiteral("Total histórico"), body);
    auto* count = new ui::FigureCard(countCaption(m_kind), body);
    figures->addWidget(history);
    figures->addWidget(count);
    column->addLayout(figures);
    history->setObjectName(QStringLiteral("contactHistory"));
    count->setObjectName(QStringLiteral("contactCount"));
    m_history = history;
    m_count = count;

    m_bought = new QWidget(body);
    m_bought->setObjectName(QStringLiteral("contactMostBought"));
    column->addWidget(m_bought);

    m_movementsTitle = ui::textLabel(QStringLiteral("Movimientos"), "heading", body);
    column->addWidget(m_movementsTitle);
    m_loading = new QWidget(body);
    auto* blocks = new QVBoxLayout(m_loading);
    blocks->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kAccountLoadingRows; ++i)
        blocks->addWidget(new ui::Skeleton(m_loading, 44));
    column->addWidget(m_loading);
    m_empty = ui::textLabel(QStringLiteral("Sin movimientos."), "muted", body);
    m_empty->setObjectName(QStringLiteral("contactNoMovements"));
    column->addWidget(m_empty);

    m_list = new ui::ActionList(body);
    m_list->setObjectName(QStringLiteral("contactMovements"));
    // The list shows the model without owning it; the model belongs to this object and is refilled
    // by refresh.
    m_list->setModel(&m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_list, &ui::ActionList::actionTriggered, this, [this](int row, const QString& action) {
        if (action == kPay)
            pay(row);
    });
    column->addWidget(m_list);
    // Fills the new widgets from what the query already holds; otherwise a body built after the
    // answer would stay blank until the next change. It comes last because refresh writes to all
    // the widgets made above.
    refresh();
    return body;
}

void ContactDetailModal::refresh() {
    const json::value* data = m_query ? m_query->data() : nullptr;
    const bool loading = !data && m_query && !m_query->isError();
    std::vector<Record> txs;
    // An answer that is not a list leaves no records, and so an account of zeros.
    if (data && data->is_array())
        for (const json::value& tx : data->get_array())
            txs.emplace_back(tx);
    m_account = computeAccount(txs);
    // m_list is the last widget buildBody makes, so testing it covers the others. The account
    // itself is computed even while there is no body.
    if (!m_list)
        return;
    m_forbidden->setVisible(!m_allowed);
    m_accountPart->setVisible(m_allowed);
    m_history->setVisible(m_allowed);
    m_count->setVisible(m_allowed);
    m_movementsTitle->setVisible(m_allowed);
    const QString symbol = useBusiness().currencySymbol;
    m_owed->setText(fmtMoney(m_account.owed, symbol));
    m_owed->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(ui::css(m_account.owed > Money() ? ui::palette::warning : ui::palette::success)));
    m_history->setValue(fmtMoney(m_account.history, symbol));
    m_count->setValue(QString::number(m_account.count));

    // The chips of the most bought products, built anew for each answer.
    delete m_bought->layout();
    // Deleting a layout leaves the widgets it placed alive, so they are deleted here. Direct
    // children only: each takes its own children along, and a chip found by itself as well would
    // be deleted twice.
    qDeleteAll(m_bought->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
    // A widget holds one layout at a time, so the old one must be gone before this one is made.
    auto* bought = new QVBoxLayout(m_bought);
    bought->setContentsMargins(0, 0, 0, 0);
    m_bought->setVisible(m_allowed && !m_account.mostBought.empty());
    if (!m_account.mostBought.empty()) {
        bought->addWidget(ui::textLabel(QStringLiteral("Más comprados"), "heading", m_bought));
        // Five chips may not fit one line of the dialog: they wrap.
        auto* chipsBox = new QWidget(m_bought);
        auto* chips = new ui::FlowRow(chipsBox);
        chips->setSpacing(8);
        for (const ProductBought& p : m_account.mostBought)
            chips->addWidget(new ui::Chip(productChipText(p), ui::Chip::Tone::Accent, chipsBox));
        bought->addWidget(chipsBox);
    }

    // With the right to see the account, exactly one of placeholders, empty text and list is
    // visible; without it, none of them.
    const bool empty = !loading && m_account.rows.empty();
    m_loading->setVisible(m_allowed && loading);
    m_empty->setVisible(m_allowed && empty);
    m_list->setVisible(m_allowed && !loading && !empty);
    const int shown = qMin(int(m_account.rows.size()), kVisibleRows);
    // The rows go in before the height is set, because sizeHintForRow measures the first of them.
    m_rows.setRows(m_account.rows, symbol, m_allowed && bool(paymentOpener()));
    // Nine rows of 40 pixels give 6 * 40 + 2 = 242, and the other three are reached by scrolling.
    // With no rows there is nothing to measure, so the height is 0.
    m_list->setFixedHeight(shown > 0 ? shown * m_list->sizeHintForRow(0) + 2 : 0);
    // Comes last, once visibility and list height are settled, as the fit depends on both.
    m_modal->fitToContent();
}

void ContactDetailModal::pay(int row) {
    // Checked again on the click, since the rights or the rows may have changed after the button
    // was drawn.
    if (!m_allowed || row < 0 || row >= m_rows.rowCount() || !paymentOpener() || !m_owner)
        return;
    // The callback may come after this object is destroyed, which the guarded pointer detects, or
    // after close() has dropped the query; in both cases nothing is fetched. Otherwise it
    // refetches whichever query is bound by then.
    QPointer<ContactDetailModal> self(this);
    paymentOpener()(m_owner, m_rows.rowAt(row).id, [self] {
        if (self && self->m_query)
            self->m_query->refetch();
    });
}

} // namespace vdr
