// The back office's screen kit on pages of its own: the pieces every back-office screen is made
// of, in each state a person meets them.

#include "components/ui/action_list.h"
#include "components/ui/amount_input.h"
#include "components/ui/async_list_view.h"
#include "components/ui/chip.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/date_input.h"
#include "components/ui/figure_card.h"
#include "components/ui/input.h"
#include "components/ui/key_value_row.h"
#include "components/ui/page_header.h"
#include "components/ui/segmented_control.h"
#include "components/ui/write_dialog.h"
#include "features/dashboard/dashboard_widgets.h" // tour_support.h reads the dashboard's cards
#include "lib/errors.h"
#include "lib/money.h"
#include "tour_support.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace vdr::tour {
namespace {

// Builds pages of kit widgets directly, with no sign-in, navigation or simulator, so each state is
// set by hand through the widgets' own setters. page() makes the bare window and hands it to the
// tour for capture. The shot then fills the window with a layout and shows it, or shows it and
// opens a dialog over it. sales() supplies the rows for the one list that has data.
QWidget* page(Tour& t, int width, int height) {
    // No parent, which makes this a top-level window separate from the app's.
    auto* window = new QWidget();
    window->setObjectName(QStringLiteral("kitGallery"));
    window->setAttribute(Qt::WA_StyledBackground);
    // The object name in the selector keeps the grey on the window itself. A bare QWidget rule
    // would also paint the widgets placed inside it.
    window->setStyleSheet(QStringLiteral("QWidget#kitGallery { background: #F4F6FA; }"));
    window->resize(width, height);
    // Handed over while still empty and hidden; the callers add content and call show()
    // afterwards.
    t.capture(window);
    return window;
}

QStandardItemModel* sales(QObject* parent) {
    // The parent deletes the model, so a caller passes the view that will show it and the two go
    // together.
    auto* model = new QStandardItemModel(parent);
    const QStringList rows{QStringLiteral("Venta 1042 · Ana Pérez"),
                           QStringLiteral("Venta 1041 · Consumidor final"),
                           QStringLiteral("Venta 1040 · Tienda Ñandú, S.A.")};
    const QStringList totals{QStringLiteral("Q 150.50"), QStringLiteral("Q 32.00"),
                             QStringLiteral("Q 1,250.00")};
    // rows and totals are read by the same index and the loop is bounded by rows alone, so a sale
    // added to one list needs its total in the other.
    for (int i = 0; i < rows.size(); ++i) {
        auto* item = new QStandardItem(rows[i]);
        // The index becomes the last digit of the minute: i = 0 gives 10:40 and i = 2 gives 10:42.
        // A tenth row would still read 10:49, but an eleventh would give 10:410.
        item->setData(QStringLiteral("15/12/2026 10:4%1").arg(i), ui::ActionListRole::Subtitle);
        item->setData(totals[i], ui::ActionListRole::Trailing);
        // A custom type has to be wrapped in a QVariant to be stored under an item role. Each row
        // carries the same single action.
        item->setData(QVariant::fromValue(ui::RowActions{{QStringLiteral("pay"),
                                                          QStringLiteral("Pagar"),
                                                          QStringLiteral("Pagar"),
                                                          {},
                                                          ui::RowAction::Tone::Accent}}),
                      ui::ActionListRole::Actions);
        // appendRow passes ownership of the item to the model, so nothing here deletes it.
        model->appendRow(item);
    }
    return model;
}

const std::vector<Shot> kKitShots = {
    {"80-kit-gallery",
     [](Tour& t) {
         QWidget* window = page(t, 1100, 720);
         auto* column = new QVBoxLayout(window);
         column->setContentsMargins(32, 28, 32, 28);
         column->setSpacing(18);
         auto* header =
             new ui::PageHeader(QStringLiteral("Ventas"), QStringLiteral("Historial de ventas"), window);
         // The export callback returns no bytes because the button is drawn here and not pressed.
         header->addWidget(new ui::CsvExportButton(QStringLiteral("ventas"), [] { return QByteArray(); }));
         header->addAction(QStringLiteral("Nueva venta"), QStringLiteral("accent"), QStringLiteral("plus"));
         column->addWidget(header);
         auto* tabs =
             new ui::SegmentedControl({QStringLiteral("Clientes"), QStringLiteral("Proveedores")}, window);
         tabs->setCurrent(1);
         // Aligned left so the control keeps its natural width; without an alignment the column
         // would stretch it across the page.
         column->addWidget(tabs, 0, Qt::AlignLeft);
         auto* figures = new QHBoxLayout();
         auto* owed = new ui::FigureCard(QStringLiteral("Por cobrar"), window);
         // The amount is given in cents: 1234550 is 12,345.50.
         owed->setValue(fmtMoney(Money::fromCents(1234550)));
         owed->setNote(QStringLiteral("Mostrando los primeros 2000 documentos."));
         owed->setTone(ui::FigureCard::Tone::Warning);
         figures->addWidget(owed);
         auto* loading = new ui::FigureCard(QStringLiteral("Por pagar"), window);
         // Loading is not switched off again and no value is set, so the card stays in that state
         // next to a finished one.
         loading->setLoading(true);
         figures->addWidget(loading);
         column->addLayout(figures);
         auto* fields = new QGridLayout();
         auto* amount = new ui::AmountInput(QStringLiteral("Monto"), window);
         amount->setText(QStringLiteral("12,5"));
         // Both fields are held to the top of their cells, so they stay level if one grows taller
         // than the other, for instance by a message under it.
         fields->addWidget(amount, 0, 0, Qt::AlignTop);
         auto* range = new ui::DateRangeInput(window);
         // The range is reversed on purpose: it starts on the 15th and ends on the 1st of the same
         // month, so the page shows the input holding dates in the wrong order.
         range->from()->setText(QStringLiteral("15/12/2026"));
         range->to()->setText(QStringLiteral("01/12/2026"));
         fields->addWidget(range, 0, 1, Qt::AlignTop);
         column->addLayout(fields);
         auto* chips = new QHBoxLayout();
         chips->addWidget(new ui::Chip(QStringLiteral("Pagada"), ui::Chip::Tone::Success));
         chips->addWidget(new ui::Chip(QStringLiteral("Por pagar"), ui::Chip::Tone::Warning));
         chips->addWidget(new ui::Chip(QStringLiteral("Anulada"), ui::Chip::Tone::Danger));
         chips->addWidget(new ui::Chip(QStringLiteral("Borrador"), ui::Chip::Tone::Muted));
         // The stretch takes the spare width, leaving the chips at their own size on the left.
         chips->addStretch(1);
         column->addLayout(chips);
         column->addWidget(
             new ui::KeyValueRow(QStringLiteral("Subtotal"), QStringLiteral("Q 140.00"), false, window));
         auto* total =
             new ui::KeyValueRow(QStringLiteral("Saldo pendiente"), QStringLiteral("Q 150.50"), true, window);
         total->setTone(ui::KeyValueRow::Tone::Warning);
         column->addWidget(total);
         column->addStretch(1);
         window->show();
     }},
    {"81-kit-list-states",
     [](Tour& t) {
         QWidget* window = page(t, 1100, 640);
         auto* grid = new QGridLayout(window);
         grid->setContentsMargins(24, 24, 24, 24);
         grid->setSpacing(18);
         auto* loading = new ui::AsyncListView(window);
         loading->showLoading();
         auto* failed = new ui::AsyncListView(window);
         // make_exception_ptr wraps the error without throwing it, giving showError the same kind
         // of value a catch block would get from current_exception.
         failed->showError(std::make_exception_ptr(OfflineError()));
         auto* empty = new ui::AsyncListView(window);
         empty->setEmptyText(QStringLiteral("No hay ventas en este periodo."));
         // A model with no rows, followed by the same showRows() call as the filled list: the row
         // count is what sets the two apart. The model belongs to the view.
         empty->setModel(new QStandardItemModel(empty));
         empty->showRows();
         auto* rows = new ui::AsyncListView(window);
         rows->setModel(sales(rows));
         rows->showRows();
         grid->addWidget(loading, 0, 0);
         grid->addWidget(failed, 0, 1);
         grid->addWidget(empty, 1, 0);
         grid->addWidget(rows, 1, 1);
         window->show();
     }},
    {"82-kit-write-dialog-failed",
     [](Tour& t) {
         QWidget* window = page(t, 900, 620);
         // Shown before the dialog is made, so the dialog opens over a visible window.
         window->show();
         auto* dialog =
             new ui::WriteDialog(window, QStringLiteral("Agregar gasto"), QStringLiteral("Guardar"));
         // setForm takes a function that builds the form, not a finished widget. The form is
         // created without a parent and returned to the dialog.
         dialog->setForm([] {
             auto* form = new QWidget();
             auto* column = new QVBoxLayout(form);
             // Zero margins keep the fields flush with the form's edges instead of adding the
             // style's default padding.
             column->setContentsMargins(0, 0, 0, 0);
             auto* what = new ui::Input(QStringLiteral("Descripción"));
             what->setText(QStringLiteral("Alquiler de diciembre"));
             column->addWidget(what);
             auto* amount = new ui::AmountInput(QStringLiteral("Monto"));
             amount->setText(QStringLiteral("2,500.00"));
             column->addWidget(amount);
             return form;
         });
         dialog->open();
         // Nothing is submitted: the line is written onto the open, filled dialog, which is how it
         // would look after a save that failed with the typed values kept.
         dialog->setErrorLine(QStringLiteral("No se pudo guardar el gasto."));
         t.settle(300);
     }},
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Kit, ScreenTour, ::testing::ValuesIn(kKitShots), shotName);

} // namespace vdr::tour
