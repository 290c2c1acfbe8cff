/*
 * Runs the user list's helpers on records built from literal JSON, then saves through a scripted
 * answer. The editing path is a chain: userFormFor turns a record into form fields,
 * userChangesFrom turns the fields into a partial body, and saveUser sends that body with PUT and
 * throws if the answer holds an error. The filter, badge and column checks need no request.
 */
#include "erp_wire_support.h"
#include "features/users/users_model.h"

#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

ErpUser user(std::string_view json) {
    return ErpUser(J(json));
}

// "gmail" sits in a different field of each middle record: the e-mail of id 2, the username of id
// 3 and the first name of id 4. A filter that skipped one of these fields would lose a row.
std::vector<ErpUser> team() {
    return {
        user(
            R"({"id":1,"username":"admin","first_name":"Ana","last_name":"Morales","email":"ana@laceiba.gt"})"),
        user(R"({"id":2,"username":"luis","first_name":"Luis","email":"Luis.Perez@GMail.com"})"),
        user(R"({"id":3,"username":"gmailero","first_name":"Pedro"})"),
        user(R"({"id":4,"first_name":"Gmail","surname":"Fan"})"),
        user(R"({"id":5,"username":"sofia","email":"sofia@yahoo.com"})")};
}

} // namespace

TEST(UsersFilter, MatchesNameUsernameOrEmailInAnyCase) {
    struct Case {
        const char* search;
        // Positions in team(), not user ids: "gmail" finds ids 2, 3 and 4, so the expected rows
        // are 1, 2 and 3.
        std::vector<int> rows;
    } cases[] = {
        {"", {0, 1, 2, 3, 4}},
        {"gmail", {1, 2, 3}},
        {"GMAIL", {1, 2, 3}},
        {"ana morales", {0}},
        {"usuario", {}}, // the fallback display name only counts for users without any
                         // name
        {"@", {0, 1, 4}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(filterUsers(team(), QString::fromUtf8(c.search)), c.rows);
    }
    EXPECT_TRUE(userMatches(user(R"({"id":8})"), QStringLiteral("usuario 8")));
}

TEST(UsersCard, BadgeAndColumns) {
    EXPECT_EQ(userBadgeLetter(user(R"({"id":9})")), QStringLiteral("U"));
    EXPECT_EQ(userBadgeLetter(user(R"({"id":9,"first_name":"ángel"})")), QStringLiteral("Á"));
    // The widths lie on both sides of each limit: 639 still gives one column and 640 already two,
    // 1023 two and 1024 three.
    EXPECT_EQ(userGridColumns(639), 1);
    EXPECT_EQ(userGridColumns(640), 2);
    EXPECT_EQ(userGridColumns(1023), 2);
    EXPECT_EQ(userGridColumns(1024), 3);
}

TEST(UsersForm, OpensFromTheUserAndSendsOnlyWhatIsFilled) {
    // With no last_name in the record, surname fills the last name, yet it is sent back as
    // last_name. The flag goes out as the number 0 or 1, not as a boolean.
    const ErpUser inactive = user(R"({"id":6,"first_name":"Pedro","surname":"Castillo","is_active":0})");
    const UserForm form = userFormFor(inactive);
    EXPECT_EQ(form, (UserForm{"Pedro", "Castillo", "", false}));
    EXPECT_EQ(json::value(userChangesFrom(form).toJson()),
              J(R"({"first_name":"Pedro","last_name":"Castillo","is_active":0})"));

    EXPECT_TRUE(userFormFor(user(R"({"id":1,"is_active":true})")).active);
    EXPECT_TRUE(userFormFor(user(R"({"id":1,"is_active":1})")).active);
    // When both keys are present, last_name wins over surname.
    EXPECT_EQ(userFormFor(user(R"({"id":1,"last_name":"L","surname":"S"})")).lastName, QStringLiteral("L"));

    // An emptied e-mail is not sent; blanks around the names go.
    EXPECT_EQ(json::value(userChangesFrom(UserForm{"  Ana ", "", "  ", true}).toJson()),
              J(R"({"first_name":"Ana","is_active":1})"));
}

TEST(UsersSaveError, ServerMessageElseFixedText) {
    EXPECT_EQ(userSaveErrorText(std::make_exception_ptr(ApiError(403, "Tu usuario no tiene permiso."))),
              QStringLiteral("Tu usuario no tiene permiso."));
    EXPECT_EQ(userSaveErrorText(std::make_exception_ptr(OfflineError())),
              QStringLiteral("No se pudo actualizar."));
}

struct UsersWire : ErpWireTest {};

TEST_F(UsersWire, SaveChecksTheAnswer) {
    answer(R"({"data":{"id":6,"first_name":"Pedro"}})");
    run(saveUser(6, userChangesFrom(UserForm{"Pedro", "", "", true})));
    EXPECT_EQ(sent().method, QByteArray("PUT"));
    EXPECT_EQ(target(), "/connector/api/user/6");

    clear();
    answer(R"([{"error":{"message":"El correo no es válido."}}])");
    try {
        run(saveUser(6, UserChanges{}));
        // Reached only if saveUser returns normally, which would tell the user that a refused
        // change was saved.
        ADD_FAILURE() << "an error body passed as saved";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.message(), "El correo no es válido.");
    }
}
