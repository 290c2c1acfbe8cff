/*
 * Drives the users screen as a person would, against canned HTTP answers: load the cards, search,
 * export, open a card and save it. The fixture registers a good list and a good save before each
 * test, and a test registers another answer just before the step that should meet it. Results are
 * read from the card model, from widgets found by object name and from the recorded PUT bodies.
 * Requests finish through the event loop, so a test waits for the list before it touches a card.
 */
#include "components/ui/button.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "features/users/edit_user_dialog.h"
#include "features/users/users_screen.h"
#include "lib/json_util.h"
#include "lib/query/query_client.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

// Each row takes another path: a full record with last_name, one with surname and a mixed-case
// address, an inactive one without an address, and one with nothing but an id.
constexpr char kTeam[] =
    R"({"data":[{"id":1,"username":"admin","first_name":"Ana","last_name":"Morales","email":"ana@laceiba.gt","is_active":1,"role_name":"Admin#1"},
               {"id":4,"username":"luis","first_name":"Luis","surname":"Pérez","email":"Luis.Perez@GMail.com","is_active":1},
               {"id":6,"username":"bodega","first_name":"Pedro","surname":"Castillo","is_active":0},
               {"id":9}]})";

struct UsersTest : ScreenTest {
    UsersScreen* screen = nullptr;

    // The base fixture is set up first, as the answers are registered on it.
    void SetUp() override {
        ScreenTest::SetUp();
        answerList(200);
        answerSave(200, R"({"data":{"id":6}})");
    }

    // A status other than 200 gets a body with the message "x", which lets a test see that the
    // screen shows its own wording instead.
    void answerList(int status, int delayMs = 0) {
        answer("GET", "/connector/api/user", status,
               status == 200 ? QByteArray(kTeam) : QByteArray(R"({"message":"x"})"), delayMs);
    }
    void answerSave(int status, QByteArray body, int delayMs = 0) {
        answer("PUT", "/", status, std::move(body), delayMs);
    }
    void session(const char* role, json::array permissions) { signIn(role, std::move(permissions)); }
    // The width decides the grid's columns: the default 1100 gives three, 600 gives one.
    void open(int width = 1100) { screen = &show(std::make_unique<UsersScreen>(), width, 800); }
    template <typename T> T* find(const char* name) const {
        return screen->findChild<T*>(QString::fromLatin1(name));
    }
    // Gives null while the dialog has no panel or the panel lacks that widget, so it can be polled
    // while the dialog opens and can prove that a button was left out.
    template <typename T> T* inDialog(const char* name) const {
        QWidget* panel = screen->editDialog()->modal()->panel();
        return panel ? panel->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Reads the model behind the grid, so the list shows the filter and the order at once.
    QStringList names() const {
        QStringList out;
        for (int i = 0; i < screen->cards()->rowCount(); ++i)
            out << screen->cards()->index(i).data().toString();
        return out;
    }
    // The row counts within the cards the search leaves, not within the whole team. Waiting for
    // the email field makes sure the form exists before a test fills it in.
    void openCard(int row) {
        find<UserGridView>("usersGrid")->activateRow(row);
        VDR_WAIT_TRUE(inDialog<ui::Input>("editUserEmail") != nullptr);
    }
    // A hidden label counts as no error, even if it still holds old text.
    QString errorLine() const {
        auto* box = inDialog<QLabel>("editUserError");
        return box && box->isVisible() ? box->text() : QString();
    }
    // Bodies are compared as parsed JSON, so the order of the keys does not matter.
    std::vector<json::value> puts() const {
        std::vector<json::value> out;
        for (const RecordedRequest* r : requests("/", "PUT"))
            out.push_back(*parseJson(std::string_view(r->body.constData(), size_t(r->body.size()))));
        return out;
    }
};

} // namespace

TEST_F(UsersTest, CardsLoadAndTheSearchFiltersThem) {
    // The delay keeps the answer away long enough to see that the grid is hidden while loading.
    answerList(200, 300);
    open();
    EXPECT_FALSE(find<UserGridView>("usersGrid")->isVisible());
    // "Pérez" comes from surname, and the row with only an id falls back to "Usuario 9".
    VDR_WAIT_EQ(names(), (QStringList{"Ana Morales", "Luis Pérez", "Pedro Castillo", "Usuario 9"}));
    auto* grid = find<UserGridView>("usersGrid");
    EXPECT_TRUE(grid->isVisible());
    EXPECT_EQ(grid->columns(), 3);
    EXPECT_EQ(grid->rowName(0), QStringLiteral("Ana Morales, Activo, @admin, ana@laceiba.gt, Admin#1"));
    // Missing parts are skipped, leaving no empty places between the commas.
    EXPECT_EQ(grid->rowName(2), QStringLiteral("Pedro Castillo, Inactivo, @bodega"));
    EXPECT_EQ(screen->cards()->index(3).data(UserCardsModel::BadgeRole).toString(), QStringLiteral("U"));

    // Matches Luis only through his address, GMail.com, so the search covers the email and ignores
    // case.
    find<ui::Input>("usersSearch")->setText(QStringLiteral("GMAIL"));
    EXPECT_EQ(names(), QStringList{"Luis Pérez"});
    find<ui::Input>("usersSearch")->setText(QStringLiteral("nadie"));
    EXPECT_TRUE(find<QWidget>("usersEmpty")->isVisible());
    EXPECT_FALSE(grid->isVisible());
}

TEST_F(UsersTest, ExportWritesTheCardsTheSearchLeaves) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("equipo.csv"));
    QString suggested;
    // The path prompt is shared by all export buttons. It is put back right after the click,
    // before any assertion can leave the test, because the replacement refers to locals of this
    // test.
    const ui::CsvExportButton::AskPath before = ui::CsvExportButton::askPath();
    ui::CsvExportButton::setAskPath([&](QWidget*, const QString& name) {
        suggested = name;
        return path;
    });
    open();
    VDR_WAIT_EQ(screen->cards()->rowCount(), 4);
    // "l" is found in Ana's, Luis's and Pedro's data but not in "Usuario 9", so three of the four
    // cards are exported.
    find<ui::Input>("usersSearch")->setText(QStringLiteral("l"));
    named(screen, QStringLiteral("Exportar CSV"))->click();
    ui::CsvExportButton::setAskPath(before);
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("usuarios-"))) << suggested.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared byte for byte: a UTF-8 byte order mark, CRLF line ends, and an empty field where
    // the address or role is missing.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF") +
                                  QStringLiteral("Nombre,Usuario,Correo,Rol,Estado\r\n"
                                                 "Ana Morales,admin,ana@laceiba.gt,Admin#1,Activo\r\n"
                                                 "Luis Pérez,luis,Luis.Perez@GMail.com,,Activo\r\n"
                                                 "Pedro Castillo,bodega,,,Inactivo\r\n")
                                      .toUtf8());
}

TEST_F(UsersTest, AFailedListShowsTheErrorCardAndRetries) {
    answerList(403);
    open(600);
    auto* error = find<ui::ErrorState>("usersError");
    VDR_WAIT_TRUE(error->isVisible());
    EXPECT_EQ(error->message(), QStringLiteral("Tu usuario no tiene permiso para esta sección."));
    EXPECT_FALSE(find<QWidget>("usersEmpty")->isVisible());
    // The good answer must be in place before the retry is pressed, since the click sends the
    // request.
    answerList(200);
    error->retryButton()->click();
    VDR_WAIT_EQ(screen->cards()->rowCount(), 4);
    EXPECT_EQ(find<UserGridView>("usersGrid")->columns(), 1);
}

TEST_F(UsersTest, EditingSendsTheFilledFieldsAndReloadsTheList) {
    open();
    VDR_WAIT_EQ(screen->cards()->rowCount(), 4);
    openCard(2);
    EXPECT_EQ(screen->editDialog()->modal()->title(), QStringLiteral("Editar usuario"));
    EXPECT_EQ(inDialog<ui::Input>("editUserLastName")->text(), QStringLiteral("Castillo")); // from surname
    EXPECT_FALSE(inDialog<QCheckBox>("editUserActive")->isChecked());
    // The outer spaces must be gone from the request while the inner one stays.
    inDialog<ui::Input>("editUserFirstName")->setText(QStringLiteral(" Pedro José "));
    inDialog<QCheckBox>("editUserActive")->setChecked(true);

    // The slow answer holds the save open, so the second click and the close request below both
    // arrive while it runs.
    answerSave(200, R"({"data":{"id":6}})", 300);
    auto* save = inDialog<ui::Button>("editUserSave");
    save->click();
    EXPECT_TRUE(save->isLoading());
    save->click();
    Q_EMIT screen->editDialog()->modal()->closeRequested();
    EXPECT_TRUE(screen->editDialog()->isOpen());
    VDR_WAIT_TRUE(!screen->editDialog()->isOpen());
    // Two clicks, one request.
    ASSERT_EQ(puts().size(), 1u);
    // Pedro has no address, and the empty field is left out of the body rather than sent as an
    // empty string.
    EXPECT_EQ(puts()[0], *parseJson(R"({"first_name":"Pedro José","last_name":"Castillo","is_active":1})"));
    // The first GET filled the screen; the second is the reload after the save.
    VDR_WAIT_TRUE(requests("/", "GET").size() == 2);
}

TEST_F(UsersTest, ARefusedSaveKeepsTheDialogAndTheStaleLineGoesOnReopening) {
    open();
    VDR_WAIT_EQ(screen->cards()->rowCount(), 4);
    openCard(0);
    // A cleared address is left out too, so the body checked below has no email key.
    inDialog<ui::Input>("editUserEmail")->setText(QString());
    answerSave(403, R"({"message":"Tu usuario no tiene permiso para esta acción (user.update)."})");
    inDialog<ui::Button>("editUserSave")->click();
    VDR_WAIT_EQ(errorLine(), QStringLiteral("Tu usuario no tiene permiso para esta acción (user.update)."));
    EXPECT_EQ(puts().back(), *parseJson(R"({"first_name":"Ana","last_name":"Morales","is_active":1})"));
    EXPECT_TRUE(screen->editDialog()->isOpen());
    EXPECT_EQ(inDialog<ui::Input>("editUserEmail")->text(), QString());

    // An error body inside a success is a refusal too.
    answerSave(200, R"([{"error":{"message":"El correo no es válido."}}])");
    inDialog<ui::Button>("editUserSave")->click();
    // The text differs from the first refusal, so the old line cannot satisfy this wait.
    VDR_WAIT_EQ(errorLine(), QStringLiteral("El correo no es válido."));

    inDialog<ui::Button>("editUserCancel")->click();
    // Another card is opened on purpose: neither the error nor the cleared address of the first
    // may carry over.
    openCard(1);
    EXPECT_EQ(errorLine(), QString());
    EXPECT_EQ(inDialog<ui::Input>("editUserEmail")->text(), QStringLiteral("Luis.Perez@GMail.com"));
}

TEST_F(UsersTest, WithoutTheRightTheDialogIsReadOnly) {
    session("Cajero", {"sell.create"});
    open();
    VDR_WAIT_EQ(screen->cards()->rowCount(), 4);
    openCard(1);
    // Without the right the button is not built at all, rather than shown disabled.
    EXPECT_EQ(inDialog<ui::Button>("editUserSave"), nullptr);
    EXPECT_FALSE(inDialog<ui::Input>("editUserFirstName")->isEnabled());
    EXPECT_TRUE(inDialog<QLabel>("editUserReadOnly")->isVisible());
    EXPECT_TRUE(inDialog<ui::Button>("editUserCancel")->isEnabled());

    // The right arrives while the screen is up; closing and reopening the card must be enough to
    // bring the button.
    session("Gerente", {"user.update"});
    inDialog<ui::Button>("editUserCancel")->click();
    openCard(1);
    EXPECT_NE(inDialog<ui::Button>("editUserSave"), nullptr);
}
