/*
 * Drives small form and display widgets in a real window and checks what a person or a screen
 * reader gets from them. The fixture builds and shows one window per test, and each widget is
 * created as its child, so the window frees it when the test ends. Input arrives as clicks, typed
 * keys, accessibility actions or setter calls. Results are read back from getters, accessible
 * names and signal counts.
 */
#include "components/ui/chip.h"
#include "components/ui/date_input.h"
#include "components/ui/figure_card.h"
#include "components/ui/input.h"
#include "components/ui/key_value_row.h"
#include "components/ui/segmented_control.h"
#include "components/ui/theme.h"
#include "components/ui/toggle_button.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::ui;

namespace {

struct KitFields : ::testing::Test {
    QWidget window;
    // The theme goes in before the window is shown, and the test body waits until the window is
    // exposed, since clicks and visibility checks need a window on screen.
    void SetUp() override {
        installTheme(*qApp);
        window.resize(900, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

TEST_F(KitFields, SegmentsAreButtonsNamedByTheirTextAndOneIsChosen) {
    auto* tabs = new SegmentedControl({QStringLiteral("Clientes"), QStringLiteral("Proveedores")}, &window);
    tabs->show();
    QSignalSpy changed(tabs, &SegmentedControl::currentChanged);
    EXPECT_EQ(tabs->currentText(), QStringLiteral("Clientes"));
    EXPECT_EQ(tabs->segment(1)->accessibleName(), QStringLiteral("Proveedores"));

    QTest::mouseClick(tabs->segment(1), Qt::LeftButton);
    EXPECT_EQ(tabs->current(), 1);
    EXPECT_TRUE(tabs->segment(1)->isChecked());
    EXPECT_FALSE(tabs->segment(0)->isChecked());
    // Pressing the chosen one again changes nothing.
    QTest::mouseClick(tabs->segment(1), Qt::LeftButton);
    EXPECT_TRUE(tabs->segment(1)->isChecked());
    // Two clicks but one signal: only a change of segment is announced.
    ASSERT_EQ(changed.count(), 1);

    // The accessibility layer's press chooses a segment as a pointer does.
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(tabs->segment(0));
    ASSERT_TRUE(node && node->actionInterface());
    node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(tabs->current(), 0);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(KitFields, DateRangeTakesStrictDatesAndSaysWhenTheyAreOutOfOrder) {
    auto* range = new DateRangeInput(&window);
    range->show();
    QSignalSpy changed(range, &DateRangeInput::rangeChanged);
    EXPECT_EQ(range->from()->field()->accessibleName(), QStringLiteral("Desde"));
    EXPECT_EQ(range->to()->field()->accessibleName(), QStringLiteral("Hasta"));

    // Ten well-formed characters, but February has no day 31, so the field hints instead of
    // rolling over into March.
    QTest::keyClicks(range->from()->field(), QStringLiteral("31/02/2026"));
    EXPECT_TRUE(range->from()->hintShown());
    range->from()->field()->clear();
    QTest::keyClicks(range->from()->field(), QStringLiteral("15/12/2026"));
    EXPECT_FALSE(range->from()->hintShown());
    // The field also takes year-first dates. 2026-12-01 is before 15 December, so both ends are
    // valid alone while the pair is not: range() stays empty and nothing has been emitted.
    QTest::keyClicks(range->to()->field(), QStringLiteral("2026-12-01"));
    EXPECT_TRUE(range->outOfOrderShown());
    EXPECT_FALSE(range->range());
    EXPECT_EQ(changed.count(), 0);

    // Moving the end to 31 December puts the pair in order. That gives the first usable range,
    // hence a single signal, with both dates held as year-month-day whatever form was typed.
    range->to()->setText(QStringLiteral("31/12/2026"));
    EXPECT_FALSE(range->outOfOrderShown());
    ASSERT_TRUE(range->range());
    EXPECT_EQ(*range->range(), (DateRange{QStringLiteral("2026-12-15"), QStringLiteral("2026-12-31")}));
    EXPECT_EQ(changed.count(), 1);

    // Ranges go in as year-month-day and are shown as day/month/year.
    range->setRange(DateRange{QStringLiteral("2026-01-05"), QStringLiteral("2026-01-31")});
    EXPECT_EQ(range->from()->text(), QStringLiteral("05/01/2026"));
}

TEST_F(KitFields, ReadOnlyPiecesAreNamedByWhatTheyShow) {
    auto* chip = new Chip(QStringLiteral("Pagada"), Chip::Tone::Success, &window);
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Pagada"));
    chip->setChipText(QStringLiteral("Por pagar"));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("Por pagar"));

    auto* row = new KeyValueRow(QStringLiteral("Saldo pendiente"), QStringLiteral("Q 150.50"), true, &window);
    // The name must follow the new value, not keep the "Q 150.50" given at construction.
    row->setValue(QStringLiteral("Q 0.00"));
    EXPECT_EQ(row->valueLabel()->accessibleName(), QStringLiteral("Q 0.00"));

    auto* card = new FigureCard(QStringLiteral("Por cobrar"), &window);
    // The title stays the card's name throughout. The description carries what changes: first the
    // loading text, then value and note joined by a dot.
    card->setLoading(true);
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Por cobrar"));
    EXPECT_EQ(card->accessibleDescription(), QStringLiteral("Cargando"));
    card->setLoading(false);
    card->setValue(QStringLiteral("Q 12,345.50"));
    card->setNote(QStringLiteral("Mostrando los primeros 2000 documentos."));
    EXPECT_EQ(card->accessibleDescription(),
              QStringLiteral("Q 12,345.50 · Mostrando los primeros 2000 documentos."));
}
