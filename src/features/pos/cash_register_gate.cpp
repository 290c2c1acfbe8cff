/*
 * Shows the form that opens a cash register and carries out the opening. submit() checks the
 * branch and the float, then starts openRegisterAt(), a coroutine that works on copied values and
 * ends by storing the register. The gate's state lives in members such as m_busy, m_error and
 * m_closeWaiting; handlers change those and then call refresh(), which brings the widgets in line
 * with them. Alongside this, the gate follows the outbox for a close still waiting to be sent and
 * can print its summary.
 */
#include "features/pos/cash_register_gate.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/input.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/pos/checkout.h"
#include "hooks/use_catalog.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/detached.h"
#include "lib/erp/record.h"
#include "lib/erp/sales.h"
#include "lib/error_text.h"
#include "lib/logger.h"
#include "lib/pos_store.h"
#include "lib/query/query_client.h"
#include "lib/register_close.h"
#include "lib/sync.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

const QString kScope = QStringLiteral("pos");

QString couldNotOpen() {
    return QStringLiteral("No se pudo abrir la caja.");
}

// A line of text in one colour that reads out what it says.
QLabel* messageLine(const QString& name, const QColor& color, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(name);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1; font-size: 13px;").arg(ui::css(color)));
    line->hide();
    return line;
}

// No text hides the line and also clears its label and accessible name, so an old message does not
// linger in a hidden line.
void showLine(QLabel* line, const std::optional<QString>& text) {
    line->setVisible(text.has_value());
    line->setText(text.value_or(QString()));
    line->setAccessibleName(text.value_or(QString()));
}

} // namespace

std::optional<Money> openingFloat(QStringView text) {
    // Trimming serves the blank test alone; the parser gets the text as it was typed.
    if (text.trimmed().isEmpty())
        return Money();
    return parseAmount(text);
}

std::optional<qint64> registerIdOf(const json::value& answer) {
    const Record top(answer);
    // A `data` without a usable id falls through to the top level. {"data": {"id": 7}, "id": 3}
    // gives 7, and {"data": {}, "id": 3} gives 3.
    if (const json::value* data = top.get("data"))
        if (std::optional<qint64> id = Record(*data).id("id"))
            return id;
    return top.id("id");
}

QString openingErrorText(std::exception_ptr error) {
    // Rethrowing is how the type behind the exception_ptr is found out. A waiting close brings its
    // own wording in what(); other exceptions are swallowed here and worded below from `error`,
    // which still holds them.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const RegisterCloseWaiting& waiting) {
        return QString::fromUtf8(waiting.what());
    } catch (...) {
    }
    // The server's message as it gave it; every other failure is the gate's own line.
    static const ErrorWording wording{couldNotOpen(), {}, QStringLiteral("{message}"), couldNotOpen()};
    const QString text = errorText(error, wording);
    // An answer without a message still has to tell the cashier that nothing was opened.
    return text.trimmed().isEmpty() ? couldNotOpen() : text;
}

// The parameters are taken by value because the coroutine outlives the call that started it:
// submit() returns, and its local name is gone, while this is still suspended.
QCoro::Task<> openRegisterAt(qint64 locationId, QString locationName, Money initialAmount) {
    co_await sendWaitingCloses();
    OpenRegisterInput input;
    input.location_id = locationId;
    input.initial_amount = initialAmount.toMajor();
    const json::value answer = co_await openCashRegister(input);

    // The sale screen then finds the branch's catalog fresh and asks the server for nothing.
    const std::optional<QString> tenant = useAuth().state().tenant;
    // The server has already opened the register at this point. An exception leaving this block
    // would skip the open() at the end, and the device would have no record of that register.
    try {
        QueryOptions options;
        options.staleTime = kCatalogStaleMs;
        options.gcTime = kCatalogKeepMs;
        // Built before the co_await: a lambda temporary inside one is destroyed twice by our compiler.
        QueryFn load = [locationId, tenant] {
            return fetchCatalogData(locationId, tenant);
        };
        QCoro::Task<json::value> warm =
            queryClient().ensureQueryData(catalogQueryKey(locationId, tenant), std::move(load), options);
        co_await warm;
    } catch (const std::exception& e) {
        // The sale screen loads the catalog itself; the register is open all the same.
        logger().warn(kScope,
                      QStringLiteral("No se pudo precargar el catálogo: ") + QString::fromUtf8(e.what()),
                      json::object{{"locationId", locationId}});
    }

    OpenRegister reg;
    // The id is optional: an answer without one still leads to a stored register, with the id left
    // empty.
    reg.id = registerIdOf(answer);
    reg.locationId = locationId;
    reg.locationName = std::move(locationName);
    // Taken from the clock after the catalog step, not from the server's answer.
    reg.openedAt = clock::nowMs();
    reg.initialAmount = initialAmount;
    co_await usePos().open(std::move(reg));
}

CashRegisterGate::CashRegisterGate(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cashRegisterGate"));
    setAttribute(Qt::WA_StyledBackground);
    setProperty("surface", QStringLiteral("app"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // buildCard() creates the fields that the connections below and refresh() use, so it has to
    // run before them.
    row->addWidget(buildCard());
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    connect(&useAuth(), &AuthStore::changed, this, &CashRegisterGate::fillLocations);
    connect(m_location, &ui::Select::valueChanged, this, [this] {
        // Reached for a choice made in the field, not for the default that fillLocations() sets,
        // because that one blocks the select's signals.
        m_locationTouched = true;
        refresh();
    });
    connect(m_float, &QLineEdit::textChanged, this, &CashRegisterGate::refresh);
    // Enter goes straight to submit() and does not pass through the button, so a disabled button
    // does not stop it; submit() checks the form itself.
    connect(m_float, &QLineEdit::returnPressed, this, &CashRegisterGate::submit);
    connect(m_open, &QPushButton::clicked, this, &CashRegisterGate::submit);
    connect(m_printClose, &QPushButton::clicked, this, &CashRegisterGate::printWaitingClose);
    // A pass that sends the waiting close, or a close queued just before the gate came up.
    connect(&useSync(), &SyncStore::changed, this, &CashRegisterGate::readWaitingClose);
    // The signals above tell of later changes only, so the present state is read once here.
    fillLocations();
    readWaitingClose();
}

QWidget* CashRegisterGate::buildCard() {
    auto* card = new ui::Card(this);
    card->setObjectName(QStringLiteral("gateCard"));
    card->setFixedWidth(420);
    auto* body = new ui::CardBody(card);
    card->column()->addWidget(body);
    QVBoxLayout* column = body->column();
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(0);

    auto* lock = ui::iconLabel(QStringLiteral("lock"), ui::palette::accent, 28, body);
    lock->setFixedSize(56, 56);
    lock->setAlignment(Qt::AlignCenter);
    lock->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 16px;").arg(ui::css(ui::palette::accentSoft)));
    column->addWidget(lock, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    auto* title = ui::textLabel(QStringLiteral("Abrir caja"), "title", body);
    title->setObjectName(QStringLiteral("gateTitle"));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(4);
    auto* lead = ui::textLabel(QStringLiteral("Selecciona tu sucursal para empezar."), "subtitle", body);
    lead->setObjectName(QStringLiteral("gateLead"));
    lead->setAlignment(Qt::AlignCenter);
    column->addWidget(lead);
    column->addSpacing(14);

    // Message lines start hidden and are shown by refresh() when there is something to say.
    m_foreignLine = messageLine(QStringLiteral("gateForeign"), ui::palette::warningText, body);
    m_foreignLine->setAlignment(Qt::AlignCenter);
    column->addWidget(m_foreignLine);
    column->addSpacing(10);

    m_location = new ui::Select(body);
    m_location->setObjectName(QStringLiteral("gateLocation"));
    column->addWidget(m_location);
    column->addSpacing(16);

    auto* caption = ui::textLabel(QStringLiteral("Fondo inicial en caja"), "muted", body);
    caption->setObjectName(QStringLiteral("gateFloatCaption"));
    column->addWidget(caption);
    column->addSpacing(6);
    m_float = new ui::Input(QStringLiteral("0.00"), QStringLiteral("store"), body);
    m_float->setObjectName(QStringLiteral("gateFloat"));
    m_float->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    column->addWidget(m_float);
    m_floatHint = messageLine(QStringLiteral("gateFloatHint"), ui::palette::dangerText, body);
    column->addSpacing(4);
    column->addWidget(m_floatHint);

    m_closeLine = messageLine(QStringLiteral("gateCloseWaiting"), ui::palette::successText, body);
    // This text does not change, so it is set once and refresh() merely switches the line's
    // visibility.
    m_closeLine->setText(registerCloseQueuedText());
    m_closeLine->setAccessibleName(registerCloseQueuedText());
    m_closeLine->setAlignment(Qt::AlignCenter);
    column->addWidget(m_closeLine);
    m_printClose = new ui::Button(QStringLiteral("Imprimir corte"), QStringLiteral("outline"),
                                  QStringLiteral("sm"), body);
    m_printClose->setObjectName(QStringLiteral("gatePrintClose"));
    m_printClose->setIconName(QStringLiteral("printer"));
    // Stays hidden until readWaitingClose() has found a close with a summary to print.
    m_printClose->hide();
    column->addSpacing(6);
    column->addWidget(m_printClose, 0, Qt::AlignHCenter);
    column->addSpacing(10);

    m_errorLine = messageLine(QStringLiteral("gateError"), ui::palette::dangerText, body);
    column->addSpacing(10);
    column->addWidget(m_errorLine);
    column->addSpacing(10);

    m_open = new ui::Button(QStringLiteral("Abrir caja y vender"), QStringLiteral("accent"),
                            QStringLiteral("lg"), body);
    m_open->setObjectName(QStringLiteral("gateOpen"));
    m_open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_open);
    return card;
}

// Runs at construction and again on each session change. A location without an id is left out,
// because submit() needs the id to open a register there.
void CashRegisterGate::fillLocations() {
    std::vector<ui::SelectOption> options;
    for (const AuthLocation& location : useAuth().state().locations)
        if (const std::optional<qint64> id = location.locationId())
            options.push_back({QVariant::fromValue(*id), location.name()});
    // Without the blocker, filling the list or setting the default could emit valueChanged and set
    // m_locationTouched, as if the cashier had chosen, and later refreshes would no longer apply
    // the default.
    const QSignalBlocker block(m_location);
    m_location->setOptions(options, QStringLiteral("Sucursal"));
    // Starts on the first branch; once the cashier chose, a session refresh keeps the choice.
    if (!m_locationTouched && !options.empty())
        m_location->setValue(options.front().value);
    // Needed because the blocked signals cannot trigger it: the open button depends on the
    // select's new value.
    refresh();
}

bool CashRegisterGate::showsFloatHint() const {
    // isHidden() reports the line's own flag. isVisible() would also be false whenever the gate
    // itself is not on screen.
    return !m_floatHint->isHidden();
}

bool CashRegisterGate::showsForeignLine() const {
    return !m_foreignLine->isHidden();
}

void CashRegisterGate::setForeign(bool foreign) {
    m_foreign = foreign;
    refresh();
}

bool CashRegisterGate::showsCloseWaiting() const {
    return !m_closeLine->isHidden();
}

void CashRegisterGate::readWaitingClose() {
    // The outbox is read asynchronously, so the members keep their earlier values until the answer
    // arrives. A failed read is logged and leaves them as they were.
    ui::runFor<std::vector<OutboxItem>>(
        this, waitingRegisterCloses(),
        [this](std::vector<OutboxItem> closes) {
            m_closeWaiting = !closes.empty();
            // Cleared before reading, so a close without a summary, or no close at all, does not
            // leave an older summary printable.
            m_waitingSummary.reset();
            // With several closes waiting, the last in the list is the one offered for printing.
            if (!closes.empty())
                if (const json::value* summary = closes.back().meta.if_contains("summary"))
                    m_waitingSummary = registerSummaryFromJson(*summary);
            refresh();
        },
        [](std::exception_ptr error) {
            logFailure(kScope, QStringLiteral("No se pudo leer el cierre pendiente"), error);
        });
}

void CashRegisterGate::printWaitingClose() {
    // The summary is dereferenced below, so it must exist; m_printing keeps a second click from
    // starting another print.
    if (!m_waitingSummary || m_printing)
        return;
    // Set before setError(), whose refresh() then already shows the button as loading.
    m_printing = true;
    setError(std::nullopt);
    ui::runFor(
        this, printRegisterSummary(*m_waitingSummary),
        [this] {
            m_printing = false;
            refresh();
        },
        [this](std::exception_ptr failure) {
            m_printing = false;
            setError(checkout_text::printFailed(failureMessage(failure)));
        });
}

// Derives the widgets' state from the members and the two fields. It may be called at any time
// after buildCard(), and whoever changes one of the members must call it, directly or through
// setError().
void CashRegisterGate::refresh() {
    // A blank field counts as read, being a float of zero, so the register can be opened with
    // nothing typed. Text the parser refuses brings up the hint and disables the button.
    const bool floatRead = openingFloat(m_float->text()).has_value();
    showLine(m_floatHint, floatRead ? std::nullopt : std::optional<QString>(amountFieldHint()));
    showLine(m_foreignLine, m_foreign ? std::optional<QString>(foreignRegisterText()) : std::nullopt);
    showLine(m_errorLine, m_error);
    m_closeLine->setVisible(m_closeWaiting);
    m_printClose->setVisible(m_closeWaiting && m_waitingSummary.has_value());
    m_printClose->setEnabled(!m_printing);
    m_printClose->setLoading(m_printing);
    // With nothing chosen the value's text is empty; a chosen id such as 12 reads as "12".
    const bool located = !m_location->value().toString().isEmpty();
    m_open->setEnabled(located && floatRead);
    m_open->setLoading(m_busy);
    // Branch and float are locked during an opening, so the form goes on showing the values that
    // were sent.
    m_location->setEnabled(!m_busy);
    m_float->setReadOnly(m_busy);
}

// Passing nullopt clears the line. As this also refreshes, callers change flags such as m_busy
// first.
void CashRegisterGate::setError(std::optional<QString> error) {
    m_error = std::move(error);
    refresh();
}

void CashRegisterGate::submit() {
    const QString chosen = m_location->value().toString();
    const std::optional<Money> initial = openingFloat(m_float->text());
    // Repeats the button's conditions for the Enter key and adds m_busy, so a second opening
    // cannot start while one is running.
    if (m_busy || chosen.isEmpty() || !initial)
        return;
    const qint64 locationId = chosen.toLongLong();
    // Stands in when the session no longer lists the chosen branch. In the loop, a location
    // without an id compares unequal and is passed over.
    QString name = QStringLiteral("Sucursal");
    for (const AuthLocation& location : useAuth().state().locations)
        if (location.locationId() == locationId) {
            name = location.name();
            break;
        }
    // Set before setError(), so its one refresh both removes the old error and locks the form.
    m_busy = true;
    setError(std::nullopt);
    // On success the store change replaces the gate; the done handler only runs if it is still here.
    ui::runFor(
        this, openRegisterAt(locationId, name, *initial),
        [this] {
            m_busy = false;
            refresh();
        },
        [this](std::exception_ptr error) {
            // The log gets the failure's own message, while the cashier sees the wording from
            // openingErrorText().
            logger().warn(kScope, QStringLiteral("No se pudo abrir la caja: ") + failureMessage(error));
            // Released before setError(), whose refresh() then unlocks the fields for another try.
            m_busy = false;
            setError(openingErrorText(error));
        });
}

} // namespace vdr
