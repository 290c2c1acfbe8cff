#include "features/pos/pos_sale.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/modal_events.h"
#include "components/ui/theme.h"
#include "features/pos/catalog_column.h"
#include "features/pos/checkout.h"
#include "features/pos/customer_bar.h"
#include "features/pos/held_sales_button.h"
#include "features/pos/kept_charge.h"
#include "features/pos/payment_dialog.h"
#include "features/pos/pos_reference.h"
#include "features/pos/pos_sale_header.h"
#include "features/pos/product_grid.h"
#include "features/pos/register_close_dialog.h"
#include "features/pos/register_close_model.h"
#include "features/pos/register_tally.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket_column.h"
#include "features/pos/variation_chooser.h"
#include "hooks/use_catalog.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/error_text.h"
#include "lib/leave_guard.h"
#include "lib/logger.h"
#include "lib/print_register_summary.h"
#include "lib/query/query_client.h"
#include "lib/register_close.h"
#include "lib/sync.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

namespace vdr {

namespace {

// The server's register is closed with the counted cash, or the close waits in the outbox with its
// printed summary until the server can take it; the device's record goes in any case, so a cashier
// is never held at a register the server cannot be told about. The tally goes only once the record
// is gone: a close that fails locally (the count could not be kept) keeps the register open.
QCoro::Task<> closeRegisterTask(std::optional<qint64> registerId, Money counted, json::object summary) {
    if (registerId) {
        const RegisterCloseOutcome outcome =
            co_await closeRegisterOrQueue(*registerId, counted, std::move(summary));
        if (outcome == RegisterCloseOutcome::Queued)
            refreshSyncCount();
    }
    co_await usePos().close();
    co_await registerTally().clear();
}

QCoro::Task<std::optional<int>> stillQueuedOf(OpenRegister reg) {
    try {
        co_return co_await registerTally().stillQueued(std::move(reg));
    } catch (const std::exception& e) {
        logger().warn(QStringLiteral("pos"), QStringLiteral("No se pudo contar las ventas sin enviar: ") +
                                                 QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

// The es-GT default date-and-time form, as receipts print it.
QString summaryDate(const QDateTime& at) {
    return at.toString(QStringLiteral("d/M/yyyy, HH:mm:ss"));
}

std::optional<qint64> createdId(const json::value& answer) {
    const json::value* data = dataOf(answer);
    return data ? Record(*data).id("id") : std::nullopt;
}

// A cheap fingerprint of a reference list, so a picker is rebuilt only when its entries change
// (not on every fetch-state change of some other list).
template <typename R> QStringList signatureOf(const std::vector<R>& records) {
    QStringList out;
    for (const R& r : records)
        out << QString::number(r.id()) + QLatin1Char(':') + r.name();
    return out;
}

QStringList userSignature(const std::vector<ErpUser>& users) {
    QStringList out;
    for (const ErpUser& u : users)
        out << QString::number(u.id()) + QLatin1Char(':') + userName(u);
    return out;
}

// "Corte de caja" as the count stands now.
RegisterSummaryData summaryOf(const OpenRegister& reg, const RegisterCloseModel& count,
                              const QString& currency) {
    const RegisterTotals& totals = count.totals();
    RegisterSummaryData data;
    data.businessName = useBusiness().businessName;
    data.locationName = reg.locationName;
    data.registerId = reg.id;
    data.openedAt = summaryDate(QDateTime::fromMSecsSinceEpoch(reg.openedAt));
    data.printedAt = summaryDate(clock::now());
    data.currency = currency;
    data.sales = totals.sales;
    for (const MethodTotal& t : totals.byMethod)
        data.byMethod.push_back(SummaryMethodLine{t.label, t.amount});
    data.openingFloat = count.openingFloat();
    data.cashTaken = count.cashTaken();
    data.expected = count.expected();
    data.counted = count.counted().value_or(Money());
    data.stillQueued = count.stillQueued();
    return data;
}

// Widgets that take typed text themselves: what is typed there stays there.
bool takesText(const QWidget* w) {
    if (const auto* box = qobject_cast<const QComboBox*>(w))
        return box->isEditable();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

// A scan (or a search typed) while the focus sits on a button, a tile or a line of the screen, or
// on the shell around it, goes to the search field rather than being lost: it starts afresh there,
// as a scan does. Only while the screen is shown and no dialog is over it.
class ScanToSearch : public QObject {
public:
    ScanToSearch(QWidget* screen, QLineEdit* search) : QObject(screen), m_screen(screen), m_search(search) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !redirects(watched, event))
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        m_search->setFocus(Qt::ShortcutFocusReason);
        m_search->selectAll();
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       ushort(key->count()));
        QCoreApplication::sendEvent(m_search, &copy);
        return true;
    }

private:
    bool redirects(QObject* watched, QEvent* event) const {
        auto* target = static_cast<QWidget*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool typing = !key->text().isEmpty() && key->text().front().isLetterOrNumber() &&
                            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        return typing && m_screen->isVisible() && m_search->isVisible() && !ui::Modal::anyOpen() &&
               target == QApplication::focusWidget() && target->window() == m_screen->window() &&
               target != m_search && !takesText(target);
    }

    QWidget* m_screen;
    QLineEdit* m_search;
};

} // namespace

PosSale::PosSale(OpenRegister reg, QWidget* parent) : QWidget(parent), m_register(std::move(reg)) {
    setObjectName(QStringLiteral("posSale"));
    PosSaleServices services = PosSaleServices::live();
    services.reservedStock = reservedStockThroughCache;
    m_model = new PosSaleModel(m_register.locationId, std::move(services), this);
    m_reference = new PosReference(m_register.locationId, this);
    m_tenant = useAuth().state().tenant;
    m_catalog = useCatalog(this, m_register.locationId);
    m_pending = useSync().pending();

    buildLayout();
    m_chooser = new VariationChooser(this, *m_model);
    // The charge lives with the sale model, not with its dialog: closing the dialog (or the window)
    // mid-charge never loses the outcome.
    CheckoutServices checkoutServices = CheckoutServices::live();
    checkoutServices.keepCharge = [this](std::optional<json::object> kept) {
        ui::runFor(this, keepChargeFor(m_register, std::move(kept)));
    };
    checkoutServices.keptCharge = [reg = m_register] {
        return keptChargeFor(reg);
    };
    m_checkout = new Checkout(*m_model, CheckoutPlace{m_register.locationId, m_register.locationName},
                              std::move(checkoutServices));
    // Leaving, signing out or closing the window asks first while a card charge is at stake.
    leaveGuards().add(this, [this] { return m_checkout->leaveQuestion(); });
    m_payment = new PaymentDialog(*m_model, *m_checkout, this);
    m_closeDialog = new CloseRegisterDialog(this);
    const QString symbol = useBusiness().currencySymbol;
    m_chooser->setCurrencySymbol(symbol);
    m_ticketColumn->setCurrencySymbol(symbol);
    m_catalogColumn->setCurrencySymbol(symbol);
    wireModel();
    wireCatalog();
    wireReference();
    wireKeys();
    onReferenceChanged();
    onCatalogChanged();
    // A ticket whose card charge was approved but whose sale was not recorded comes back.
    m_checkout->restoreKept();
    render();
}

PosSale::~PosSale() = default;

PosSaleModel& PosSale::model() const {
    return *m_model;
}

void PosSale::buildLayout() {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(16, 12, 16, 16);
    page->setSpacing(12);
    m_header = new PosSaleHeader(m_register.locationName, m_register.locationId, this);
    page->addWidget(m_header);
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight);
    m_columns->setSpacing(16);
    m_catalogColumn = new CatalogColumn(*m_model, this);
    m_ticketColumn = new TicketColumn(*m_model, this);
    m_columns->addWidget(m_catalogColumn, 1);
    m_columns->addWidget(m_ticketColumn, 0);
    page->addLayout(m_columns, 1);
    applyLayout();
}

void PosSale::wireModel() {
    connect(m_model, &PosSaleModel::changed, this, &PosSale::render);
    connect(m_ticketColumn, &TicketColumn::suspendRequested, this, &PosSale::suspend);
    connect(m_ticketColumn, &TicketColumn::chargeRequested, this, &PosSale::charge);
    connect(m_ticketColumn, &TicketColumn::cancelRequested, this, &PosSale::cancelSale);
    connect(m_ticketColumn, &TicketColumn::printRequested, m_checkout, &Checkout::printLast);
    connect(m_ticketColumn, &TicketColumn::reprintRequested, m_checkout, &Checkout::reprintLast);
    connect(this, &PosSale::chargeRequested, m_payment, &PaymentDialog::open);
    connect(m_checkout, &Checkout::changed, this,
            [this] { m_ticketColumn->setLastReceipt(m_checkout->lastReceipt().has_value()); });

    connect(m_ticketColumn->customerBar(), &CustomerBar::customerChosen, m_model,
            [this](const Contact& c) { m_model->chooseCustomer(c); });
    connect(m_header->heldSales(), &HeldSalesButton::retrieve, m_model,
            [this](const Sell& sale) { m_model->takeOver(sale); });
    connect(m_header, &PosSaleHeader::gridToggled, this, &PosSale::toggleGrid);
    connect(m_header, &PosSaleHeader::closeRequested, this, &PosSale::openCloseDialog);
    connect(m_closeDialog, &CloseRegisterDialog::confirmRequested, this, &PosSale::closeRegister);
    connect(m_closeDialog, &CloseRegisterDialog::printRequested, this, &PosSale::printSummary);
    // Every sale charged here, online or queued, counts in the register's close.
    connect(m_checkout, &Checkout::recorded, this, &PosSale::tallySale);
    connect(m_catalogColumn, &CatalogColumn::enterPressed, this, &PosSale::onEnter);
    connect(m_catalogColumn, &CatalogColumn::productTapped, this, &PosSale::onProductTapped);
    connect(m_catalogColumn, &CatalogColumn::createCategory, this, &PosSale::createCategory);
    connect(m_catalogColumn, &CatalogColumn::createBrand, this, &PosSale::createBrand);
    connect(m_chooser, &VariationChooser::chosen, this,
            [this](const Product& product, qint64 variationId) { addProduct(product, variationId); });
    connect(m_chooser, &VariationChooser::closed, this, &PosSale::focusSearch);
    // Queued sales hold goods: recount whenever the outbox's count moves.
    connect(&useSync(), &SyncStore::changed, this, [this] {
        if (useSync().pending() == m_pending)
            return;
        m_pending = useSync().pending();
        ui::runFor(this, m_model->refreshReserved());
    });
}

void PosSale::wireCatalog() {
    connect(m_catalog, &CatalogObserver::changed, this, &PosSale::onCatalogChanged);
    // Another business signing in on this device sees its own copy of the branch.
    connect(&useAuth(), &AuthStore::changed, this, [this] {
        const AuthState& state = useAuth().state();
        const QString symbol = useBusiness().currencySymbol;
        m_chooser->setCurrencySymbol(symbol);
        m_ticketColumn->setCurrencySymbol(symbol);
        m_catalogColumn->setCurrencySymbol(symbol);
        if (state.tenant == m_tenant)
            return;
        m_tenant = state.tenant;
        m_catalog->setLocation(m_register.locationId);
    });
}

void PosSale::wireReference() {
    connect(m_reference, &PosReference::changed, this, &PosSale::onReferenceChanged);
}

// The till's keys work wherever the focus is in the window while the sale screen is shown (also on
// the shell's own buttons around it); a dialog over the screen has the keyboard until it closes.
void PosSale::wireKeys() {
    const auto bind = [this](Qt::Key key, std::function<void()> action) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [action = std::move(action)] {
            if (!ui::Modal::anyOpen())
                action();
        });
    };
    bind(Qt::Key_F2, [this] { focusSearch(); });
    bind(Qt::Key_F4, [this] { m_ticketColumn->customerBar()->openPicker(); });
    bind(Qt::Key_F9, [this] { suspend(); });
    bind(Qt::Key_F12, [this] { charge(); });
    new ScanToSearch(this, m_catalogColumn->search());
    // Whatever dialog closed over the screen, the next key press is a scan or a search.
    connect(&ui::ModalEvents::instance(), &ui::ModalEvents::closed, this, [this](QWidget* window) {
        if (window == this->window() && isVisible() && !ui::Modal::anyOpen())
            focusSearch();
    });
}

void PosSale::render() {
    m_header->setCharging(m_model->chargingId());
    m_header->setCanClose(m_model->ticket().empty());
    m_header->setClosing(m_closing);
    m_ticketColumn->render();
}

bool PosSale::twoColumns() const {
    return window()->width() >= kTwoColumnWidth;
}

void PosSale::applyLayout() {
    const bool wide = twoColumns();
    m_columns->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (wide) {
        m_ticketColumn->setFixedWidth(kTicketWidth);
    } else {
        m_ticketColumn->setMinimumWidth(0);
        m_ticketColumn->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    m_columns->setStretchFactor(m_ticketColumn, wide ? 0 : 1);
    m_ticketColumn->setStacked(wide);
    // Counter mode on a narrow window keeps only the ticket.
    m_catalogColumn->setVisible(wide || m_gridShown);
}

void PosSale::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void PosSale::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applyLayout();
    ui::runFor(this, m_model->refreshReserved());
    QTimer::singleShot(0, this, &PosSale::focusSearch);
}

void PosSale::onCatalogChanged() {
    m_catalogColumn->setLoading(m_catalog->loading());
    const std::optional<qint64> stamp = m_catalog->obtainedAt();
    const std::size_t size = m_catalog->products().size();
    const bool fromDevice = m_catalog->fromDevice();
    // Fetch-state changes re-emit too; only a new list replaces the model's (which also forgets
    // what was sold online since the last one).
    if (stamp != m_catalogStamp || size != m_catalogSize || fromDevice != m_catalogFromDevice) {
        m_catalogStamp = stamp;
        m_catalogSize = size;
        m_catalogFromDevice = fromDevice;
        // The tiles point into the model's list: let go of them before it is replaced.
        m_catalogColumn->gridModel()->setProducts({});
        m_model->setCatalog(m_catalog->sharedProducts());
        m_catalogColumn->refreshProducts();
    }
    m_header->setCatalogAge(fromDevice ? stamp : std::nullopt);
}

void PosSale::onReferenceChanged() {
    const PosReference& ref = *m_reference;
    // The methods and terminals follow the reference queries (restored at start, read again when
    // the server comes back); the dialog is rebuilt only when they really change.
    std::vector<MethodOption> methods = methodOptions(ref.location());
    if (methods != m_checkout->methods())
        m_checkout->setMethods(std::move(methods));
    std::vector<TerminalOption> terminals = terminalOptions(ref.terminals());
    if (terminals != m_checkout->terminals())
        m_checkout->setTerminals(std::move(terminals));
    m_model->setOverselling(ref.allowOverselling());
    m_model->setHasPriceGroups(!ref.priceGroups().empty());
    m_model->setDefaultCustomers(ref.defaultCustomers());
    m_ticketColumn->customerBar()->setFinalConsumer(pickCF(ref.defaultCustomers()));

    const QStringList groups = signatureOf(ref.priceGroups());
    if (groups != m_groupsShown) {
        m_groupsShown = groups;
        m_ticketColumn->setPriceGroups(ref.priceGroups());
    }
    const QStringList users = userSignature(ref.users());
    if (users != m_usersShown) {
        m_usersShown = users;
        m_ticketColumn->setUsers(ref.users());
    }
    const QStringList categories = signatureOf(ref.categories());
    if (categories != m_categoriesShown) {
        m_categoriesShown = categories;
        m_catalogColumn->setCategories(ref.categories());
    }
    const QStringList brands = signatureOf(ref.brands());
    if (brands != m_brandsShown) {
        m_brandsShown = brands;
        m_catalogColumn->setBrands(ref.brands());
    }
}

void PosSale::focusSearch() {
    if (m_catalogColumn->isVisible())
        m_catalogColumn->search()->setFocus(Qt::ShortcutFocusReason);
}

void PosSale::onEnter(const QString& text) {
    if (text.trimmed().isEmpty())
        return;
    m_catalogColumn->setHint({});
    // A scan arriving while this one is judged replaces it rather than running into it.
    m_catalogColumn->search()->selectAll();
    const std::optional<qint64> category = m_catalogColumn->categoryFilter();
    const std::optional<qint64> brand = m_catalogColumn->brandFilter();
    ui::runFor<EnterOutcome>(this, m_model->enterSearch(text, category, brand),
                             [this, text, category, brand](EnterOutcome outcome) {
                                 ui::Input* search = m_catalogColumn->search();
                                 const bool unchanged = search->text() == text;
                                 switch (outcome) {
                                 case EnterOutcome::Added:
                                     if (unchanged)
                                         search->clear();
                                     break;
                                 case EnterOutcome::NoMatch: {
                                     // Said under the field, where the cashier looks, and not twice.
                                     const QString hint = noExactMatchText(text);
                                     if (m_model->error() == hint)
                                         m_model->setError({});
                                     if (unchanged)
                                         m_catalogColumn->setHint(hint);
                                     break;
                                 }
                                 case EnterOutcome::ChooseVariant:
                                     if (const std::optional<CodeMatch> match =
                                             matchForEnter(m_model->catalog(), text, category, brand)) {
                                         if (unchanged)
                                             search->clear();
                                         m_chooser->open(*match->product);
                                         return;
                                     }
                                     break;
                                 case EnterOutcome::Refused:
                                     break;
                                 }
                                 focusSearch();
                             });
}

void PosSale::onProductTapped(qint64 productId) {
    const std::vector<Product>& catalog = m_model->catalog();
    const auto it = std::find_if(catalog.begin(), catalog.end(),
                                 [productId](const Product& p) { return p.id() == productId; });
    if (it != catalog.end())
        addProduct(*it, std::nullopt);
}

void PosSale::addProduct(const Product& product, std::optional<qint64> variationId) {
    ui::runFor<AddOutcome>(
        this, m_model->addProduct(product, variationId), [this, product](AddOutcome outcome) {
            if (outcome == AddOutcome::ChooseVariant) {
                m_chooser->open(product);
                return;
            }
            m_chooser->close(); // a pick ends the choice, added or refused (the error line says why)
            focusSearch();
        });
}

void PosSale::suspend() {
    if (!m_model->canSuspend())
        return;
    const qint64 location = m_register.locationId;
    ui::runFor<bool>(this, m_model->suspend(), [location](bool suspended) {
        // The held-sales count shows the new one without waiting for the list to be opened, and
        // the sync badge counts a draft kept in the outbox.
        if (suspended) {
            queryClient().invalidate(QueryKey{"held-sales", location});
            refreshSyncCount();
        }
    });
}

void PosSale::charge() {
    if (!m_model->canCharge())
        return;
    m_model->clearMessages();
    Q_EMIT chargeRequested();
}

void PosSale::cancelSale() {
    // A card charge the terminal approved cannot be reversed from here: ask before dropping it.
    if (const std::optional<QString> question = m_checkout->cancelQuestion()) {
        QMessageBox ask(QMessageBox::Warning, QStringLiteral("Cancelar venta"), *question,
                        QMessageBox::NoButton, this);
        QPushButton* yes = ask.addButton(QStringLiteral("Cancelar venta"), QMessageBox::DestructiveRole);
        ask.addButton(QStringLiteral("Volver"), QMessageBox::RejectRole);
        ask.exec();
        if (ask.clickedButton() != yes)
            return;
    }
    m_checkout->cancelSale();
}

void PosSale::tallySale(const SellInput& sale, bool offline) {
    ui::runFor(this, registerTally().record(m_register, tallySaleOf(sale, offline, m_checkout->methods())));
}

void PosSale::openCloseDialog() {
    if (m_closing || !m_model->ticket().empty())
        return;
    m_closeDialog->setCurrency(m_checkout->currency());
    m_closeDialog->open(m_register.initialAmount, totalsOf(registerTally().sales(m_register)));
    ui::runFor<std::optional<int>>(
        m_closeDialog, stillQueuedOf(m_register),
        [this](std::optional<int> count) { m_closeDialog->model().setStillQueued(count); });
}

void PosSale::closeRegister(Money counted) {
    if (m_closing || !m_model->ticket().empty())
        return;
    m_closing = true;
    m_closeDialog->model().setClosing(true);
    render();
    RegisterSummaryData summary = summaryOf(m_register, m_closeDialog->model(), m_checkout->currency());
    summary.counted = counted;
    ui::runFor(
        this, closeRegisterTask(m_register.id, counted, toJson(summary)),
        [this] {
            m_closing = false;
            m_closeDialog->model().setClosing(false);
            m_closeDialog->close();
            render();
        },
        [this](std::exception_ptr) {
            // Only the device's own record can fail here (a full disk): the register stays open.
            m_closing = false;
            m_closeDialog->model().setClosing(false);
            const QString failed = QStringLiteral("No se pudo cerrar la caja.");
            m_closeDialog->model().setError(failed);
            m_model->setError(failed); // still said once the dialog is dismissed
            render();
        });
}

void PosSale::printSummary() {
    RegisterCloseModel& count = m_closeDialog->model();
    if (!count.canPrint())
        return;
    count.setPrinting(true);
    ui::runFor(
        m_closeDialog, printRegisterSummary(summaryOf(m_register, count, m_checkout->currency())),
        [this] { m_closeDialog->model().setPrinting(false); },
        [this](std::exception_ptr failure) {
            RegisterCloseModel& m = m_closeDialog->model();
            m.setPrinting(false);
            m.setError(checkout_text::printFailed(failureMessage(failure)));
        });
}

void PosSale::createCategory(const QString& name) {
    m_catalogColumn->setCreatingCategory(true);
    NewCategory category;
    category.name = name;
    ui::runFor<json::value>(
        this, vdr::createCategory(std::move(category)),
        [this](json::value answer) {
            const std::optional<qint64> id = createdId(answer);
            ui::runFor(this, m_reference->reloadCategories(), [this, id] {
                m_catalogColumn->setCreatingCategory(false);
                onReferenceChanged();
                if (id)
                    m_catalogColumn->setCategoryFilter(id);
            });
        },
        [this](std::exception_ptr) { m_catalogColumn->setCreatingCategory(false); });
}

void PosSale::createBrand(const QString& name) {
    m_catalogColumn->setCreatingBrand(true);
    NewBrand brand;
    brand.name = name;
    ui::runFor<json::value>(
        this, vdr::createBrand(std::move(brand)),
        [this](json::value answer) {
            const std::optional<qint64> id = createdId(answer);
            ui::runFor(this, m_reference->reloadBrands(), [this, id] {
                m_catalogColumn->setCreatingBrand(false);
                onReferenceChanged();
                if (id)
                    m_catalogColumn->setBrandFilter(id);
            });
        },
        [this](std::exception_ptr) { m_catalogColumn->setCreatingBrand(false); });
}

void PosSale::toggleGrid() {
    m_gridShown = !m_gridShown;
    m_header->setGridShown(m_gridShown);
    m_catalogColumn->setGridShown(m_gridShown);
    applyLayout();
    focusSearch();
}

} // namespace vdr
