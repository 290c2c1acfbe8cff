#include "features/expenses/new_expense_dialog.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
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

constexpr qint64 kUsersFreshMs = 30 * 60 * 1000;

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
    const QSignalBlocker block(select);
    select->setOptions(options, placeholder);
    select->setValue(chosen);
}

} // namespace

NewExpenseDialog::NewExpenseDialog(QWidget* owner)
    : QObject(owner), m_modal(new ui::Modal(owner, QStringLiteral("Nuevo gasto"))) {
    m_modal->setBody([this] { return buildBody(); });
    m_modal->setFooter([this] { return buildFooter(); });
    connect(m_modal, &ui::Modal::closeRequested, this, [this] {
        if (!m_saving)
            close();
    });
}

NewExpenseDialog::~NewExpenseDialog() = default;

bool NewExpenseDialog::isOpen() const {
    return m_modal->isOpen();
}

void NewExpenseDialog::open() {
    // A line left from an earlier attempt would read as this one's.
    if (!m_saving)
        m_error.clear();
    bindLists();
    m_categories->setEnabled(true);
    m_users->setEnabled(true);
    m_modal->setOpen(true);
    refreshLists();
    refreshState();
    if (m_amount)
        QTimer::singleShot(0, m_amount, [amount = m_amount] {
            if (amount)
                amount->setFocus(Qt::OtherFocusReason);
        });
}

void NewExpenseDialog::close() {
    m_modal->setOpen(false);
    if (m_categories) {
        m_categories->setEnabled(false);
        m_users->setEnabled(false);
    }
}

void NewExpenseDialog::bindLists() {
    if (m_categories)
        return;
    QueryOptions categories;
    categories.enabled = false;
    m_categories = useQuery(this, QueryKey{kExpenseCategoriesKey}, fetchExpenseCategories, categories);
    QueryOptions users;
    users.enabled = false;
    users.staleTime = kUsersFreshMs;
    m_users = useQuery(this, QueryKey{kUsersAllKey}, fetchUsers, users);
    connect(m_categories, &QueryObserver::changed, this, &NewExpenseDialog::refreshLists);
    connect(m_users, &QueryObserver::changed, this, &NewExpenseDialog::refreshLists);
}

QWidget* NewExpenseDialog::buildBody() {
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
        refreshState();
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

    m_errorBox = new QLabel(body);
    m_errorBox->setObjectName(QStringLiteral("expenseError"));
    m_errorBox->setProperty("errorBox", true);
    m_errorBox->setWordWrap(true);
    m_errorBox->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3; "
                                             "border-radius: 10px; padding: 10px 12px; }")
                                  .arg(ui::css(ui::palette::dangerSurface), ui::css(ui::palette::dangerText),
                                       ui::css(ui::palette::dangerBorder)));
    m_errorBox->hide();
    column->addWidget(m_errorBox);
    return body;
}

QWidget* NewExpenseDialog::buildFooter() {
    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    m_cancel =
        new ui::Button(QStringLiteral("Cancelar"), QStringLiteral("ghost"), QStringLiteral("md"), footer);
    m_cancel->setObjectName(QStringLiteral("expenseCancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_saving)
            close();
    });
    m_submit = new ui::Button(QStringLiteral("Registrar gasto"), QStringLiteral("accent"),
                              QStringLiteral("md"), footer);
    m_submit->setObjectName(QStringLiteral("expenseSubmit"));
    m_submit->setIconName(QStringLiteral("receipt"));
    connect(m_submit, &QPushButton::clicked, this, &NewExpenseDialog::save);
    row->addWidget(m_cancel);
    row->addWidget(m_submit);
    return footer;
}

void NewExpenseDialog::refreshLists() {
    if (!isOpen())
        return;
    setOptionsKeeping(m_category, categoryOptions(m_categories ? m_categories->data() : nullptr),
                      QStringLiteral("Categoría"), m_form.category);
    setOptionsKeeping(m_location, locationOptions(), QStringLiteral("Sucursal"), m_form.location);
    setOptionsKeeping(m_forUser, userOptions(m_users ? m_users->data() : nullptr),
                      QStringLiteral("Para quién"), m_form.forUser);
}

void NewExpenseDialog::refreshState() {
    if (m_submit) {
        m_submit->setLoading(m_saving);
        m_submit->setEnabled(expenseFormReady(m_form) && !m_saving);
    }
    if (m_cancel)
        m_cancel->setEnabled(!m_saving);
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_amount, m_category, m_location, m_forUser, m_ref, m_note})
        if (field)
            field->setEnabled(!m_saving);
    if (m_errorBox) {
        m_errorBox->setText(m_error);
        m_errorBox->setAccessibleName(m_error);
        m_errorBox->setVisible(!m_error.isEmpty());
        m_modal->fitToContent();
    }
}

void NewExpenseDialog::save() {
    if (m_saving || !expenseFormReady(m_form))
        return;
    m_error.clear();
    auto read = readExpenseForm(m_form, useBusiness().locations, transactionTimestamp());
    if (auto* line = std::get_if<QString>(&read)) {
        m_error = *line;
        refreshState();
        return;
    }
    NewExpense expense = std::get<NewExpense>(std::move(read));
    json::object keyed = expense.toJson();
    keyed.erase("transaction_date");
    const std::string body = json::serialize(keyed);
    if (m_key.empty() || body != m_keyedBody) {
        m_key = newIdempotencyKey();
        m_keyedBody = body;
    }
    m_saving = true;
    refreshState();
    ui::runFor<json::value>(
        this, submitExpense(std::move(expense), m_key), [this](json::value) { finish(true, {}); },
        [this](std::exception_ptr error) { finish(false, expenseSaveErrorText(error)); });
}

void NewExpenseDialog::finish(bool ok, const QString& error) {
    m_saving = false;
    if (!ok) {
        m_error = error;
        refreshState();
        return;
    }
    m_form = {};
    m_key.clear();
    m_keyedBody.clear();
    m_error.clear();
    close();
    queryClient().invalidate(QueryKey{kExpensesKey});
    Q_EMIT saved();
}

} // namespace vdr
