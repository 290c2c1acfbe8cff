/*
 * Drives the shared Qt widgets through simulated mouse, keyboard and accessibility input and
 * checks what a user or a screen reader would get. Tests that need a window build on one fixture,
 * which installs the theme and switches animations off so that state can be read soon after a
 * call; the two tests about motion switch them on again, and teardown does so for whatever runs
 * next. Changes that arrive through the event loop, such as layout, focus or deferred removal, are
 * awaited with the VDR_WAIT macros before the plain expectations that build on them. The error
 * texts and the picker's search rules are plain functions, tested without a window.
 */
#include "components/ui/button.h"
#include "components/ui/error_state.h"
#include "components/ui/filter_picker.h"
#include "components/ui/flow_row.h"
#include "components/ui/input.h"
#include "components/ui/modal.h"
#include "components/ui/pair_row.h"
#include "components/ui/select.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "components/ui/toggle_button.h"
#include "lib/errors.h"
#include "support/layout_check.h"
#include "support/wait_until.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::ui;

namespace {

// A window the widgets live in, as in the program.
struct WindowFixture : ::testing::Test {
    // gtest builds a new fixture for each test, so the window starts without children. Widgets
    // made with new and this parent are deleted with it, which is why the tests don't delete them;
    // a Modal held as a local is gone before the window is.
    QWidget window;
    void SetUp() override {
        installTheme(*qApp);
        // A switch shared by the whole program, not a setting of this window, hence the matching
        // reset in TearDown.
        setAnimationsEnabled(false);
        window.resize(1000, 700);
        window.show();
        // Geometry and focus mean little until the window system has exposed the window. A fatal
        // failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { setAnimationsEnabled(true); }
};

// Reads the rows the picker holds at this moment, in their order, so after typing a search it
// gives the filtered names.
QStringList optionNames(const FilterPicker& picker) {
    QStringList out;
    for (PickerRow* row : picker.rows())
        out.append(row->text());
    return out;
}

} // namespace

TEST_F(WindowFixture, LoadingButtonIgnoresClicksAndShowsASpinnerBeforeItsLabel) {
    auto* button =
        new Button(QStringLiteral("Guardar"), QStringLiteral("accent"), QStringLiteral("lg"), &window);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // A click that must count: it proves the connection and the event delivery work, so an
    // unchanged counter later means the click was ignored and not lost.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button->icon().isNull());

    button->setLoading(true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->icon().isNull()); // the spinner, before the label
    EXPECT_EQ(button->text(), QStringLiteral("Guardar"));
    // QWidget::setEnabled is not virtual, so a call through the base pointer reaches Qt's own
    // version whatever Button declares under that name. The loading state has to hold on this
    // route too.
    QWidget* asWidget = button;
    asWidget->setEnabled(true); // even when something enables it behind its back
    QTest::mouseClick(button, Qt::LeftButton);
    // Space presses a focused push button, so the keyboard route is tried as well as the mouse.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);

    // A button its owner disabled stays disabled after the load ends.
    button->setEnabled(false);
    // The owner disabled the button during the load, not before it. Ending the load must respect
    // that latest wish instead of going back to the enabled state that setLoading(true) found.
    button->setLoading(false);
    EXPECT_FALSE(button->isEnabled());
    button->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->property("variant").toString(), QStringLiteral("accent"));
    // 48 is the height expected of the "lg" size passed to the constructor.
    EXPECT_EQ(button->height(), 48);
}

TEST_F(WindowFixture, InputAndSelectAreFortyEightPixelsAndNamedByTheirPlaceholder) {
    auto* input = new Input(QStringLiteral("Buscar producto"), QStringLiteral("magnify"), &window);
    // One option carries a number and the other a string; value() hands back a variant, so both
    // kinds can live in the same list.
    auto* select = new Select({{1, QStringLiteral("Centro")}, {QStringLiteral("n"), QStringLiteral("Norte")}},
                              QStringLiteral("Sucursal"), &window);
    input->show();
    select->show();
    EXPECT_EQ(input->height(), 48);
    EXPECT_EQ(select->height(), 48);
    EXPECT_EQ(input->accessibleName(), QStringLiteral("Buscar producto"));

    // Attached after construction and showing, so the count below covers just the changes this
    // test makes.
    QSignalSpy changed(select, &Select::valueChanged);
    // Two options plus the placeholder, which takes index 0 and moves the first option to index 1.
    EXPECT_EQ(select->count(), 3);
    EXPECT_EQ(select->itemText(0), QStringLiteral("Sucursal"));
    EXPECT_EQ(select->value().toString(), QString());
    select->setCurrentIndex(1);
    EXPECT_EQ(select->value().toInt(), 1);
    select->setCurrentIndex(0); // the placeholder gives the owner an empty value again
    EXPECT_EQ(select->value().toString(), QString());
    // One signal for going to index 1 and one for returning to the placeholder. It is counted
    // before setValue, so the test leaves open whether a value set by the owner is announced.
    EXPECT_EQ(changed.count(), 2);
    // Looks the option up by its value, "n", and shows its label, "Norte".
    select->setValue(QStringLiteral("n"));
    EXPECT_EQ(select->currentText(), QStringLiteral("Norte"));
}

TEST_F(WindowFixture, ModalClosesOnlyThroughItsOwnerAndRebuildsItsBody) {
    auto* owner = new QWidget(&window);
    owner->show();
    Modal modal(owner, QStringLiteral("Nuevo cliente"));
    int built = 0;
    // The modal gets a function instead of a widget and calls it on opening. The widget is made
    // without a parent, because the modal places it in its own panel; the counter shows how often
    // that happens.
    modal.setBody([&built] {
        ++built;
        auto* field = new QLineEdit();
        field->setObjectName(QStringLiteral("bodyField"));
        return field;
    });
    modal.setFooter([] { return new Button(QStringLiteral("Guardar")); });
    int closeRequests = 0;
    QObject::connect(&modal, &Modal::closeRequested, [&] { ++closeRequests; });

    EXPECT_EQ(modal.panel(), nullptr); // closed: nothing rendered
    // The search runs through the whole tree under the window, so a body would be found wherever
    // the modal had hung it.
    EXPECT_TRUE(window.findChildren<QLineEdit*>(QStringLiteral("bodyField")).isEmpty());

    modal.setOpen(true);
    ASSERT_TRUE(modal.panel());
    // The panel exists as soon as setOpen returns, but its being visible is awaited.
    VDR_WAIT_TRUE(modal.panel()->isVisible());
    EXPECT_EQ(built, 1);
    EXPECT_LE(modal.panel()->width(), Modal::kMaxWidth);
    EXPECT_EQ(modal.panel()->accessibleName(), QStringLiteral("Nuevo cliente"));
    // body() gives back the very widget the function returned, here the line edit itself, so the
    // cast must succeed.
    auto* field = qobject_cast<QLineEdit*>(modal.body());
    ASSERT_TRUE(field);
    // Leaves text behind on purpose: the last check of the test needs something that a rebuilt
    // body would have lost.
    QTest::keyClicks(field, "Ana");

    // Escape does nothing; a click inside the panel does nothing.
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::mouseClick(modal.panel(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closeRequests, 0);
    EXPECT_TRUE(modal.isOpen());
    // Outside the panel or the cross: the owner is asked, the dialog stays until it says so.
    QTest::mouseClick(modal.layer(), Qt::LeftButton, {}, QPoint(5, 5));
    // The layer surrounds the panel, and a point 5 pixels from its corner lies outside the panel.
    // The handler merely counts and does not close, so the modal must still be there afterwards.
    EXPECT_EQ(closeRequests, 1);
    QTest::mouseClick(modal.panel()->findChild<QPushButton*>(QStringLiteral("modalClose")), Qt::LeftButton);
    EXPECT_EQ(closeRequests, 2);
    EXPECT_TRUE(modal.panel()->isVisible());

    modal.setOpen(false);
    // The old body may leave on a later turn of the event loop, so its removal is awaited before
    // the dialog opens again.
    VDR_WAIT_TRUE(window.findChildren<QLineEdit*>(QStringLiteral("bodyField")).isEmpty());
    modal.setOpen(true);
    EXPECT_EQ(built, 2);
    EXPECT_TRUE(qobject_cast<QLineEdit*>(modal.body())->text().isEmpty()); // built anew
}

// Animated as in the program: the field a dialog focuses while its panel comes in keeps the
// keyboard (not the panel, not the close cross), and closing gives it back to where it was.
TEST_F(WindowFixture, ModalKeepsTheFieldItsDialogFocusesAndGivesTheKeyboardBack) {
    // Undoes the fixture's setting for this test; a focus change made during or at the end of the
    // animation would not show up with animations off.
    setAnimationsEnabled(true);
    auto* opener = new QPushButton(QStringLiteral("Nuevo gasto"), &window);
    opener->show();
    window.activateWindow();
    // hasFocus() is true only in the active window, so the focus checks below need the activation
    // to have arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    opener->setFocus();
    Modal modal(&window, QStringLiteral("Nuevo gasto"));
    // Closing may delete the fields and the next opening makes new ones. A QPointer turns null in
    // between instead of dangling, and the body function fills both again.
    QPointer<QLineEdit> first;
    QPointer<QLineEdit> amount;
    modal.setBody([&] {
        auto* form = new QWidget();
        auto* column = new QVBoxLayout(form);
        first = new QLineEdit(form);
        amount = new QLineEdit(form);
        column->addWidget(first);
        column->addWidget(amount);
        return form;
    });
    const auto panelIn = [] {
        // Lets the whole animation pass, plus 100 ms, so that a focus change made when it ends has
        // happened before the checks.
        QTest::qWait(Modal::kAnimationMs + 100);
    };

    modal.setOpen(true);
    // Runs before the event loop turns, while the panel has hardly begun to come in. The modal's
    // own choice of a first field must not override it later.
    amount->setFocus(); // what the dialog asks right after opening
    panelIn();
    EXPECT_TRUE(amount->hasFocus());
    // Types into whatever holds the focus and not into amount directly, so a keyboard that went
    // elsewhere would leave amount empty.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("25"));
    EXPECT_EQ(amount->text(), QStringLiteral("25"));
    modal.setOpen(false);
    // Checked without a wait: the focus returns within setOpen(false) itself, even with animations
    // on.
    EXPECT_TRUE(opener->hasFocus());

    // A dialog that asks for nothing: its first field.
    modal.setOpen(true);
    panelIn();
    // This is the field of the second build. On failure the message names the class that holds the
    // focus instead.
    EXPECT_TRUE(first->hasFocus()) << (QApplication::focusWidget()
                                           ? QApplication::focusWidget()->metaObject()->className()
                                           : "nothing");
    modal.setOpen(false);
    EXPECT_TRUE(opener->hasFocus());
}

TEST_F(WindowFixture, ModalBodyScrollsBeyondSixtyPercentOfTheWindow) {
    Modal modal(&window, QStringLiteral("Largo"));
    modal.setBody([] {
        auto* tall = new QWidget();
        // Far more than the 700 pixels of the window, so the body cannot fit and has to scroll.
        tall->setMinimumHeight(2000);
        return tall;
    });
    modal.setOpen(true);
    VDR_WAIT_TRUE(modal.panel()->isVisible());
    EXPECT_LT(modal.panel()->height(), window.height());
    // Two parents above the body is the part of the scroll area that shows it. With a window 700
    // high the limit is int(700 * 0.6) = 420.
    EXPECT_LE(modal.body()->parentWidget()->parentWidget()->height(), int(window.height() * 0.6));
}

// A list that loads after the dialog opened, and an action that appears in its footer: the panel
// makes room for both without its owner asking, up to its share of the window, then scrolls.
TEST_F(WindowFixture, ModalFollowsContentThatGrowsAfterItOpened) {
    Modal modal(&window, QStringLiteral("Ventas suspendidas"));
    // Both pointers are filled when the modal opens and calls the functions below. They let the
    // test add content later without telling the modal.
    QPointer<QVBoxLayout> rows;
    QPointer<QWidget> actions;
    modal.setBody([&rows] {
        auto* body = new QWidget();
        rows = new QVBoxLayout(body);
        rows->addWidget(new QLabel(QStringLiteral("Cargando…")));
        return body;
    });
    modal.setFooter([&actions] {
        // Figures and lines above the actions, the panel's whole width.
        actions = new QWidget();
        // Asks for the full width of the footer, so the wrapped text added later gets the panel's
        // width to wrap in.
        actions->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(actions);
        column->addWidget(new Button(QStringLiteral("Cancelar"), QStringLiteral("ghost")));
        return actions;
    });
    modal.setOpen(true);
    VDR_WAIT_TRUE(modal.panel()->isVisible());
    // The height to beat: the loop waits for the panel to exceed it and then raises it, so both
    // steps must make the panel grow.
    int height = modal.panel()->height();

    // Six rows fit whole; sixty fill the body's share of the window and scroll.
    for (const int count : {6, 60}) {
        SCOPED_TRACE(count);
        while (rows->count() < count)
            rows->addWidget(new QLabel(QStringLiteral("Consumidor Final · #%1").arg(rows->count())));
        // Nobody asks for a refit; adding labels only triggers Qt's layout through the event loop,
        // so the growth is awaited.
        VDR_WAIT_TRUE(modal.panel()->height() > height);
        height = modal.panel()->height();
        // Comparing with an empty list, rather than asking whether it is empty, makes a failure
        // print the faults found.
        EXPECT_EQ(test::layoutFaults(&window), QStringList());
        EXPECT_LE(height, window.height());
    }
    // One parent further up than the widget measured in the sixty percent test: this is the scroll
    // area itself. The object name check guards against a change in the nesting.
    auto* scroll = modal.body()->parentWidget()->parentWidget()->parentWidget();
    EXPECT_EQ(scroll->objectName(), QStringLiteral("modalScroll"));
    // With sixty rows the body has reached its limit, so its height is the exact share, 420 of
    // 700, and not just below it.
    EXPECT_EQ(scroll->height(), int(window.height() * 0.6));

    // An error line that wraps at the panel's width and an action, both in the footer.
    auto* error = new QLabel(
        QStringLiteral("No se sabe si la terminal cobró: revisa la terminal antes de volver a cobrar."));
    // A wrapped label's height depends on its width, so the panel has to work out its own height
    // from the width the footer really gets.
    error->setWordWrap(true);
    actions->layout()->addWidget(error);
    auto* confirm = new Button(QStringLiteral("Confirmar pago"), QStringLiteral("accent"));
    actions->layout()->addWidget(confirm);
    // The button's rectangle is moved into window coordinates to compare it with the panel's
    // geometry, which is relative to the panel's parent. The two agree as long as that parent
    // starts at the window's origin.
    VDR_WAIT_TRUE(modal.panel()->geometry().contains(
        QRect(confirm->mapTo(&window, QPoint(0, 0)), confirm->rect().size())));
    EXPECT_EQ(test::layoutFaults(&window), QStringList());
    EXPECT_TRUE(window.rect().contains(modal.panel()->geometry()));
}

TEST_F(WindowFixture, ModalStacksAboveAnOpenPickerPopOver) {
    auto* picker = new FilterPicker(QStringLiteral("Categoría"), &window);
    picker->show();
    // Opened before the modal, so the layer has to come above a popover that is already showing.
    picker->setOpen(true);
    Modal modal(&window, QStringLiteral("Encima"));
    modal.setOpen(true);
    // Qt keeps the child list in stacking order and moves a raised widget to its end, so a
    // position in the list tells which one is painted on top.
    const QList<QObject*> siblings = window.children();
    EXPECT_GT(siblings.indexOf(modal.layer()),
              siblings.indexOf(picker->popover())); // later child paints on top
}

TEST_F(WindowFixture, FilterPickerInsideAModalTakesTyping) {
    // A field beside the modal's layer, used at the end to show that focus cannot be moved there
    // while the modal is open.
    QWidget* outside = new QLineEdit(&window);
    outside->show();
    // Null until the modal opens and runs the body function, hence the assertion before its first
    // use.
    FilterPicker* picker = nullptr;
    Modal modal(&window, QStringLiteral("Nuevo producto"));
    modal.setBody([&picker] {
        picker = new FilterPicker(QStringLiteral("Marca"));
        picker->setOptions({{1, QStringLiteral("Coca-Cola")}, {2, QStringLiteral("Pepsi")}});
        return picker;
    });
    modal.setOpen(true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_TRUE(picker);
    VDR_WAIT_TRUE(picker->isVisible());

    QTest::mouseClick(picker->chip(), Qt::LeftButton);
    ASSERT_TRUE(picker->isOpen());
    // The modal keeps focus inside itself but has to let the picker's search field take it, or
    // nobody could search from a dialog.
    VDR_WAIT_TRUE(picker->searchField()->hasFocus());
    QTest::keyClicks(QApplication::focusWidget(), "pep");
    EXPECT_EQ(picker->searchField()->text(), QStringLiteral("pep"));
    // "pep" is found in "Pepsi" regardless of case, and not in "Coca-Cola".
    EXPECT_EQ(optionNames(*picker), (QStringList{"Pepsi"}));

    // The trap still holds for everything else outside the dialog.
    outside->setFocus();
    EXPECT_FALSE(outside->hasFocus());
}

// Asks the style how wide the text area is at the width the select recommends. The match must be
// exact: less room would cut the text, more would waste space.
TEST_F(WindowFixture, SelectWidthToShowMatchesTheRoomItsStyleLeavesForText) {
    auto* select = new Select({{QStringLiteral("1"), QStringLiteral("Factura FEL Central Zona 1")}},
                              QStringLiteral("Esquema"), &window);
    select->setValue(QStringLiteral("1"));
    // No layout manages the select, so the size given here stays. The chosen label is also longer
    // than the placeholder, so it is the one that decides the width.
    select->resize(select->widthToShowAll(), 48);
    select->show();
    // Filled by hand with the select's state and text, because the style works out the text area
    // from such an option.
    QStyleOptionComboBox option;
    option.initFrom(select);
    option.currentText = select->currentText();
    const int room = select->style()
                         ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, select)
                         .width();
    EXPECT_EQ(room, select->fontMetrics().horizontalAdvance(select->currentText()));
}

// Two fields that do not fit side by side stack, and never make their parent wider than the wider
// one; given room again they return side by side, each change announced for a dialog to refit.
TEST_F(WindowFixture, PairRowStacksOnlyWhenBothFieldsCannotShowWhole) {
    auto* column = new QVBoxLayout(&window);
    // Without margins the row gets the window's full width, so the widths in the cases can be
    // compared directly with the fields' minimums.
    column->setContentsMargins(0, 0, 0, 0);
    auto* left = new QLabel(QStringLiteral("Esquema"));
    auto* right = new QLabel(QStringLiteral("Diseño"));
    left->setMinimumWidth(240);
    right->setMinimumWidth(160);
    auto* row = new PairRow(left, right, &window);
    column->addWidget(row);
    QSignalSpy changes(row, &PairRow::arrangementChanged);
    // Stacked, the row needs the wider field, max(240, 160) = 240; side by side it would need at
    // least 400. Reporting the smaller number lets the parent shrink far enough for stacking to
    // happen.
    EXPECT_EQ(row->minimumSizeHint().width(), 240);

    struct Case {
        int width;
        bool stacked;
    };
    // Side by side the fields need 240 + 160 = 400 plus the gap. So 600 and 410 fit, which leaves
    // at most 10 for the gap, while 380 and 300 must stack.
    for (const Case c : {Case{600, false}, Case{380, true}, Case{410, false}, Case{300, true}}) {
        window.resize(c.width, 400);
        VDR_WAIT_EQ(row->isStacked(), c.stacked);
        EXPECT_LE(row->width(), window.width()) << c.width;
        if (c.stacked)
            VDR_WAIT_TRUE(right->y() >= left->y() + left->height());
        else
            VDR_WAIT_TRUE(right->y() == left->y() && right->x() >= left->x() + left->width());
    }
    // The first case keeps the row side by side and announces nothing; the switches at 380, 410
    // and 300 make three.
    EXPECT_EQ(changes.count(), 3);
}

TEST_F(WindowFixture, FlowRowWrapsItsChipsInsteadOfWideningItsParent) {
    auto* box = new QWidget(&window);
    auto* flow = new FlowRow(box);
    flow->setSpacing(8);
    QList<QLabel*> chips;
    for (int i = 0; i < 5; ++i) {
        chips.append(new QLabel(QStringLiteral("#%1 · 12 u").arg(100 + i)));
        // A fixed size takes fonts out of the sums below: chips are 90 by 24 with 8 between them.
        chips.last()->setFixedSize(90, 24);
        flow->addWidget(chips.last());
    }
    // The minimum is the widest chip and not the whole line; this is what keeps the row from
    // pushing its parent wider.
    EXPECT_EQ(flow->minimumSize().width(), 90);
    // Exactly 482 pixels, the tightest width for five chips in a line: a spacing counted after the
    // last chip would wrap it.
    EXPECT_EQ(flow->heightForWidth(5 * 90 + 4 * 8), 24); // one line when there is room
    // Three chips take 3 * 90 + 2 * 8 = 286 of the 300, a fourth would need 384. Two lines with a
    // gap make 56.
    EXPECT_EQ(flow->heightForWidth(300), 24 + 8 + 24);   // three, then two
    box->setGeometry(0, 0, 300, flow->heightForWidth(300));
    box->show();
    // The fourth chip opens the second line, at 24 + 8 = 32.
    VDR_WAIT_EQ(chips[3]->y(), 32);
    EXPECT_EQ(chips[3]->x(), 0);
    // The third chip starts at 2 * (90 + 8) = 196. QRect::right() is the last pixel inside, so it
    // is 196 + 89 = 285, and for the same reason the limit below is 299 and not 300.
    EXPECT_EQ(chips[2]->geometry().right(), 2 * 98 + 89);
    for (QLabel* chip : chips)
        EXPECT_LE(chip->geometry().right(), 299);
}

TEST(ErrorText, EveryKindOfFailure) {
    // An exception_ptr keeps the thrown type, which lets errorText tell the kinds apart. For 401,
    // 403 and 404 the server's "x" is left out, for 500 and 502 it is shown. The braces in the 502
    // message look like placeholders and must not be filled in. The last case is a null pointer,
    // which must not be rethrown and still gets the general text.
    const std::vector<std::pair<std::exception_ptr, QString>> cases{
        {std::make_exception_ptr(OfflineError()), QStringLiteral("Sin conexión. Verifica tu internet.")},
        {std::make_exception_ptr(ApiError(401, "x")),
         QStringLiteral("Tu sesión expiró. Vuelve a iniciar sesión.")},
        {std::make_exception_ptr(ApiError(403, "x")),
         QStringLiteral("Tu usuario no tiene permiso para esta sección.")},
        {std::make_exception_ptr(ApiError(404, "x")),
         QStringLiteral("Recurso no encontrado en el servidor (HTTP 404).")},
        {std::make_exception_ptr(ApiError(500, "x")), QStringLiteral("Error del servidor (HTTP 500: x).")},
        {std::make_exception_ptr(ApiError(502, "caído {message} {status}")),
         QStringLiteral(
             "Error del servidor (HTTP 502: caído {message} {status}).")}, // the server's words as sent
        {std::make_exception_ptr(std::runtime_error("boom")), QStringLiteral("Ocurrió un error inesperado.")},
        {std::exception_ptr(), QStringLiteral("Ocurrió un error inesperado.")},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(errorText(error), text);
}

TEST_F(WindowFixture, ErrorStateShowsTheTextAndRetries) {
    int retries = 0;
    auto* state = new ErrorState(
        std::make_exception_ptr(ApiError(403, "no")), [&] { ++retries; }, &window);
    state->show();
    // The same sentence errorText gives for a 403; the server's "no" does not appear.
    EXPECT_EQ(state->message(), QStringLiteral("Tu usuario no tiene permiso para esta sección."));
    ASSERT_TRUE(state->retryButton());
    EXPECT_EQ(state->retryButton()->text(), QStringLiteral("Reintentar"));
    QTest::mouseClick(state->retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    // Made without a callback, so there is nothing to retry and no button is created.
    ErrorState plain(std::make_exception_ptr(OfflineError()));
    EXPECT_EQ(plain.retryButton(), nullptr);
}

// Every name in the accessibility tree under `root`, with its role.
static void collectNames(QAccessibleInterface* node,
                         std::vector<std::pair<QAccessible::Role, QString>>& out) {
    // Ends the walk at a child that has no accessible interface.
    if (!node)
        return;
    // Records a node before its children, including nodes with an empty name.
    out.emplace_back(node->role(), node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        collectNames(node->child(i), out);
}

// Icon fonts commonly keep their glyphs in Unicode's private use ranges: U+E000 to U+F8FF, and the
// planes from U+F0000 up. The text is converted to UCS-4 first because QString stores the higher
// ones as surrogate pairs, whose halves fall outside both ranges.
static bool hasPrivateUseCharacter(const QString& text) {
    for (char32_t c : text.toUcs4())
        if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000)
            return true;
    return false;
}

TEST_F(WindowFixture, IconsNeverReachScreenReadersAsFontCharacters) {
    (new ErrorState(std::make_exception_ptr(OfflineError()), {}, &window))->show();
    QLabel* decorative = iconLabel(QStringLiteral("wifi-off"), palette::warning, 18, &window);
    decorative->show();
    (new FilterPicker(QStringLiteral("Categoría"), &window))->show();
    // The icon is drawn into a pixmap instead of being set as text, so no font character is left
    // for a reader to speak.
    EXPECT_TRUE(decorative->text().isEmpty());
    EXPECT_FALSE(decorative->pixmap().isNull()); // still drawn

    std::vector<std::pair<QAccessible::Role, QString>> names;
    collectNames(QAccessible::queryAccessibleInterface(&window), names);
    bool warningNamed = false;
    for (const auto& [role, name] : names) {
        EXPECT_FALSE(hasPrivateUseCharacter(name)) << name.toStdString();
        // The separate icon is checked below to have no name, so an "Advertencia" graphic has to
        // come from another widget in the window.
        warningNamed |= role == QAccessible::Graphic && name == QStringLiteral("Advertencia");
    }
    EXPECT_TRUE(warningNamed);
    QAccessibleInterface* icon = QAccessible::queryAccessibleInterface(decorative);
    EXPECT_EQ(icon->role(), QAccessible::Graphic);
    // An icon that is mere decoration keeps its role but has no name, so it adds no words.
    EXPECT_TRUE(icon->text(QAccessible::Name).isEmpty());
}

TEST_F(WindowFixture, CheckableButtonsAreClickedThroughTheAccessibilityLayer) {
    // Qt's own interface would only flip the state: no clicked(), so a link would go nowhere.
    ToggleButton link(QStringLiteral("Diagnóstico"), &window);
    FilterPicker picker(QStringLiteral("Categoría"), &window);
    picker.setOptions({{1, QStringLiteral("Bebidas")}});
    link.show();
    picker.show();
    picker.setOpen(true);
    ASSERT_FALSE(picker.rows().empty());
    // Listens to clicked() and not to toggled(), since a bare change of state would send the
    // latter as well.
    QSignalSpy linkClicks(&link, &QAbstractButton::clicked);
    QSignalSpy rowClicks(picker.rows().front(), &QAbstractButton::clicked);

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&link);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Diagnóstico"));
    EXPECT_TRUE(a->state().checkable);
    // Assistive tools may use either action on a checkable button, so both have to be offered.
    for (const QString& action :
         {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()})
        EXPECT_TRUE(a->actionInterface()->actionNames().contains(action)) << action.toStdString();
    a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // One click, and the link ends up checked: flipping the state and also clicking would have
    // turned it back off.
    EXPECT_EQ(linkClicks.count(), 1);
    EXPECT_TRUE(a->state().checked);

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(picker.rows().front());
    ASSERT_TRUE(row && row->actionInterface());
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rowClicks.count(), 1);
}

TEST_F(WindowFixture, SkeletonSweepsEveryOnePointSixSeconds) {
    // The sweep is an animation, and the fixture switches those off.
    setAnimationsEnabled(true);
    // The height comes before the width here, the reverse of QSize: 20 and 200 give a block 200
    // wide and 20 high.
    auto* block = new Skeleton(&window, 20, 200);
    block->show();
    EXPECT_EQ(Skeleton::kSweepMs, 1600);
    const qreal first = block->phase();
    // Asks for a different phase and not a larger one, because a repeating sweep starts over.
    VDR_WAIT_TRUE(block->phase() != first);
    EXPECT_EQ(block->size(), QSize(200, 20));
}

TEST(FilterPickerRules, SearchAndCreationFollowTheTrimmedLowerCasedTerm) {
    const std::vector<PickerOption> options{{1, QStringLiteral("bebidas frías")},
                                            {2, QStringLiteral("BEBIDAS")},
                                            {3, QStringLiteral("Snacks"), 1}};
    // "  Bebidas " becomes "bebidas", which is part of "bebidas frías" and of the lower-cased
    // "BEBIDAS".
    EXPECT_EQ(matchingOptions(options, QStringLiteral("  Bebidas ")).size(), 2u);
    EXPECT_EQ(matchingOptions(options, QString()).size(), 3u);
    EXPECT_FALSE(offersCreation(options, QStringLiteral("  Bebidas ")));
    // "bebida" is part of two names but equals neither. Searching looks for a part, while creation
    // is ruled out just by an equal name.
    EXPECT_TRUE(offersCreation(options, QStringLiteral("bebida")));
    // Blanks trim down to an empty term, which offers no creation even when there are no options
    // at all.
    EXPECT_FALSE(offersCreation({}, QStringLiteral("   ")));
}

TEST_F(WindowFixture, FilterPickerChoosesClearsAndKeepsItsSearch) {
    auto* picker = new FilterPicker(QStringLiteral("Categoría"), &window);
    picker->move(20, 20);
    picker->setOptions({{1, QStringLiteral("Bebidas")},
                        {2, QStringLiteral("Gaseosas"), 1},
                        {3, QStringLiteral("Lácteos"), 2}});
    std::vector<std::optional<qint64>> changes;
    // Plays the owner: it records the reported id and hands it back through setValue, which the
    // chip texts below rely on. No value means the choice was cleared.
    picker->setOnChange([&](std::optional<qint64> id) {
        changes.push_back(id);
        picker->setValue(id);
    });
    picker->show();
    EXPECT_EQ(picker->chip()->text(), QStringLiteral("Categoría"));
    EXPECT_FALSE(picker->clearButton()->isVisible());

    QTest::mouseClick(picker->chip(), Qt::LeftButton);
    ASSERT_TRUE(picker->isOpen());
    EXPECT_EQ(picker->popover()->width(), FilterPicker::kPopoverWidth);
    // Built from the picker's label in lower case: "Categoría" gives "Buscar categoría…".
    EXPECT_EQ(picker->searchField()->placeholderText(), QStringLiteral("Buscar categoría…"));
    VDR_WAIT_TRUE(picker->searchField()->hasFocus());
    EXPECT_EQ(optionNames(*picker), (QStringList{"Bebidas", "Gaseosas", "Lácteos"}));
    // The third field of an option is its level. Level 0 is indented by 12 and level 2 by 40,
    // which is 14 a level if the steps are even.
    EXPECT_EQ(picker->rows()[2]->indent(), 40);
    EXPECT_EQ(picker->rows()[0]->indent(), 12);

    // The search text survives a close by an outside press and by the chip.
    QTest::keyClicks(picker->searchField(), "sas");
    EXPECT_EQ(optionNames(*picker), (QStringList{"Gaseosas"}));
    // Press and release are sent separately, so the check between them shows that the press alone
    // closes the popover.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(900, 650));
    EXPECT_FALSE(picker->isOpen());
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(900, 650));
    QTest::mouseClick(picker->chip(), Qt::LeftButton);
    EXPECT_EQ(picker->searchText(), QStringLiteral("sas"));
    QTest::mouseClick(picker->chip(), Qt::LeftButton);
    EXPECT_FALSE(picker->isOpen());
    QTest::mouseClick(picker->chip(), Qt::LeftButton);
    EXPECT_EQ(picker->searchText(), QStringLiteral("sas"));

    // Choosing closes, empties the search and shows the choice with a check mark next time.
    QTest::mouseClick(picker->rows()[0], Qt::LeftButton);
    // The search "sas" was still active, so row 0 was "Gaseosas" with id 2 and not "Bebidas".
    EXPECT_EQ(changes, (std::vector<std::optional<qint64>>{2}));
    EXPECT_FALSE(picker->isOpen());
    EXPECT_EQ(picker->chip()->text(), QStringLiteral("Gaseosas"));
    EXPECT_TRUE(picker->clearButton()->isVisible());
    QTest::mouseClick(picker->chip(), Qt::LeftButton);
    EXPECT_TRUE(picker->searchText().isEmpty());
    // With the search emptied the full list is back, and "Gaseosas" is at index 1 again.
    EXPECT_TRUE(picker->rows()[1]->isChecked());
    EXPECT_FALSE(picker->rows()[0]->isChecked());
    // Closes the popover first, so that the next check can tell whether the cross opens it.
    QTest::mouseClick(picker->chip(), Qt::LeftButton);

    // The cross clears without opening.
    QTest::mouseClick(picker->clearButton(), Qt::LeftButton);
    EXPECT_EQ(changes.back(), std::nullopt);
    EXPECT_FALSE(picker->isOpen());
    EXPECT_EQ(picker->chip()->text(), QStringLiteral("Categoría"));

    // A chosen id that is not among the options counts as none.
    picker->setValue(99);
    // The picker holds just three options, with ids 1 to 3, so the chip falls back to its label
    // for 99.
    EXPECT_EQ(picker->chip()->text(), QStringLiteral("Categoría"));
}

TEST_F(WindowFixture, FilterPickerOffersToCreateWhatIsNotThere) {
    auto* picker = new FilterPicker(QStringLiteral("Marca"), &window);
    picker->show();
    picker->setOpen(true);
    EXPECT_TRUE(optionNames(*picker).isEmpty());
    EXPECT_TRUE(picker->emptyLabel()->isVisible()); // no options, no creation: "Sin resultados."
    EXPECT_EQ(picker->emptyLabel()->text(), QStringLiteral("Sin resultados."));

    QStringList created;
    // Set while the popover is open, and it must take effect at once: the "Sin resultados." label
    // goes although there are still no options.
    picker->setOnCreate([&](const QString& name) { created.append(name); });
    EXPECT_FALSE(picker->emptyLabel()->isVisible());
    EXPECT_FALSE(picker->createRow()->isVisible()); // empty term: no creation row
    QTest::keyClicks(picker->searchField(), "  Pepsi ");
    ASSERT_TRUE(picker->createRow()->isVisible());
    // The term is trimmed but keeps its capitals, both in this row and in the name given to the
    // owner; lower case serves the comparison only.
    EXPECT_EQ(picker->createRow()->text(), QStringLiteral("Crear \"Pepsi\""));
    EXPECT_FALSE(picker->emptyLabel()->isVisible());
    // While the owner is saving, the row is disabled, so a second click cannot create the same
    // name again.
    picker->setCreating(true);
    EXPECT_FALSE(picker->createRow()->isEnabled());
    picker->setCreating(false);
    QTest::mouseClick(picker->createRow(), Qt::LeftButton);
    EXPECT_EQ(created, QStringList{QStringLiteral("Pepsi")});
    // Unlike choosing an option, creating leaves the popover open; just the search text is
    // emptied.
    EXPECT_TRUE(picker->isOpen());
    EXPECT_TRUE(picker->searchText().isEmpty());

    // Plays the owner's refreshed list. "PEPSI" and "pepsi" count as the same name, so creation is
    // no longer offered.
    picker->setOptions({{7, QStringLiteral("PEPSI")}});
    QTest::keyClicks(picker->searchField(), "pepsi");
    EXPECT_FALSE(picker->createRow()->isVisible());
}
