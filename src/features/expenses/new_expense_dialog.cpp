/*
 * Runs the form for a new expense on top of a ui::WriteDialog. Field edits are copied into m_form
 * as they happen, and validation, the submission key and the write read m_form, not the widgets,
 * so typed values do not depend on the widgets staying alive. open() creates the two list queries
 * on first use, enables them and fills the selects; closed() disables them again. After a save,
 * done() empties m_form, invalidates the expenses query and emits saved().
 */
#include "features/expenses/new_expense_dialog.h"

#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "components/ui/write_dialog.h"
#include "features/users/users_model.h"
#include "hooks/use_query.h"
#include "lib/auth.h"
#include "lib/dates.h"
#include "lib/erp/sales.h"
#include "lib/json_util.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <boost/json/serialize.hpp>

namespace vdr {

namespace {

// 30 * 60 * 1000 = 1,800,000 ms: a user list loaded within the last half hour still counts as
// fresh.
constexpr qint64 kUsersFreshMs = 30 * 60 * 1000;

// Null data (nothing loaded yet) or data that is no array gives no options, leaving the select
// with its placeholder. The id becomes text because the form keeps its choices as strings: id 7 is
// stored as "7".
std::vector<ui::SelectOption> categoryOptions(const json::value* data) {
    std::vector<ui::SelectOption> options;
    if (data && data->is_array())
        for (const json::value& v : data->get_array()) {
            const ExpenseCategory c(v);
            options.push_back({QString::number(c.id()), c.name()});
        }
    return options;
}

std::vector<ui::SelectOption> userOptions(const json::value* data) {
    std::vector<ui::SelectOption> options;
    if (data && data->is_array())
        for (const json::value& v : data->get_array()) {
            const ErpUser u(v);
            options.push_back({QString::number(u.id()), userName(u)});
        }
    return options;
}

std::vector<ui::SelectOption> locationOptions() {
    std::vector<ui::SelectOption> options;
    // A location without an id is left out, as there would be no value to store for it.
    for (const AuthLocation& l : useBusiness().locations)
        if (const auto id = l.locationId())
            options.push_back({QString::number(*id), l.name()});
    return options;
}

// Options replaced under a choice keep the choice (a refresh must not undo what was picked).
void setOptionsKeeping(ui::Select* select, const std::vector<ui::SelectOption>& options,
                       const QString& placeholder, const QString& chosen) {
    if (!select)
        return;
    // Callers pass a field of m_form as `chosen`, by reference. A valueChanged emitted while the
    // options are replaced would write to that same field, and the choice would be lost before
    // setValue could restore it.
    const QSignalBlocker block(select);
    select->setOptions(options, placeholder);
    select->setValue(chosen);
}

// The body sent, without its time: the same expense sent again is the same submission.
std::string keyedBody(const ExpenseForm& form) {
    // Reads the form with the same function as validation and the write. The time passed here
    // differs from call to call, which is why it is taken out again below; left in, a retry would
    // get different content.
    auto read = readExpenseForm(form, useBusiness().locations, transactionTimestamp());
    if (auto* expense = std::get_if<NewExpense>(&read)) {
        json::object body = expense->toJson();
        body.erase("transaction_date");
        return json::serialize(body);
    }
    return {};
}

} // namespace

NewExpenseDialog::NewExpenseDialog(QWidget* owner)
    : QObject(owner),
      m_dialog(new ui::WriteDialog(owner, QStringLiteral("Nuevo gasto"), QStringLiteral("Registrar gasto"))) {
    // Makes the dialog a child of this object, so it is destroyed together with the object that
    // its callbacks capture.
    m_dialog->setParent(this);
    m_dialog->setForm([this] { return buildForm(); });
    m_dialog->setValidate([this] {
        // readExpenseForm gives either an expense or the line that says what is wrong. That line
        // is returned as it is; an empty string means the form can be sent.
        const auto read = readExpenseForm(m_form, useBusiness().locations, transactionTimestamp());
        const QString* line = std::get_if<QString>(&read);
        return line ? *line : QString();
    });
    m_dialog->setKeyedContent([this] { return keyedBody(m_form); });
    m_dialog->setWrite(
        [this](std::string key) {
            // The form is read again so that the expense carries the time of the write. std::get
            // throws if the result is an error line, so this counts on validation having accepted
            // the form first.
            auto read = readExpenseForm(m_form, useBusiness().locations, transactionTimestamp());
            return submitExpense(std::get<NewExpense>(std::move(read)), std::move(key));
        },
        NeedsId::Yes, QStringLiteral("No se pudo registrar el gasto."));
    connect(m_dialog, &ui::WriteDialog::closed, this, &NewExpenseDialog::closed);
    connect(m_dialog, &ui::WriteDialog::saved, this, &NewExpenseDialog::done);
}

NewExpenseDialog::~NewExpenseDialog() = default;

bool NewExpenseDialog::isOpen() const {
    return m_dialog->isOpen();
}

bool NewExpenseDialog::isSaving() const {
    return m_dialog->isBusy();
}

ui::Modal* NewExpenseDialog::modal() const {
    return &m_dialog->modal();
}

void NewExpenseDialog::open() {
    if (isOpen())
        return;
    // Must come first: both observers are null until bindLists() has run once.
    bindLists();
    m_categories->setEnabled(true);
    m_users->setEnabled(true);
    // m_form may still hold an expense from an earlier opening, so the button's state comes from
    // it and not from an assumed empty form.
    m_dialog->setCanConfirm(expenseFormReady(m_form));
    m_dialog->open();
    // Named as the screen's tests and automation know them.
    m_dialog->confirmButton()->setObjectName(QStringLiteral("expenseSubmit"));
    m_dialog->confirmButton()->setIconName(QStringLiteral("receipt"));
    m_dialog->cancelButton()->setObjectName(QStringLiteral("expenseCancel"));
    m_dialog->errorLabel()->setObjectName(QStringLiteral("expenseError"));
    // Has to follow m_dialog->open(), because refreshLists() does nothing while the dialog is
    // closed. It shows data the queries already hold without waiting for a change signal.
    refreshLists();
    // Focus is set on the next turn of the event loop, after open() has returned. With the field
    // as the timer's context, the call is dropped if the field is destroyed before then.
    if (m_amount)
        QTimer::singleShot(0, m_amount, [amount = m_amount] {
            if (amount)
                amount->setFocus(Qt::OtherFocusReason);
        });
}

void NewExpenseDialog::close() {
    m_dialog->close();
}

void NewExpenseDialog::closed() {
    // bindLists() sets both observers together, so one check covers the two.
    if (m_categories) {
        m_categories->setEnabled(false);
        m_users->setEnabled(false);
    }
}

void NewExpenseDialog::bindLists() {
    // The observers are kept for later openings; running the rest twice would add a second pair of
    // queries and connections.
    if (m_categories)
        return;
    QueryOptions categories;
    // Starts disabled, like the users query, so the change signals are connected before open()
    // lets either query run.
    categories.enabled = false;
    m_categories = useQuery(this, QueryKey{kExpenseCategoriesKey}, fetchExpenseCategories, categories);
    QueryOptions users;
    users.enabled = false;
    users.staleTime = kUsersFreshMs;
    m_users = useQuery(this, QueryKey{kUsersAllKey}, fetchUsers, users);
    connect(m_categories, &QueryObserver::changed, this, &NewExpenseDialog::refreshLists);
    connect(m_users, &QueryObserver::changed, this, &NewExpenseDialog::refreshLists);
}

// Builds new field widgets and points the members at them. The text fields are given their value
// from m_form before textChanged is connected, so restoring does not echo back into the form. The
// selects are left without options here; refreshLists() fills them and restores their choices.
QWidget* NewExpenseDialog::buildForm() {
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_amount = new ui::Input(QStringLiteral("Monto *"), QString(), body);
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_amount->setText(m_form.amount);
    connect(m_amount, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_form.amount = text;
        m_dialog->setCanConfirm(expenseFormReady(m_form));
    });
    column->addWidget(m_amount);

    m_category = new ui::Select(body);
    m_category->setObjectName(QStringLiteral("expenseCategory"));
    connect(m_category, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_form.category = v.toString(); });
    column->addWidget(m_category);

    auto* pair = new QHBoxLayout();
    pair->setSpacing(12);
    m_location = new ui::Select(body);
    m_location->setObjectName(QStringLiteral("expenseLocation"));
    connect(m_location, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_form.location = v.toString(); });
    m_forUser = new ui::Select(body);
    m_forUser->setObjectName(QStringLiteral("expenseForUser"));
    connect(m_forUser, &ui::Select::valueChanged, this,
            [this](const QVariant& v) { m_form.forUser = v.toString(); });
    pair->addWidget(m_location, 1);
    pair->addWidget(m_forUser, 1);
    column->addLayout(pair);

    m_ref = new ui::Input(QStringLiteral("Referencia (opcional)"), QString(), body);
    m_ref->setObjectName(QStringLiteral("expenseRef"));
    m_ref->setText(m_form.ref);
    connect(m_ref, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.ref = t; });
    column->addWidget(m_ref);

    m_note = new ui::Input(QStringLiteral("¿De qué fue el gasto? (nota)"), QString(), body);
    m_note->setObjectName(QStringLiteral("expenseNote"));
    m_note->setText(m_form.note);
    connect(m_note, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.note = t; });
    column->addWidget(m_note);
    return body;
}

void NewExpenseDialog::refreshLists() {
    // Query changes that arrive while the dialog is closed are skipped, since open() fills the
    // lists again anyway.
    if (!isOpen())
        return;
    setOptionsKeeping(m_category, categoryOptions(m_categories ? m_categories->data() : nullptr),
                      QStringLiteral("Categoría"), m_form.category);
    setOptionsKeeping(m_location, locationOptions(), QStringLiteral("Sucursal"), m_form.location);
    setOptionsKeeping(m_forUser, userOptions(m_users ? m_users->data() : nullptr),
                      QStringLiteral("Para quién"), m_form.forUser);
}

// The form is emptied and the query invalidated before the signal, so a listener of saved()
// already finds form() blank.
void NewExpenseDialog::done() {
    m_form = {};
    queryClient().invalidate(QueryKey{kExpensesKey});
    Q_EMIT saved();
}

} // namespace vdr
