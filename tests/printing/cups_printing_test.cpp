// Raw printing end to end: the client's print dispatch and the host's commands on the real CUPS
// backend, against a private scheduler whose queues capture every byte they receive.

#include "cups_harness.h"
#include "host/printing/cups/cups_printer.h"
#include "host/services.h"
#include "lib/logger.h"
#include "lib/print.h"
#include "lib/runtime.h"
#include "lib/secure_store.h"
#include "support/await_task.h"
#include "support/recording_printer.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <thread>

namespace vdr {
namespace {

namespace json = boost::json;
using test::CupsHarness;
using test::failureMessage;
using test::framed;

// A whole client whose host prints on this system's spooler (CUPS), as the program does.
class SystemPrinterClient {
public:
    // Everything the client stores goes into its own temporary folder, so settings from one test
    // cannot reach the next.
    SystemPrinterClient()
        : m_services({m_dir.filePath(QStringLiteral("data")), m_dir.filePath(QStringLiteral("local"))}, {},
                     std::make_unique<host::MemoryCredentialStore>(), host::makeSystemPrinter(), false),
          m_runtime(m_services, AppConfig::withOrigins(QStringLiteral("https://erp.example.test"),
                                                       QStringLiteral("https://test.example.test"))) {}

    host::Commands& commands() { return m_services.commands(); }

private:
    // The order of the members matters: the services take their paths from the folder and the
    // runtime is built on the services. Destruction runs the other way, so the folder is removed
    // last.
    QTemporaryDir m_dir;
    host::Services m_services;
    Runtime m_runtime;
};

// Each test gets a new client, but the scheduler is shared by the whole process. Queues, captures
// and the default destination outlive a test, which is why the tests add queues under different
// names.
class CupsPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        // The harness comes before the client because its start redirects the CUPS environment
        // variables. A fatal failure here skips the test body, while TearDown() still runs and
        // finds an empty pointer.
        ASSERT_TRUE(cups().ok()) << cups().error().toStdString();
        // Several tests count log entries, so those left by an earlier test must go.
        logger().clear();
        client = std::make_unique<SystemPrinterClient>();
    }
    void TearDown() override { client.reset(); }

    static CupsHarness& cups() { return CupsHarness::instance(); }

    // A failed ASSERT leaves only this helper; the calling test is marked as failed but continues.
    static void addQueue(const QString& name) {
        const QString error = cups().addQueue(name);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }
    static void setSetting(const char* key, json::value value) {
        // Blocks until the value is stored, so a print started on the next line already sees it.
        QCoro::waitFor(secureStore().set(key, std::move(value)));
    }
    // print_text as the client calls it; answers the rejection's message, empty on success.
    std::string printText(std::string content, std::optional<json::value> printer) {
        json::object args{{"content", content}};
        // No value leaves the key out altogether, while a JSON null is sent as an explicit null.
        // The command has to treat both as no printer.
        if (printer)
            args["printer"] = *printer;
        return failureMessage(client->commands().invoke("print_text", std::move(args))).value_or("");
    }

    std::unique_ptr<SystemPrinterClient> client;
};

// The expected receipt and packing sheet come from the program's own text functions, so those
// parts check the path to the printer rather than the layout. The calibration page is spelled out
// and checks its content as well.
TEST_F(CupsPrinting, ReceiptPackingSheetAndCalibrationPageArriveByteExact) {
    addQueue(QStringLiteral("Caja-1"));
    setSetting(STORE_KEYS.printerName, json::value("Caja-1"));
    // 58 mm paper gives the 32 columns used for the expected texts below.
    setSetting(STORE_KEYS.paperWidth, json::value("58"));

    // Accents, curly quotes, a long dash and an emoji are included so that the transliteration has
    // work to do before the bytes are framed.
    ReceiptData receipt;
    receipt.businessName = QStringLiteral("Librería Ñandú");
    receipt.locationName = QStringLiteral("Antigua");
    receipt.dateStr = QStringLiteral("01/02/2025 09:15");
    receipt.customerName = QStringLiteral("José Núñez 😀");
    receipt.currency = QStringLiteral("Q");
    receipt.items = {{QStringLiteral("Cuaderno “Escolar” – 100 hojas, pasta dura"), 2, 12.5}};
    // Two at 12.50 make 25, and the 30 paid leaves the 5 of change.
    receipt.total = 25;
    receipt.payments = {{QStringLiteral("Efectivo"), 30}};
    receipt.change = 5;
    PackingData packing{receipt.businessName, receipt.locationName, receipt.dateStr, receipt.customerName,
                        receipt.items};

    QByteArray expected = framed(transliterate(receiptText(receipt, 32)));
    QCoro::waitFor(printReceipt(receipt));
    EXPECT_EQ(cups().waitForCapture(QStringLiteral("Caja-1"), expected.size()), expected);

    // The capture grows with each job, so the expected bytes accumulate too, and each wait asks
    // for the total of all jobs so far.
    expected += framed(transliterate(packingText(packing, 32)));
    QCoro::waitFor(printPacking(packing));
    EXPECT_EQ(cups().waitForCapture(QStringLiteral("Caja-1"), expected.size()), expected);

    // The calibration page, written out byte by byte.
    expected += framed("      PRUEBA DE IMPRESION\n"
                       "    Vandoria - 58mm (32 col)\n"
                       "================================\n"
                       "12345678901234567890123456789012\n"
                       "Izquierda                Derecha\n"
                       "            Centrado\n"
                       "================================\n"
                       " Si esta linea llena el ancho,\n"
                       "    el formato es correcto.");
    QCoro::waitFor(printTest());
    EXPECT_EQ(cups().waitForCapture(QStringLiteral("Caja-1"), expected.size()), expected);
    EXPECT_TRUE(logger().entries().isEmpty());
}

TEST_F(CupsPrinting, CodePage850AndCopiesArriveByteExact) {
    addQueue(QStringLiteral("Caja-850"));
    setSetting(STORE_KEYS.printerName, json::value("Caja-850"));
    setSetting(STORE_KEYS.paperWidth, json::value("58"));
    // With this setting the job selects a code table right after the initialisation, and accented
    // letters travel as single bytes: é arrives as 82 and á as A0.
    setSetting("printer_code_page", json::value("CP850"));

    ReceiptData receipt;
    receipt.businessName = QStringLiteral("Peña");
    receipt.locationName = QStringLiteral("Antigua");
    receipt.dateStr = QStringLiteral("01/02/2025 09:15");
    // The emoji has no place in code page 850 and is expected as a question mark.
    receipt.customerName = QStringLiteral("José 😀");
    receipt.currency = QStringLiteral("Q");
    receipt.items = {{QStringLiteral("¿Algo más?"), 1, 5}};
    receipt.total = 5;
    // Paid exactly, with the change left unset, so no line for change is expected under the
    // payment.
    receipt.payments = {{QStringLiteral("Efectivo"), 5}};
    receipt.copy = true;

    // Written out byte by byte: init, code table 850, the copy mark under the header.
    const char bytes[] = "\x1B\x40\x1B\x74\x02"
                         "              Pe\xA4"
                         "a\n"
                         "            Antigua\n"
                         "        01/02/2025 09:15\n"
                         "        Cliente: Jos\x82 ?\n"
                         "         *** COPIA ***\n"
                         "================================\n"
                         "\xA8"
                         "Algo m\xA0s?\n"
                         "  1 x Q 5.00              Q 5.00\n"
                         "--------------------------------\n"
                         "TOTAL                     Q 5.00\n"
                         "--------------------------------\n"
                         "Efectivo                  Q 5.00\n"
                         "================================\n"
                         "     Gracias por su compra"
                         "\n\n\n\n\x1D\x56\x00";
    // The literals are split after A4 and A8 because a hex escape would swallow the following "a"
    // or "A" as one more digit. Subtracting one drops the terminator, and the explicit length
    // keeps the zero that belongs to the cut. As for the layout, "Peña" fills 4 of 32 columns, so
    // (32 - 4) / 2 = 14 spaces come before it.
    const QByteArray expected(bytes, sizeof bytes - 1); // the cut ends in a zero byte
    QCoro::waitFor(printReceipt(receipt));
    EXPECT_EQ(cups().waitForCapture(QStringLiteral("Caja-850"), expected.size()), expected);
    EXPECT_TRUE(logger().entries().isEmpty());
}

TEST_F(CupsPrinting, BlankPrinterNameUsesTheDefaultDestination) {
    addQueue(QStringLiteral("Predeterminada"));
    // A second queue shows that the job follows the default and does not simply go to whatever
    // queue exists.
    addQueue(QStringLiteral("Otra"));
    ASSERT_EQ(cups().setDefault(QStringLiteral("Predeterminada")), QString());

    QByteArray expected;
    // Four ways to name no printer: key missing, null, empty text and blanks only. Each must
    // print, so four copies of "hola" are expected before the empty job.
    for (const auto& printer :
         {std::optional<json::value>(), std::optional<json::value>(json::value(nullptr)),
          std::optional<json::value>(json::value("")), std::optional<json::value>(json::value("  \t"))}) {
        EXPECT_EQ(printText("hola", printer), "");
        expected += framed("hola");
    }
    // An empty text still initialises, feeds and cuts: 9 bytes.
    EXPECT_EQ(printText("", std::nullopt), "");
    // Two bytes of initialisation, four line feeds and three for the cut make 9. The length is
    // passed because the last byte is zero and a plain string would end before it.
    expected += QByteArray("\x1B\x40\n\n\n\n\x1D\x56\x00", 9);
    EXPECT_EQ(cups().waitForCapture(QStringLiteral("Predeterminada"), expected.size()), expected);
    // Read without waiting, since by now all five jobs have arrived at the default queue.
    EXPECT_EQ(cups().captured(QStringLiteral("Otra")), QByteArray());

    // Deleting the default queue leaves the scheduler without a default for the other tests.
    EXPECT_EQ(cups().removeQueue(QStringLiteral("Predeterminada")), QString());
}

TEST_F(CupsPrinting, NoDefaultPrinter) {
    // A queue exists but is not the default, so the message concerns the missing default and not
    // an empty system.
    addQueue(QStringLiteral("SinPredeterminar"));
    // The scheduler is shared, so an earlier test that stopped halfway may have left a default
    // behind. Deleting that queue clears it, and the assertion below confirms this before anything
    // is printed.
    const QString current = cups().defaultDestination();
    if (!current.isEmpty()) {
        ASSERT_EQ(cups().removeQueue(current), QString());
    }
    ASSERT_EQ(cups().defaultDestination(), QString());

    EXPECT_EQ(printText("hola", std::nullopt), "No hay impresora predeterminada.");
    EXPECT_EQ(printText("hola", json::value(" ")), "No hay impresora predeterminada.");

    // Through the client the failure is logged and passed on.
    EXPECT_EQ(failureMessage(printTest()), "No hay impresora predeterminada.");
    // Exactly one entry shows that the two direct commands above logged nothing and only the
    // client's own print did. It is an ASSERT because the next check reads entry 0, which must
    // exist.
    ASSERT_EQ(logger().entries().size(), 1);
    EXPECT_EQ(logger().entries()[0].message,
              QStringLiteral("No se pudo imprimir: No hay impresora predeterminada."));
}

TEST_F(CupsPrinting, UnknownOrRefusingQueueRejectsTheJob) {
    // An unknown name and an existing queue that refuses jobs end in the same message, so the user
    // cannot tell them apart by the text.
    EXPECT_EQ(printText("hola", json::value("NoExiste")), "La impresora rechazo el trabajo (RAW).");

    addQueue(QStringLiteral("Cerrada"));
    ASSERT_EQ(cups().rejectJobs(QStringLiteral("Cerrada")), QString());
    EXPECT_EQ(printText("hola", json::value("Cerrada")), "La impresora rechazo el trabajo (RAW).");
    // The queue was added just above with an empty capture, so any byte here would come from the
    // refused job.
    EXPECT_EQ(cups().captured(QStringLiteral("Cerrada")), QByteArray());
}

TEST_F(CupsPrinting, ListsEveryQueueInTheSystemsOrder) {
    // Added out of alphabetical order, so a list in order of creation would differ from a sorted
    // one.
    for (const char* name : {"Etiquetas", "Bodega_2", "Mostrador"})
        addQueue(QString::fromLatin1(name));
    const QStringList listed = QCoro::waitFor(listPrinters());
    // Compared with what lpstat reports instead of a fixed list, because queues from other tests
    // may still be there. The loop below then makes sure that two equal but incomplete lists do
    // not pass.
    EXPECT_EQ(listed, cups().lpstatDestinations());
    for (const char* name : {"Etiquetas", "Bodega_2", "Mostrador"})
        EXPECT_TRUE(listed.contains(QString::fromLatin1(name))) << name;
}

TEST_F(CupsPrinting, TwoJobsAtOnceNeverMixTheirBytes) {
    addQueue(QStringLiteral("Concurrente"));
    // Large enough that both uploads are in flight together.
    std::string first;
    std::string second;
    // Each text comes to roughly 700 KB. The running number makes every line different, so a lost,
    // repeated or displaced block changes the bytes.
    for (int i = 0; i < 20000; ++i) {
        first += "AAAAAAAAAAAAAAAAAAAAAAAAAAAAA " + std::to_string(i) + "\n";
        second += "bbbbbbbbbbbbbbbbbbbbbbbbbbbbb " + std::to_string(i) + "\n";
    }
    // Both commands are started before either is awaited; waiting for the first one here would
    // make the jobs run one after the other.
    auto jobA = client->commands().invoke("print_text", {{"content", first}, {"printer", "Concurrente"}});
    auto jobB = client->commands().invoke("print_text", {{"content", second}, {"printer", "Concurrente"}});
    // The command answers JSON null on success.
    EXPECT_TRUE(QCoro::waitFor(std::move(jobA)).is_null());
    EXPECT_TRUE(QCoro::waitFor(std::move(jobB)).is_null());

    const QByteArray a = framed(first);
    const QByteArray b = framed(second);
    const QByteArray got = cups().waitForCapture(QStringLiteral("Concurrente"), a.size() + b.size());
    // Checked separately so that lost or extra bytes show up as two numbers.
    EXPECT_EQ(got.size(), a.size() + b.size());
    // Either job may come first, but each must be in one piece. A plain true or false check also
    // keeps more than a megabyte of text out of the failure message.
    EXPECT_TRUE(got == a + b || got == b + a) << "the two jobs' bytes were mixed";
}

TEST_F(CupsPrinting, UnreachableSchedulerIsReportedBeforeAnyJob) {
    // libcups keeps its server per thread: this thread alone talks to a scheduler that is not there.
    std::optional<QString> printed;
    // Starts with a value, so finding it empty at the end proves that listPrinters() answered with
    // nothing and not that the assignment was skipped.
    std::optional<QStringList> listed = QStringList{QStringLiteral("sentinel")};
    std::thread worker([&] {
        cupsSetServer(
            QDir::temp().filePath(QStringLiteral("vdr-no-such-cups.sock")).toLocal8Bit().constData());
        // Used on the worker thread, so its CUPS calls see the server set just above while the
        // main thread keeps the private scheduler.
        host::CupsPrinter printer;
        printed = printer.print(framed("hola"), QStringLiteral("Caja-1"));
        listed = printer.listPrinters();
    });
    // The worker writes both results through references, so they may be read only after the join.
    worker.join();
    ASSERT_TRUE(printed.has_value());
    EXPECT_TRUE(printed->startsWith(QStringLiteral("no se pudo ejecutar la impresión: ")))
        << printed->toStdString();
    // Longer than the fixed prefix, so a reason must follow it; the wording of that reason is left
    // open.
    EXPECT_GT(printed->size(), QStringLiteral("no se pudo ejecutar la impresión: ").size());
    EXPECT_FALSE(listed.has_value());
}

} // namespace
} // namespace vdr
