/*
 * Turns users into what the cards, the CSV file and the edit form need, and turns the form back
 * into an update. Loading goes through JSON: fetchUsers returns the raw records as an array, from
 * which the users screen builds its users again. saveUser checks the server's answer before
 * handing it on.
 */
#include "features/users/users_model.h"

#include "lib/csv_export.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/json_util.h"
#include "lib/write_answer.h"

namespace vdr {

namespace {

// " Ana " gives "Ana"; blanks alone give no value.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

bool userMatches(const ErpUser& user, const QString& search) {
    // The search is lower-cased but not trimmed, so a space typed at its end has to match as well.
    const QString needle = search.toLower();
    if (needle.isEmpty())
        return true;
    for (const QString& field :
         {userName(user), user.username().value_or(QString()), user.email().value_or(QString())})
        if (!field.isEmpty() && field.toLower().contains(needle))
            return true;
    return false;
}

std::vector<int> filterUsers(const std::vector<ErpUser>& users, const QString& search) {
    std::vector<int> rows;
    for (int i = 0; i < int(users.size()); ++i)
        if (userMatches(users[size_t(i)], search))
            rows.push_back(i);
    return rows;
}

QString userBadgeLetter(const ErpUser& user) {
    return userName(user).left(1).toUpper();
}

QByteArray usersCsv(const std::vector<ErpUser>& users) {
    std::vector<CsvRow> rows;
    rows.reserve(users.size());
    for (const ErpUser& u : users)
        rows.push_back({userName(u), u.username().value_or(QString()), u.email().value_or(QString()),
                        u.roleName().value_or(QString()),
                        u.isActive() ? QStringLiteral("Activo") : QStringLiteral("Inactivo")});
    return csvDocument({QStringLiteral("Nombre"), QStringLiteral("Usuario"), QStringLiteral("Correo"),
                        QStringLiteral("Rol"), QStringLiteral("Estado")},
                       rows);
}

int userGridColumns(int width) {
    // Checked from the widest down: 1023 gives 2 columns, 1024 gives 3.
    return width >= 1024 ? 3 : width >= 640 ? 2 : 1;
}

UserForm userFormFor(const ErpUser& user) {
    UserForm form;
    form.firstName = user.firstName().value_or(QString());
    // The surname counts only when the last name is absent. On saving, the field is sent as
    // last_name whichever of the two it came from.
    form.lastName = user.lastName().value_or(user.surname().value_or(QString()));
    form.email = user.email().value_or(QString());
    form.active = user.isActive();
    return form;
}

UserChanges userChangesFrom(const UserForm& form) {
    UserChanges changes;
    changes.first_name = trimmedOrNone(form.firstName);
    changes.last_name = trimmedOrNone(form.lastName);
    changes.email = trimmedOrNone(form.email);
    changes.is_active = form.active;
    return changes;
}

QCoro::Task<json::value> fetchUsers() {
    std::vector<ErpUser> users = co_await getUsers();
    json::array rows;
    rows.reserve(users.size());
    // The raw record is moved out of each user, so the vector must not be read after this loop.
    for (ErpUser& u : users)
        rows.emplace_back(std::move(u.raw()));
    co_return rows;
}

QCoro::Task<json::value> saveUser(qint64 id, UserChanges changes) {
    json::value answer = co_await updateUser(id, std::move(changes));
    // Checked before co_return, so a caller never receives an answer that fails here.
    checkWriteAnswer(answer, NeedsId::Yes);
    co_return answer;
}

QString userSaveErrorText(std::exception_ptr error) {
    return actionErrorText(error, QStringLiteral("No se pudo actualizar."));
}

} // namespace vdr
