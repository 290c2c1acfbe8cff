/*
 * Drives the receipt printer panel through real clicks and selections, and checks both what it
 * shows and what reaches the settings store and the printer. Each test seeds the store and the
 * recording printer first, then opens the panel, because the panel takes its opening choices from
 * them. The fixture wraps the live write service, so one flag can turn every save into a failure.
 * Loads, saves and prints finish asynchronously, so the tests wait on a visible text or stored
 * value before checking the rest.
 */
#include "components/ui/button.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "features/diagnostics/diagnostics_screen.h"
#include "features/settings/receipt_printer_panel.h"
#include "lib/json_util.h"
#include "lib/logger.h"
#include "lib/print.h"
#include "lib/secure_store.h"
#include "lib/settings.h"
#include "support/await_task.h"
#include "support/recording_printer.h"
#include "support/settle.h"
#include "support/test_client.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace vdr;
using namespace vdr::test;

namespace {

struct ReceiptPrinterPanelTest : ::testing::Test {
    std::unique_ptr<TestClient> client;
    // Read by the wrapped write service at each save, so a test can flip it while a panel is
    // already open.
    bool refuseWrites = false;

    void SetUp() override {
        ui::installTheme(*qApp);
        client = std::make_unique<TestClient>();
        logger().clear();
    }
    // Settling comes first, while the client that pending work may use still exists; only then is
    // the client destroyed.
    void TearDown() override {
        settleClient();
        client.reset();
    }

    // Blocks until the value is written, so a panel opened on the next line finds it.
    void store(const char* key, const char* value) {
        QCoro::waitFor(secureStore().set(key, json::value(value)));
    }
    json::value stored(const char* key) { return awaitTask(secureStore().get(key)); }

    // Keeps the live services except for writing, where a wrapper can throw before the real write
    // starts. A refused save therefore leaves the old stored value in place. The wrapper captures
    // the fixture, so the panel must not outlive it; tests hold the panel in a local that is gone
    // before TearDown.
    std::unique_ptr<ReceiptPrinterPanel> open() {
        ReceiptPrinterServices services = ReceiptPrinterServices::live();
        auto write = services.write;
        services.write = [this, write](PrinterField field, QString value) -> QCoro::Task<> {
            if (refuseWrites)
                throw std::runtime_error("disco lleno");
            co_await write(field, std::move(value));
        };
        auto panel = std::make_unique<ReceiptPrinterPanel>(nullptr, std::move(services));
        panel->resize(480, 520);
        panel->show();
        return panel;
    }
    // findText gives -1 for an unknown label. The ASSERT then leaves only this helper, not the
    // calling test, so the test carries on with the selection unchanged.
    static void choose(ui::Select* select, const QString& label) {
        const int index = select->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        select->setCurrentIndex(index);
    }
};

} // namespace

TEST_F(ReceiptPrinterPanelTest, OpensOnTheStoredChoicesAndStoresEachChoiceAsMade) {
    client->printer().setPrinters(QStringList{QStringLiteral("Caja 1"), QStringLiteral("Bodega")});
    store("printer_name", "Bodega");
    store("printer_paper_width", "58");
    store("printer_code_page", "CP850");
    auto panel = open();

    // The stored name arrives after the panel is shown, hence the wait instead of a direct check.
    VDR_WAIT_EQ(panel->printerSelect()->currentText(), QStringLiteral("Bodega"));
    VDR_WAIT_EQ(panel->paperSelect()->currentText(), QStringLiteral("58 mm (32 columnas)"));
    VDR_WAIT_EQ(panel->codePageSelect()->currentText(), QStringLiteral("CP850"));
    EXPECT_TRUE(panel->printerSelect()->isVisible());
    EXPECT_FALSE(panel->noPrintersLabel()->isVisible());
    // Collects the whole list, so that the system default must come first and the installed
    // printers must follow in the order they were reported.
    QStringList printers;
    for (int i = 0; i < panel->printerSelect()->count(); ++i)
        printers << panel->printerSelect()->itemText(i);
    EXPECT_EQ(printers, (QStringList{QStringLiteral("Predeterminada del sistema"), QStringLiteral("Caja 1"),
                                     QStringLiteral("Bodega")}));
    EXPECT_EQ(panel->codePageSelect()->accessibleName(), QStringLiteral("Página de códigos"));
    EXPECT_EQ(panel->paperSelect()->accessibleName(), QStringLiteral("Formato de papel"));
    EXPECT_EQ(panel->printerSelect()->accessibleName(), QStringLiteral("Impresora"));

    choose(panel->printerSelect(), QStringLiteral("Predeterminada del sistema"));
    choose(panel->paperSelect(), QStringLiteral("80 mm (48 columnas)"));
    choose(panel->codePageSelect(), QStringLiteral("ASCII (sin tildes)"));
    // The code page is chosen last, so once it is stored the two earlier choices are expected to
    // be stored too and are checked without waiting.
    VDR_WAIT_EQ(stored("printer_code_page"), json::value("ASCII"));
    EXPECT_EQ(stored("printer_name"), json::value(""));
    EXPECT_EQ(stored("printer_paper_width"), json::value("80"));
    choose(panel->codePageSelect(), QStringLiteral("CP850"));
    VDR_WAIT_EQ(stored("printer_code_page"), json::value("CP850"));
    EXPECT_FALSE(panel->errorLabel()->isVisible());
}

// Only a printer name is stored here. Paper width and code page have no entry, so the panel must
// fall back to 80 mm and ASCII.
TEST_F(ReceiptPrinterPanelTest, NothingStoredAndNoPrintersInstalled) {
    store("printer_name", "Caja vieja"); // set up once, since uninstalled
    auto panel = open();
    VDR_WAIT_TRUE(panel->noPrintersLabel()->isVisible());
    EXPECT_EQ(
        panel->noPrintersLabel()->text(),
        QStringLiteral("No se detectaron impresoras instaladas (se usará la predeterminada del sistema)."));
    EXPECT_FALSE(panel->printerSelect()->isVisible());
    EXPECT_EQ(panel->paperSelect()->currentText(), QStringLiteral("80 mm (48 columnas)"));
    EXPECT_EQ(panel->codePageSelect()->currentText(), QStringLiteral("ASCII (sin tildes)"));

    // A printer installed once and gone is still named, never shown as another one.
    client->printer().setPrinters(QStringList{QStringLiteral("Caja 1")});
    auto again = open();
    // The only installed printer is Caja 1, so the stored name gets its own entry with a suffix
    // instead of the selection sliding to Caja 1.
    VDR_WAIT_EQ(again->printerSelect()->currentText(), QStringLiteral("Caja vieja (no detectada)"));
}

TEST_F(ReceiptPrinterPanelTest, TestPageGoesThroughTheNormalDispatchAndItsFailureIsShown) {
    store("printer_paper_width", "58");
    store("printer_code_page", "CP850");
    auto panel = open();
    // The expected bytes depend on both stored settings, so the click waits until the panel has
    // loaded them.
    VDR_WAIT_EQ(panel->codePageSelect()->currentText(), QStringLiteral("CP850"));

    QTest::mouseClick(panel->testButton(), Qt::LeftButton);
    // Checked without waiting: the progress text must be set during the click itself, before the
    // job finishes.
    EXPECT_EQ(panel->testLabel()->text(), QStringLiteral("Enviando prueba…"));
    VDR_WAIT_EQ(panel->testLabel()->text(), QStringLiteral("Prueba enviada. Revisa el ticket."));
    const auto jobs = client->printer().jobs();
    ASSERT_EQ(jobs.size(), 1u);
    // The expectation is built with the same encoding and framing functions, so this proves that
    // the 58 mm width and CP850 reach the job, not that the encoding itself is right.
    EXPECT_EQ(jobs[0].data, framed(encodeForPrinter(testPageText(PaperWidth::W58), CodePage::Cp850)));

    client->printer().failWith(QStringLiteral("La impresora rechazo el trabajo (RAW)."));
    QTest::mouseClick(panel->testButton(), Qt::LeftButton);
    VDR_WAIT_EQ(panel->testLabel()->text(),
                QStringLiteral("No se pudo imprimir: La impresora rechazo el trabajo (RAW)."));
    EXPECT_TRUE(panel->testLabel()->isVisible());
    // A screen reader must hear the failure, so the accessible name has to follow the text as it
    // changes.
    EXPECT_EQ(panel->testLabel()->accessibleName(), panel->testLabel()->text());
}

TEST_F(ReceiptPrinterPanelTest, ARefusedWriteIsShownAndTheControlReturnsToTheStoredValue) {
    store("printer_code_page", "ASCII");
    auto panel = open();
    VDR_WAIT_EQ(panel->codePageSelect()->currentText(), QStringLiteral("ASCII (sin tildes)"));
    // Set only after the stored value has loaded, so the refusal hits the choice below and the
    // control has a known value to return to.
    refuseWrites = true;
    choose(panel->codePageSelect(), QStringLiteral("CP850"));
    VDR_WAIT_EQ(panel->errorLabel()->text(),
                QStringLiteral("No se pudo guardar la configuración de la impresora."));
    EXPECT_TRUE(panel->errorLabel()->isVisible());
    EXPECT_EQ(panel->codePageSelect()->currentText(), QStringLiteral("ASCII (sin tildes)"));
    EXPECT_EQ(stored("printer_code_page"), json::value("ASCII"));

    refuseWrites = false; // the next choice that is stored clears the notice
    choose(panel->paperSelect(), QStringLiteral("58 mm (32 columnas)"));
    VDR_WAIT_EQ(stored("printer_paper_width"), json::value("58"));
    EXPECT_FALSE(panel->errorLabel()->isVisible());
}

// The screen builds this panel itself, so the fixture's failing write wrapper plays no part here.
TEST_F(ReceiptPrinterPanelTest, DiagnosticsShowsThePanelUnderItsPrinterLine) {
    DiagnosticsScreen screen;
    screen.resize(1000, 1100);
    screen.show();
    ReceiptPrinterPanel* panel = screen.receiptPrinter();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    const QWidget* printerCard = screen.findChild<QWidget*>(QStringLiteral("printerCard"));
    ASSERT_NE(printerCard, nullptr);
    // The two widgets may have different parents, so both positions are mapped to the screen
    // before comparing; a larger y is lower down.
    EXPECT_GT(panel->mapTo(&screen, QPoint()).y(), printerCard->mapTo(&screen, QPoint()).y());
    EXPECT_EQ(panel->testButton()->accessibleName(), QStringLiteral("Imprimir prueba"));
}
