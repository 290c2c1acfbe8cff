/*
 * Runs the settings screen against scripted server answers and checks its business rows, branch
 * chips, receipt printer panel and branch dialog. The fixture signs in with two branches before
 * the screen is built, then shows it with a printer write that a test can make fail. Printer
 * choices go to the secure store and are read back from there, while branch edits go out as a PUT
 * whose body and count are checked. Each test sets up its answers before the click that needs
 * them.
 */
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/key_value_row.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "components/ui/write_dialog.h"
#include "features/settings/branch_dialog.h"
#include "features/settings/receipt_printer_panel.h"
#include "features/settings/settings_screen.h"
#include "lib/config.h"
#include "lib/json_util.h"
#include "lib/query/query_client.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/screen_fixture.h"
#include "support/wait_until.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <stdexcept>

using namespace vdr;
using namespace vdr::test;

namespace {

constexpr char kBranch[] = "/connector/api/business-location/2";
// Scheme 4 and layout 7 are ids whose names come from kFormats, so the dialog needs both answers
// to show its selects. There is no city here, and payment_methods is something the dialog does not
// edit.
constexpr char kBranchDetail[] = R"({"data":[{"id":2,"name":"Zona 10","mobile":"5555","email":"z@x.gt",
    "invoice_scheme_id":4,"invoice_layout_id":7,"payment_methods":[]}]})";
constexpr char kFormats[] =
    R"({"schemes":[{"id":4,"name":"FEL Serie A"}],"layouts":[{"id":7,"name":"Ticket 80"},{"id":8,"name":"Carta"}]})";

struct SettingsScreenTest : ScreenTest {
    // Read at each write, so a test can let the first one through and refuse the next on the same
    // screen.
    bool refuseWrites = false;

    void SetUp() override {
        ScreenTest::SetUp();
        signIn("Admin", {},
               json::array{json::object{{"id", 1}, {"name", "Centro"}},
                           json::object{{"id", 2}, {"name", "Zona 10"}}});
        answer("GET", "/connector/api/invoice-formats", 200, kFormats);
    }
    SettingsScreen& open() {
        ReceiptPrinterServices services = ReceiptPrinterServices::live();
        // The live function is copied before services.write is replaced; the wrapper would
        // otherwise end up calling itself.
        auto write = services.write;
        services.write = [this, write](PrinterField field, QString value) -> QCoro::Task<> {
            // Thrown inside a coroutine, so the error travels in the task and reaches the panel
            // when it awaits the write, not at the call.
            if (refuseWrites)
                throw std::runtime_error("disco lleno");
            co_await write(field, std::move(value));
        };
        return show(std::make_unique<SettingsScreen>(nullptr, std::move(services)), 1100, 900);
    }
    static ui::Button* confirm(SettingsScreen& s) { return s.branchDialog().dialog().confirmButton(); }
};

} // namespace

TEST_F(SettingsScreenTest, ShowsTheBusinessItsBranchesAndWhatAutoPrintDoes) {
    SettingsScreen& screen = open();
    EXPECT_EQ(screen.businessRow(0)->value(), QStringLiteral("La Ceiba"));
    EXPECT_EQ(screen.businessRow(1)->value(), QStringLiteral("Q"));
    EXPECT_EQ(screen.businessRow(2)->value(), QStringLiteral("demo"));
    EXPECT_EQ(screen.businessRow(3)->value(), QStringLiteral("v") + APP().version);
    EXPECT_EQ(screen.branchesTitle()->text(), QStringLiteral("Sucursales (2)"));
    ASSERT_EQ(screen.branchChips().size(), 2u);
    EXPECT_EQ(screen.branchChips()[0]->text(), QStringLiteral("Centro"));
    EXPECT_EQ(screen.branchChips()[1]->accessibleName(), QStringLiteral("Zona 10"));

    QCheckBox* autoPrint = screen.printerPanel().autoPrintCheck();
    ASSERT_NE(autoPrint, nullptr);
    EXPECT_EQ(autoPrint->accessibleName(), QStringLiteral("Imprimir recibo automáticamente al cobrar"));
    // The checkout prints raw on the chosen printer; no print dialog is ever opened.
    const QString note = screen.findChild<QLabel*>(QStringLiteral("receiptAutoPrintNote"))->text();
    EXPECT_TRUE(note.contains(QStringLiteral("directamente en la impresora elegida")));
    EXPECT_TRUE(note.contains(QStringLiteral("sin abrir ningún diálogo")));
    EXPECT_TRUE(screen.printerPanel().paperSelect()->isVisible());
}

TEST_F(SettingsScreenTest, AutoPrintIsStoredAndARefusedWriteIsShownAndUndone) {
    SettingsScreen& screen = open();
    QCheckBox* autoPrint = screen.printerPanel().autoPrintCheck();
    ASSERT_NE(autoPrint, nullptr);
    EXPECT_FALSE(autoPrint->isChecked());
    autoPrint->click();
    EXPECT_TRUE(autoPrint->isChecked());
    // The box changes at once but the write finishes later, so the store is polled until it holds
    // the value.
    VDR_WAIT_TRUE(awaitTask(secureStore().read(settings::autoPrint)));

    refuseWrites = true;
    // The store holds true and the box is ticked, so this click asks for false, and that write is
    // refused.
    autoPrint->click();
    EXPECT_FALSE(autoPrint->isChecked()); // shown at once
    QLabel* error = screen.printerPanel().errorLabel();
    VDR_WAIT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), printer_text::autoPrintSaveFailed());
    VDR_WAIT_TRUE(autoPrint->isChecked()); // back to what is stored
    // The refused write must have left the stored value alone, so that box and store agree again.
    EXPECT_TRUE(awaitTask(secureStore().read(settings::autoPrint)));
}

TEST_F(SettingsScreenTest, TheBranchDialogOffersNothingUntilTheBranchIsReadAndSavesWhatItDidNotTouch) {
    answer("GET", kBranch, 200, kBranchDetail, 600);
    answer("PUT", kBranch, 200, R"({"data":{"id":2,"name":"Zona Viva"}})");
    // A copy read earlier (the sale screen's) is not what the dialog offers for saving.
    queryClient().setQueryData(QueryKey{"location", 2}, json::object{{"id", 2}, {"name", "Viejo"}});
    SettingsScreen& screen = open();
    screen.branchChips()[1]->click();
    BranchDialog& dialog = screen.branchDialog();
    ASSERT_TRUE(dialog.isOpen());
    ASSERT_NE(dialog.nameField(), nullptr);
    // The field is blank instead of showing "Viejo": the copy in the cache is not used even while
    // the read is under way. Saving it would overwrite newer data.
    EXPECT_TRUE(dialog.nameField()->text().isEmpty());
    EXPECT_FALSE(dialog.nameField()->isEnabled());
    EXPECT_FALSE(confirm(screen)->isEnabled());
    EXPECT_EQ(dialog.loadLine()->text(), QStringLiteral("Cargando datos de la sucursal…"));

    VDR_WAIT_TRUE(confirm(screen)->isEnabled());
    EXPECT_EQ(dialog.nameField()->text(), QStringLiteral("Zona 10"));
    EXPECT_EQ(dialog.mobileField()->text(), QStringLiteral("5555"));
    // Waited for separately, because the names in the selects come from the formats request, which
    // may finish after the branch itself. Id 4 becomes "FEL Serie A" and id 7 "Ticket 80".
    VDR_WAIT_EQ(dialog.schemeSelect()->currentText(), QStringLiteral("FEL Serie A"));
    EXPECT_EQ(dialog.layoutSelect()->currentText(), QStringLiteral("Ticket 80"));

    // Spaces alone do not count as a name.
    dialog.nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(confirm(screen)->isEnabled());
    dialog.nameField()->setText(QStringLiteral(" Zona Viva "));
    dialog.mobileField()->clear();
    confirm(screen)->click();
    VDR_WAIT_TRUE(!dialog.isOpen());
    // The whole body is compared. The name goes out trimmed and the cleared mobile as an empty
    // string, so the server learns that it was removed. Email, scheme and layout were not touched
    // and return as read. Nothing else is sent, so payment_methods cannot be overwritten.
    EXPECT_EQ(lastBody(kBranch, "PUT"), *parseJson(R"({"name":"Zona Viva","mobile":"","email":"z@x.gt",
        "invoice_scheme_id":4,"invoice_layout_id":7})"));
}

TEST_F(SettingsScreenTest, ASaveRunsOnceIgnoresClosingAndARefusalInsideA200KeepsTheDialog) {
    answer("GET", kBranch, 200, kBranchDetail);
    // The status says success while the error sits inside data, so the dialog has to look into the
    // body before it closes.
    answer("PUT", kBranch, 200, R"({"data":{"error":{"message":"La sucursal está bloqueada."}}})", 500);
    SettingsScreen& screen = open();
    screen.branchChips()[1]->click();
    BranchDialog& dialog = screen.branchDialog();
    VDR_WAIT_TRUE(confirm(screen)->isEnabled());
    dialog.cityField()->setText(QStringLiteral("Cobán"));

    confirm(screen)->click();
    // A second submit and a close while the first save runs; neither may have an effect, and the
    // count at the end confirms a single PUT.
    dialog.dialog().submit();
    dialog.close();
    EXPECT_TRUE(dialog.isOpen());
    VDR_WAIT_EQ(dialog.dialog().errorLine(), QStringLiteral("La sucursal está bloqueada."));
    EXPECT_TRUE(dialog.isOpen());
    // The typed city was not in the branch that was read, so finding it here shows that the form
    // was not filled again after the refusal.
    EXPECT_EQ(dialog.cityField()->text(), QStringLiteral("Cobán"));
    EXPECT_EQ(requests(kBranch, "PUT").size(), 1u);
}
