/*
 * Covers the closing of a cash register: the model that compares the counted drawer with what it
 * should hold, and the printed summary. The model adds the opening float to the cash taken,
 * prefills the count with that sum and derives the difference and the enabled actions from the
 * typed text. The print tests lay out one sample summary, first as a job caught by a recording
 * printer on narrow paper, then as plain lines for wide paper.
 */
#include "features/pos/register_close_model.h"
#include "lib/print.h"
#include "lib/print_register_summary.h"
#include "lib/secure_store.h"
#include "support/recording_printer.h"
#include "support/test_client.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

using namespace vdr;

namespace {

// Takes cents, so `counted(58550)` is 585.50.
Money counted(std::int64_t cents) {
    return Money::fromCents(cents);
}

RegisterTotals cashSales(Money cash) {
    RegisterTotals t;
    t.sales = 2;
    t.cashTaken = cash;
    t.byMethod.push_back(MethodTotal{kCash, QStringLiteral("Efectivo"), cash});
    return t;
}

} // namespace

TEST(RegisterCloseModel, CountsTheDrawerAgainstWhatItShouldHold) {
    RegisterCloseModel m;
    // 500.00 of float plus 85.50 in cash sales makes the expected 585.50.
    m.open(counted(50000), cashSales(counted(8550)));
    // Prefilled with the expected cash: a drawer that adds up closes as it is.
    EXPECT_EQ(m.expected(), counted(58550));
    EXPECT_EQ(m.countedText(), QStringLiteral("585.50"));
    EXPECT_EQ(m.difference(), counted(0));
    EXPECT_FALSE(m.differenceIsShort());
    EXPECT_TRUE(m.canConfirm());

    struct Case {
        const char* typed;
        std::optional<Money> difference; // none: refused
        bool isShort;
    };
    // The difference is the typed count less the expected 585.50: 580 gives -5.50 and counts as
    // short, while " 1,000.50 " is trimmed, read with its separator and gives 415.00 over. An
    // empty drawer is a valid "0", but an empty text is refused.
    const Case cases[] = {
        {"585.50", counted(0), false},    {"580", counted(-550), true},
        {"600.25", counted(1475), false}, {" 1,000.50 ", counted(41500), false},
        {"0", counted(-58550), true},     {"12,5", std::nullopt, false},
        {"-3", std::nullopt, false},      {"Q 585", std::nullopt, false},
        {"585.505", std::nullopt, false}, {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        m.setCountedText(QString::fromUtf8(c.typed));
        // Compares optionals, so a refused text, which has no difference, is not confused with a
        // difference of zero.
        EXPECT_EQ(m.difference(), c.difference) << c.typed;
        EXPECT_EQ(m.differenceIsShort(), c.isShort) << c.typed;
        EXPECT_EQ(m.canConfirm(), c.difference.has_value()) << c.typed;
        EXPECT_EQ(m.canPrint(), c.difference.has_value()) << c.typed;
        EXPECT_EQ(m.hint(), c.difference ? QString() : amountFieldHint()) << c.typed;
    }
}

TEST(RegisterCloseModel, ClosingLocksTheCountAndANegativeExpectationPrefillsZero) {
    RegisterCloseModel m;
    // No float, and a card overpayment handed back in cash: the drawer is expected below zero.
    m.open(counted(0), cashSales(counted(-1000)));
    EXPECT_EQ(m.countedText(), QStringLiteral("0.00"));
    // The prefill stops at zero, since a negative count would be refused, but the expectation
    // stays at -10.00. A count of 0 is therefore 10.00 over.
    EXPECT_EQ(m.difference(), counted(1000));

    m.setClosing(true);
    EXPECT_FALSE(m.canConfirm());
    EXPECT_FALSE(m.canPrint());
    EXPECT_FALSE(m.canDismiss());
    m.setClosing(false);
    m.setError(QStringLiteral("No se pudo cerrar la caja."));
    EXPECT_TRUE(m.canConfirm());
    m.setCountedText(QStringLiteral("1"));
    EXPECT_TRUE(m.error().isEmpty()) << "typing again clears the failure";

    // A new opening starts from scratch.
    m.setStillQueued(3);
    m.open(counted(10000), cashSales(counted(0)));
    EXPECT_EQ(m.countedText(), QStringLiteral("100.00"));
    EXPECT_EQ(m.stillQueued(), std::nullopt);
}

namespace {

// The figures fit together: 500.00 plus 85.00 is the expected 585.00, and 580.00 was counted. No
// difference is set here, so the printed -5.00 has to be worked out from those two.
RegisterSummaryData sampleSummary() {
    RegisterSummaryData d;
    d.businessName = QStringLiteral("Tienda Peña");
    d.locationName = QStringLiteral("Centro");
    d.registerId = 7;
    d.openedAt = QStringLiteral("15/3/2025, 08:00:00");
    d.printedAt = QStringLiteral("15/3/2025, 18:30:05");
    d.currency = QStringLiteral("Q");
    d.sales = 3;
    d.byMethod = {{QStringLiteral("Efectivo"), counted(8500)}, {QStringLiteral("Tarjeta"), counted(2050)}};
    d.openingFloat = counted(50000);
    d.cashTaken = counted(8500);
    d.expected = counted(58500);
    d.counted = counted(58000);
    d.stillQueued = 1;
    return d;
}

// `n` must not be negative, as the cast would turn it into a huge length.
std::string sp(int n) {
    return std::string(size_t(n), ' ');
}

} // namespace

TEST(RegisterSummaryPrint, ReachesThePrinterLaidOutForThePaper) {
    test::TestClient client;
    // Both settings must be stored before printing. A paper width of "58" gives the 32 columns
    // used below.
    QCoro::waitFor(secureStore().set(STORE_KEYS.paperWidth, boost::json::value("58")));
    QCoro::waitFor(secureStore().set(STORE_KEYS.printerName, boost::json::value("Caja 1")));
    QCoro::waitFor(printRegisterSummary(sampleSummary()));

    const std::string eq(32, '='), dash(32, '-');
    // Headings are centred with the odd space going to the right: 11 characters in 32 columns get
    // 10 spaces before them. The ñ of the business name is printed as a plain n.
    const std::string expected =
        sp(10) + "Tienda Pena\n" + sp(13) + "Centro\n" + sp(9) + "CORTE DE CAJA\n" + sp(12) + "Caja #7\n" +
        eq + "\n" + "Apertura" + sp(5) + "15/3/2025, 08:00:00\n" + "Impreso" + sp(6) +
        "15/3/2025, 18:30:05\n" + dash + "\n" + "Ventas" + sp(25) + "3\n" + "Efectivo" + sp(17) +
        "Q 85.00\n" + "Tarjeta" + sp(18) + "Q 20.50\n" + dash + "\n" + "Fondo inicial" + sp(11) +
        "Q 500.00\n" + "Efectivo cobrado" + sp(9) + "Q 85.00\n" + "Efectivo esperado" + sp(7) + "Q 585.00\n" +
        "Efectivo contado" + sp(8) + "Q 580.00\n" + "Diferencia" + sp(15) + "Q -5.00\n" + dash + "\n" +
        "Ventas sin enviar" + sp(14) + "1\n" + eq + "\n\n" + sp(4) + "Firma: ________________";
    const auto jobs = client.printer().jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].printer, QStringLiteral("Caja 1"));
    EXPECT_EQ(jobs[0].data, test::framed(expected));
}

TEST(RegisterSummaryPrint, WidePaperAndWhatIsNotKnown) {
    RegisterSummaryData d = sampleSummary();
    // Unknown values must read as unknown: the heading says there is no number, and the queue
    // shows "?" where a 0 would claim that everything was sent.
    d.registerId.reset();
    d.stillQueued.reset();
    // Works on the text before it becomes a print job, so the accent in "número" is still there.
    const QStringList lines = registerSummaryText(d, 48).split(QLatin1Char('\n'));
    EXPECT_EQ(lines[3], QString(16, QLatin1Char(' ')) + QStringLiteral("Caja sin número"));
    EXPECT_EQ(lines[4], QString(48, QLatin1Char('=')));
    EXPECT_EQ(lines[18],
              QStringLiteral("Ventas sin enviar") + QString(30, QLatin1Char(' ')) + QLatin1Char('?'));
}
