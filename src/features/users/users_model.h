#pragma once

// What the users screen shows and sends, free of widgets: the search filter, the card texts and
// the edit form read into the changes of an update.

#include "lib/erp/business.h"
#include "lib/query/query_client.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <exception>
#include <vector>

namespace vdr {

// Shared with the expense form's list of people.
inline constexpr char kUsersAllKey[] = "users-all";
// The right the server asks for before it changes a user.
inline constexpr char kUserUpdatePermission[] = "user.update";

// A user passes when the search, lower-cased, is in its display name, user name or e-mail.
bool userMatches(const ErpUser& user, const QString& search);
// The positions of the users that pass, in the order received.
std::vector<int> filterUsers(const std::vector<ErpUser>& users, const QString& search);
// The card's round badge: the display name's first character, upper-cased.
QString userBadgeLetter(const ErpUser& user);
// The file "Exportar CSV" writes: the cards shown, in their order (name, user name, e-mail, role
// and "Activo"/"Inactivo").
QByteArray usersCsv(const std::vector<ErpUser>& users);
// The grid's columns: one on narrow windows, two from 640 px, three from 1024 px.
int userGridColumns(int width);

struct UserForm {
    QString firstName;
    QString lastName;
    QString email;
    bool active = false;
    bool operator==(const UserForm&) const = default;
};
// The form as the dialog opens for a user (last name from `last_name`, else `surname`).
UserForm userFormFor(const ErpUser& user);
// Names and e-mail trimmed and left out when empty (the server keeps its value); is_active always.
UserChanges userChangesFrom(const UserForm& form);

QCoro::Task<boost::json::value> fetchUsers();
// Updates the user; fails unless the answer names the user.
QCoro::Task<boost::json::value> saveUser(qint64 id, UserChanges changes);
// The line shown when saving failed: the server's message, else "No se pudo actualizar.".
QString userSaveErrorText(std::exception_ptr error);

} // namespace vdr
