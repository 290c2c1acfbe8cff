/*
 * Lays out the ticket side of the sale screen and keeps it in step with PosSaleModel. State flows
 * one way: render copies the model's current values into the widgets, and the constructor does not
 * subscribe to the model's changed signal, so render has to be called after a change. Line buttons
 * and the two selects act on the model directly, while charging, suspending, cancelling and
 * printing leave as signals for the owner. Selects are written with their signals blocked, so that
 * showing a value is not taken for a choice by the cashier.
 */
#include "features/pos/ticket_column.h"

#include "components/ui/button.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/pos/customer_bar.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_list.h"
#include "lib/money.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vdr {

namespace {

QLabel* messageLine(const QString& objectName, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;").arg(ui::css(color)));
    label->hide();
    return label;
}

// render passes through here each time, so the text and accessible name are touched only when they
// differ. Visibility is set regardless, which is how an emptied line disappears.
void showLine(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    label->setVisible(!text.isEmpty());
}

// The placeholder entry is the empty value; anything else is an id.
std::optional<qint64> idOf(const QVariant& value) {
    // Text that is not a number gives none as well, while 0 is passed on as an id.
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    return ok && !value.toString().isEmpty() ? std::optional<qint64>(id) : std::nullopt;
}

// The inverse of idOf. None becomes an empty string, the value of the placeholder entry, so the
// select falls back to it when the model has no group or agent.
QVariant valueOf(std::optional<qint64> id) {
    return id ? QVariant(*id) : QVariant(QString());
}

} // namespace

// The model is held by reference and must outlive the column.
TicketColumn::TicketColumn(PosSaleModel& sale, QWidget* parent) : QWidget(parent), m_sale(sale) {
    setObjectName(QStringLiteral("ticketColumn"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_customer = new CustomerBar(this);
    m_customer->setObjectName(QStringLiteral("customerBar"));
    m_customer->setToolTip(QStringLiteral("Cliente (F4)"));
    column->addWidget(m_customer);

    m_selects = new QWidget(this);
    auto* selects = new QBoxLayout(QBoxLayout::LeftToRight, m_selects);
    // Kept so that setStacked can turn this row into a column on the same widgets.
    m_selectsLayout = selects;
    selects->setContentsMargins(0, 0, 0, 0);
    selects->setSpacing(8);
    m_priceGroup = new ui::Select(m_selects);
    m_priceGroup->setObjectName(QStringLiteral("priceGroupSelect"));
    m_agent = new ui::Select(m_selects);
    m_agent->setObjectName(QStringLiteral("agentSelect"));
    selects->addWidget(m_priceGroup);
    selects->addWidget(m_agent);
    column->addWidget(m_selects);

    // The one stretching entry: the lines take the spare height, and the total and buttons stay at
    // the bottom.
    column->addWidget(buildLines(), 1);
    m_flash = messageLine(QStringLiteral("flashLine"), ui::palette::successText, this);
    m_error = messageLine(QStringLiteral("errorLine"), ui::palette::dangerText, this);
    auto* flashRow = new QHBoxLayout();
    flashRow->setContentsMargins(0, 0, 0, 0);
    flashRow->addWidget(m_flash, 1);
    m_print = new ui::Button(QStringLiteral("Imprimir"), QStringLiteral("link"), QStringLiteral("sm"), this);
    m_print->setObjectName(QStringLiteral("printButton"));
    m_print->hide();
    connect(m_print, &QPushButton::clicked, this, &TicketColumn::printRequested);
    // Top alignment keeps the button beside the first line when a long flash text wraps.
    flashRow->addWidget(m_print, 0, Qt::AlignTop);
    column->addLayout(flashRow);
    column->addWidget(m_error);

    m_noCustomer = new QWidget(this);
    m_noCustomer->setObjectName(QStringLiteral("noCustomerLine"));
    auto* noCustomer = new QHBoxLayout(m_noCustomer);
    noCustomer->setContentsMargins(0, 0, 0, 0);
    noCustomer->setSpacing(6);
    noCustomer->addWidget(
        ui::iconLabel(QStringLiteral("account-alert"), ui::palette::warning, 16, m_noCustomer));
    auto* noCustomerText = new QLabel(QStringLiteral("Selecciona un cliente."), m_noCustomer);
    noCustomerText->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: 600;")
                                      .arg(ui::css(ui::palette::warningText)));
    noCustomer->addWidget(noCustomerText, 1);
    m_noCustomer->hide();
    column->addWidget(m_noCustomer);

    column->addWidget(buildFooter());

    // Picking the placeholder sends none, which takes the ticket back to default prices. If the
    // model keeps another value, the next refreshSelects puts that one back on show.
    connect(m_priceGroup, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_sale.choosePriceGroup(idOf(v)); });
    connect(m_agent, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_sale.chooseAgent(idOf(v)); });
    // The coroutine runs on after its task is dropped. The outcome can be ignored because a
    // refusal reaches the cashier through the model's error line.
    connect(m_lines, &TicketListView::increaseLine, this,
            [this](qint64 id) { (void)m_sale.changeQty(id, +1); });
    connect(m_lines, &TicketListView::decreaseLine, this,
            [this](qint64 id) { (void)m_sale.changeQty(id, -1); });
    connect(m_lines, &TicketListView::removeLine, this, [this](qint64 id) { m_sale.removeLine(id); });
    // Must come last: render writes to widgets from every section, including those made in
    // buildLines and buildFooter.
    refreshSelects();
    render();
}

QWidget* TicketColumn::buildLines() {
    m_linesStack = new QStackedWidget(this);
    m_lines = new TicketListView(m_linesStack);
    m_lines->setObjectName(QStringLiteral("ticketLines"));
    m_linesModel = new TicketListModel(m_sale, this);
    m_lines->setModel(m_linesModel);

    m_empty = new QWidget(m_linesStack);
    m_empty->setObjectName(QStringLiteral("emptyTicket"));
    auto* empty = new QVBoxLayout(m_empty);
    // Equal stretches here and at the end keep the icon, the text and the reprint link centred
    // vertically.
    empty->addStretch(1);
    empty->addWidget(ui::iconLabel(QStringLiteral("cart-outline"), ui::palette::faint, 40, m_empty), 0,
                     Qt::AlignHCenter);
    auto* emptyText =
        ui::textLabel(QStringLiteral("Agrega productos para iniciar la venta."), "muted", m_empty);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    empty->addWidget(emptyText);
    m_reprint = new ui::Button(QStringLiteral("Reimprimir último ticket"), QStringLiteral("link"),
                               QStringLiteral("sm"), m_empty);
    m_reprint->setObjectName(QStringLiteral("reprintButton"));
    m_reprint->hide();
    connect(m_reprint, &QPushButton::clicked, this, &TicketColumn::reprintRequested);
    empty->addWidget(m_reprint, 0, Qt::AlignHCenter);
    empty->addStretch(1);

    m_linesStack->addWidget(m_lines);
    m_linesStack->addWidget(m_empty);
    return m_linesStack;
}

QWidget* TicketColumn::buildFooter() {
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* totalRow = new QHBoxLayout();
    totalRow->addWidget(ui::textLabel(QStringLiteral("Total"), "subtitle", footer));
    totalRow->addStretch(1);
    m_total = ui::textLabel(QString(), "value", footer);
    m_total->setObjectName(QStringLiteral("ticketTotal"));
    totalRow->addWidget(m_total);
    column->addLayout(totalRow);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    m_suspend =
        new ui::Button(QStringLiteral("Suspender"), QStringLiteral("outline"), QStringLiteral("lg"), footer);
    m_suspend->setObjectName(QStringLiteral("suspendButton"));
    m_suspend->setIconName(QStringLiteral("pause"));
    m_suspend->setToolTip(QStringLiteral("Suspender (F9)"));
    m_charge =
        new ui::Button(QStringLiteral("Cobrar"), QStringLiteral("accent"), QStringLiteral("lg"), footer);
    m_charge->setObjectName(QStringLiteral("chargeButton"));
    m_charge->setToolTip(QStringLiteral("Cobrar (F12)"));
    buttons->addWidget(m_suspend, 1);
    buttons->addWidget(m_charge, 1);
    column->addLayout(buttons);

    m_cancel = new ui::Button(QStringLiteral("Cancelar venta"), QStringLiteral("link"), QStringLiteral("sm"),
                              footer);
    m_cancel->setObjectName(QStringLiteral("cancelSaleButton"));
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);

    // These buttons leave the model as it is and pass the request on; their enabled state is set
    // in render.
    connect(m_suspend, &QPushButton::clicked, this, &TicketColumn::suspendRequested);
    connect(m_charge, &QPushButton::clicked, this, &TicketColumn::chargeRequested);
    connect(m_cancel, &QPushButton::clicked, this, &TicketColumn::cancelRequested);
    return footer;
}

void TicketColumn::setPriceGroups(const std::vector<PriceGroup>& groups) {
    std::vector<ui::SelectOption> options;
    for (const PriceGroup& g : groups)
        options.push_back({QVariant(g.id()), g.name()});
    // Replacing the options may move the selection. Were valueChanged let out here, it would reach
    // choosePriceGroup and re-price lines although nobody chose a group.
    const QSignalBlocker quiet(m_priceGroup);
    m_priceGroup->setOptions(options, QStringLiteral("Precio predeterminado"));
    m_priceGroup->setAccessibleName(QStringLiteral("Precio predeterminado"));
    // The new options may contain the model's group for the first time, for instance when the list
    // arrives after the customer was set, so the value is applied again.
    refreshSelects();
}

void TicketColumn::setUsers(const std::vector<ErpUser>& users) {
    std::vector<ui::SelectOption> options;
    for (const ErpUser& u : users)
        options.push_back({QVariant(u.id()), userName(u)});
    // Muted for the same reason as the price groups: a change caused by loading users must not
    // overwrite the model's agent.
    const QSignalBlocker quiet(m_agent);
    m_agent->setOptions(options, QStringLiteral("Comisionista"));
    m_agent->setAccessibleName(QStringLiteral("Comisionista"));
    refreshSelects();
}

void TicketColumn::refreshSelects() {
    // Only the placeholder entry: the business has none of them.
    const bool groups = m_priceGroup->count() > 1;
    const bool agents = m_agent->count() > 1;
    m_priceGroup->setVisible(groups);
    m_agent->setVisible(agents);
    // With no groups but some users the row holds the agent select alone; with neither, the row
    // itself is hidden so it leaves no gap in the column.
    m_selects->setVisible(groups || agents);
    // When called from setPriceGroups or setUsers the select is already blocked. QSignalBlocker
    // restores the state it found, so the outer block holds until that caller returns.
    const QSignalBlocker quietGroup(m_priceGroup);
    const QSignalBlocker quietAgent(m_agent);
    m_priceGroup->setValue(valueOf(m_sale.priceGroup()));
    m_agent->setValue(valueOf(m_sale.agent()));
}

void TicketColumn::setStacked(bool stacked) {
    m_selectsLayout->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

void TicketColumn::setLastReceipt(bool available) {
    m_hasReceipt = available;
    render();
}

void TicketColumn::setCurrencySymbol(const QString& symbol) {
    m_symbol = symbol;
    m_linesModel->setCurrencySymbol(symbol);
    // The list model formats the line amounts, but the total is formatted in render and would keep
    // the old symbol without this call.
    render();
}

// Sets every state-dependent part from the model rather than tracking what changed, so it can be
// called at any time and repeated calls give the same result.
void TicketColumn::render() {
    const bool hasLines = !m_sale.ticket().empty();
    m_customer->setCustomer(m_sale.customer());
    m_linesStack->setCurrentWidget(hasLines ? static_cast<QWidget*>(m_lines) : m_empty);
    showLine(m_flash, m_sale.flash());
    showLine(m_error, m_sale.error());
    // Shown once there are lines, when the missing customer is the one thing that makes canCharge
    // false.
    m_noCustomer->setVisible(!m_sale.customer() && hasLines);
    const QString total = fmtMoney(m_sale.total(), m_symbol);
    m_total->setText(total);
    m_total->setAccessibleName(total);
    // While a charge runs the ticket is read-only (the model refuses changes); the screen says so.
    const bool charging = m_sale.charging();
    m_suspend->setEnabled(m_sale.canSuspend() && !charging);
    m_suspend->setLoading(m_sale.suspending());
    // The charge button stays enabled and shows its loading state during a charge, while suspend,
    // cancel and the line list are disabled.
    m_charge->setEnabled(m_sale.canCharge() || charging);
    m_charge->setLoading(charging);
    m_lines->setEnabled(!charging);
    m_cancel->setVisible(hasLines);
    m_cancel->setEnabled(!charging);
    // The print link belongs to the flash line: clearing the flash hides it even though a receipt
    // is still available.
    m_print->setVisible(m_hasReceipt && !m_sale.flash().isEmpty());
    // Depends on the receipt alone, but the button sits on the empty-ticket page, so it is seen
    // just when the ticket has no lines.
    m_reprint->setVisible(m_hasReceipt);
    // Choosing a customer or taking over a held sale can change the group or agent without the
    // selects being touched, so they are read back on each render.
    refreshSelects();
}

} // namespace vdr
