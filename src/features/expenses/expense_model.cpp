/*
 * Turns expense records into the texts shown for them, and a typed form into the request that
 * creates an expense. The display functions pass optional texts through present(), so a missing
 * text and a blank one lead to the same fallback. On the way in, readExpenseForm() gives either a
 * body or a message, and submitExpense() posts such a body with its key. The fetch functions hand
 * back plain JSON arrays, from which a caller rebuilds the typed objects.
 */
#include "features/expenses/expense_model.h"

#include "lib/api.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/write_answer.h"

namespace vdr {

namespace {

// Absent and whitespace-only both come back as an empty string, so callers need just one isEmpty()
// test.
QString present(const std::optional<QString>& text) {
    return text ? text->trimmed() : QString();
}

QString fallbackName(const Expense& expense) {
    return QStringLiteral("Gasto #%1").arg(expense.id());
}

QString dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Prefers the ready-made "name" field. Otherwise it joins the first name and surname, skipping a
// blank one so that no stray space is left, and falls back to a dash when both are blank.
QString personName(const ErpUser& person) {
    if (const QString name = present(person.text("name")); !name.isEmpty())
        return name;
    QStringList parts;
    for (const QString& part : {present(person.firstName()), present(person.surname())})
        if (!part.isEmpty())
            parts.append(part);
    return dash(parts.join(QLatin1Char(' ')));
}

// Just the exact value "paid" is translated. Another status is shown as the server sent it, and a
// blank one as a dash.
QString paymentStatusText(const Expense& expense) {
    const QString status = present(expense.paymentStatus());
    return status == QLatin1String("paid") ? QStringLiteral("Pagado") : dash(status);
}

// The whole trimmed text has to be a number that fits 64 bits: " 12 " gives 12, while "", "12a"
// and an overflowing number give none. An unusable id is therefore treated like an empty field.
std::optional<qint64> idFromField(const QString& text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

QString expenseTitle(const Expense& expense) {
    if (const QString category = present(expense.categoryName()); !category.isEmpty())
        return category;
    if (const QString ref = present(expense.refNo()); !ref.isEmpty())
        return ref;
    return fallbackName(expense);
}

QString expenseSubtitle(const Expense& expense) {
    QString line = expense.transactionDate().left(10);
    if (const QString note = present(expense.additionalNotes()); !note.isEmpty())
        line += QStringLiteral(" · ") + note;
    return line;
}

Money expenseAmount(const Expense& expense) {
    return expense.money("final_total");
}

QString expenseDetailTitle(const Expense& expense) {
    const QString ref = present(expense.refNo());
    return ref.isEmpty() ? fallbackName(expense) : ref;
}

std::vector<DetailRow> expenseDetailRows(const Expense& expense) {
    // Sixteen characters keep the date, hour and minute: "2024-05-03T14:30:00" becomes "2024-05-03
    // 14:30". A shorter text is kept whole, and an empty one ends up as a dash.
    QString when = expense.transactionDate().left(16);
    when.replace(QLatin1Char('T'), QLatin1Char(' '));
    std::vector<DetailRow> rows{
        {QStringLiteral("Categoría"), dash(present(expense.categoryName()))},
        {QStringLiteral("Fecha"), dash(when)},
        {QStringLiteral("Estado de pago"), paymentStatusText(expense)},
    };
    if (const auto person = expense.expenseFor())
        rows.push_back({QStringLiteral("Para"), personName(*person)});
    if (const QString note = present(expense.additionalNotes()); !note.isEmpty())
        rows.push_back({QStringLiteral("Nota"), note});
    return rows;
}

bool expenseFormReady(const ExpenseForm& form) {
    return !form.amount.trimmed().isEmpty();
}

std::variant<NewExpense, QString> readExpenseForm(const ExpenseForm& form,
                                                  const std::vector<AuthLocation>& locations,
                                                  const QString& timestamp) {
    const std::optional<Money> amount = parseAmount(form.amount);
    if (!amount)
        return amountFieldHint();
    // Parsing can succeed and still give zero, for example for "0", so the sign is checked
    // separately on the cents.
    if (amount->cents() <= 0)
        return QStringLiteral("El monto del gasto debe ser mayor que cero.");
    NewExpense expense;
    // The chosen location wins. Without one, the first location of the session is used if it has
    // an id; later entries are not tried, and the form is refused with a message.
    if (const auto chosen = idFromField(form.location))
        expense.location_id = *chosen;
    else if (!locations.empty() && locations.front().locationId())
        expense.location_id = *locations.front().locationId();
    else
        return QStringLiteral("Tu sesión no tiene sucursales: no se puede registrar el gasto.");
    expense.final_total = amount->toMajor();
    expense.transaction_date = timestamp;
    if (const auto category = idFromField(form.category))
        expense.expense_category_id = *category;
    if (const auto person = idFromField(form.forUser))
        expense.expense_for = *person;
    expense.ref_no = trimmedOrNone(form.ref);
    expense.additional_notes = trimmedOrNone(form.note);
    // The expense goes out with a single cash line for its full amount, copied from final_total so
    // the two cannot differ.
    SellPaymentLine cash;
    cash.amount = expense.final_total;
    cash.method = "cash";
    cash.account_id = std::optional<qint64>();
    expense.payment = std::vector<SellPaymentLine>{cash};
    return expense;
}

QCoro::Task<json::value> fetchExpenses() {
    ExpenseQuery query;
    query.per_page = kExpensePageSize;
    std::vector<Expense> expenses = co_await listExpenses(query);
    json::array rows;
    rows.reserve(expenses.size());
    // The typed objects are dropped when the function ends, so their JSON can be moved out instead
    // of copied.
    for (Expense& e : expenses)
        rows.emplace_back(std::move(e.raw()));
    co_return rows;
}

QCoro::Task<json::value> fetchExpenseCategories() {
    std::vector<ExpenseCategory> categories = co_await getExpenseCategories();
    json::array rows;
    for (ExpenseCategory& c : categories)
        rows.emplace_back(std::move(c.raw()));
    co_return rows;
}

// Both arguments are taken by value because the coroutine's frame must keep them alive across the
// co_await. A retry has to pass the same key again, since none is made here.
QCoro::Task<json::value> submitExpense(NewExpense expense, std::string idempotencyKey) {
    json::object body = expense.toJson();
    body["idempotency_key"] = idempotencyKey;
    json::value answer = co_await api().post("connector/api/expense", json::value(std::move(body)));
    checkWriteAnswer(answer, NeedsId::Yes);
    co_return answer;
}

QString expenseSaveErrorText(std::exception_ptr error) {
    return actionErrorText(error, QStringLiteral("No se pudo registrar el gasto."));
}

} // namespace vdr
