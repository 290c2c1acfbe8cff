/*
 * Puts the receipt printer's controls in one column over a ReceiptPrinterModel and keeps the two
 * in step. What the user does goes one way, from a control's signal to the model's choose or
 * printTest. What is shown comes back the other way: the model's changed signal runs refresh,
 * which redraws the controls from the model and not from what was clicked. The constructor
 * therefore creates the controls first, then connects the signals, refreshes once and only then
 * starts the load.
 */
#include "features/settings/receipt_printer_panel.h"

#include "components/ui/button.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vdr {

namespace {

std::vector<ui::SelectOption> optionsOf(const std::vector<PrinterChoice>& choices) {
    std::vector<ui::SelectOption> options;
    for (const PrinterChoice& c : choices)
        options.push_back({c.value, c.label});
    return options;
}

// The line starts hidden because there is nothing to report yet; refresh decides from the model's
// optional text whether it shows.
QLabel* messageLine(const char* name, const QColor& color, QWidget* parent) {
    auto* line = new QLabel(parent);
    line->setObjectName(QLatin1String(name));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(color)));
    line->hide();
    return line;
}

} // namespace

// The model is a child of the panel and goes away with it. The controls that refresh uses without
// a null check must exist before it first runs; only m_autoPrint may stay null, when the panel is
// made with AutoPrint::Hidden.
ReceiptPrinterPanel::ReceiptPrinterPanel(QWidget* parent, ReceiptPrinterServices services,
                                         AutoPrint autoPrint)
    : QWidget(parent), m_model(new ReceiptPrinterModel(std::move(services), this)) {
    setObjectName(QStringLiteral("receiptPrinterPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    if (autoPrint == AutoPrint::Shown) {
        m_autoPrint = new QCheckBox(printer_text::autoPrintLabel(), this);
        m_autoPrint->setObjectName(QStringLiteral("receiptAutoPrint"));
        m_autoPrint->setAccessibleName(m_autoPrint->text());
        // toggled also fires when code sets the box, not just on a click, which is why refresh has
        // to block the box while it updates it.
        connect(m_autoPrint, &QCheckBox::toggled, this, [this](bool on) {
            m_model->choose(PrinterField::AutoPrint, on ? QStringLiteral("true") : QStringLiteral("false"));
        });
        column->addWidget(m_autoPrint);
        auto* note = ui::textLabel(printer_text::autoPrintNote(), "muted", this);
        note->setObjectName(QStringLiteral("receiptAutoPrintNote"));
        note->setWordWrap(true);
        note->setAccessibleName(note->text());
        column->addWidget(note);
        column->addSpacing(8);
    }

    column->addWidget(caption(QStringLiteral("Impresora")));
    // No options are given here: the installed printers are known only after load, so refresh
    // fills this list each time.
    m_printer = select("receiptPrinter", QStringLiteral("Impresora"), PrinterField::Printer);
    column->addWidget(m_printer);
    m_noPrinters = ui::textLabel(printer_text::noPrinters(), "muted", this);
    m_noPrinters->setObjectName(QStringLiteral("receiptPrinterNone"));
    m_noPrinters->setWordWrap(true);
    column->addWidget(m_noPrinters);
    column->addSpacing(8);

    column->addWidget(caption(QStringLiteral("Formato de papel")));
    m_paper = select("receiptPaper", QStringLiteral("Formato de papel"), PrinterField::Paper);
    // The paper formats do not depend on what load finds, so they are set once and refresh moves
    // only the selection.
    m_paper->setOptions(optionsOf(ReceiptPrinterModel::paperChoices()));
    column->addWidget(m_paper);
    column->addSpacing(8);

    column->addWidget(caption(QStringLiteral("Página de códigos")));
    m_codePage = select("receiptCodePage", QStringLiteral("Página de códigos"), PrinterField::CodePage);
    m_codePage->setOptions(optionsOf(ReceiptPrinterModel::codePageChoices()));
    column->addWidget(m_codePage);
    auto* hint = ui::textLabel(printer_text::codePageHint(), "muted", this);
    hint->setWordWrap(true);
    column->addWidget(hint);

    m_error = messageLine("receiptPrinterError", ui::palette::dangerText, this);
    column->addWidget(m_error);
    column->addSpacing(8);

    m_test = new ui::Button(QStringLiteral("Imprimir prueba"), QStringLiteral("outline"),
                            QStringLiteral("sm"), this);
    m_test->setObjectName(QStringLiteral("receiptPrinterTest"));
    m_test->setIconName(QStringLiteral("printer"));
    column->addWidget(m_test, 0, Qt::AlignLeft);
    m_testMessage = messageLine("receiptPrinterTestMessage", ui::palette::muted, this);
    column->addWidget(m_testMessage);

    connect(m_test, &QPushButton::clicked, m_model, &ReceiptPrinterModel::printTest);
    connect(m_model, &ReceiptPrinterModel::changed, this, &ReceiptPrinterPanel::refresh);
    // Gives the controls the model's opening state before any read has answered; later answers
    // arrive through changed.
    refresh();
    m_model->load();
}

QLabel* ReceiptPrinterPanel::caption(const QString& text) {
    auto* label = ui::textLabel(text, "caption", this);
    label->setStyleSheet(QStringLiteral("font-weight: 600;"));
    return label;
}

// The control is connected as soon as it is made, so from here on any valueChanged becomes a
// choice and a write unless its signals are blocked.
ui::Select* ReceiptPrinterPanel::select(const char* name, const QString& label, PrinterField field) {
    auto* s = new ui::Select(this);
    s->setObjectName(QLatin1String(name));
    s->setAccessibleName(label);
    s->setMaximumWidth(420);
    connect(s, &ui::Select::valueChanged, this,
            [this, field](const QVariant& value) { m_model->choose(field, value.toString()); });
    return s;
}

// Redraws the whole panel, so the model need not say which part changed. Without the blockers, a
// stored "true" that was just read would tick the box, emit toggled and be sent to choose again as
// if the user had picked it.
void ReceiptPrinterPanel::refresh() {
    {
        // Showing the model's state is not a choice of the user's.
        const QSignalBlocker printer(m_printer);
        const QSignalBlocker paper(m_paper);
        const QSignalBlocker codePage(m_codePage);
        if (m_autoPrint) {
            const QSignalBlocker autoPrint(m_autoPrint);
            // Only the exact text "true" ticks the box; an empty value or any other text leaves it
            // unticked.
            m_autoPrint->setChecked(m_model->value(PrinterField::AutoPrint) == QStringLiteral("true"));
        }
        // The options go in before the value, so the value is set against the list it belongs to.
        m_printer->setOptions(optionsOf(m_model->printerChoices()));
        m_printer->setValue(m_model->value(PrinterField::Printer));
        m_paper->setValue(m_model->value(PrinterField::Paper));
        m_codePage->setValue(m_model->value(PrinterField::CodePage));
    }
    m_printer->setVisible(m_model->hasPrinters());
    m_noPrinters->setVisible(!m_model->hasPrinters());

    const std::optional<QString>& error = m_model->error();
    m_error->setText(error.value_or(QString()));
    m_error->setAccessibleName(m_error->text());
    m_error->setVisible(error.has_value());

    m_test->setLoading(m_model->testing());
    const std::optional<QString>& test = m_model->testMessage();
    m_testMessage->setText(test.value_or(QString()));
    m_testMessage->setAccessibleName(m_testMessage->text());
    m_testMessage->setVisible(test.has_value());
    // A failed test is told apart by its opening words alone: "Enviando prueba…" stays muted,
    // while a text starting with "No se pudo" turns to the danger colour. If the model's failure
    // wording changes, this test must change with it.
    const bool failed = test && test->startsWith(QStringLiteral("No se pudo"));
    // The colour is set on every refresh because the same label serves each test, and a red
    // failure must turn muted again when the next one starts.
    m_testMessage->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::css(failed ? ui::palette::dangerText : ui::palette::muted)));
}

} // namespace vdr
