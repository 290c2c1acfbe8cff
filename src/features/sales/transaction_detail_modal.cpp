/*
 * Shows one transaction in a modal dialog and prints its invoice or packing slip. open() stores
 * the detail, starts the product lookup, resolves the lines and only then opens the modal, whose
 * body and footer come from builder callbacks that read this state. Product answers resolve the
 * lines again and redraw them, while a settled photo only redraws them. Both print actions work
 * from the lines as resolved at that moment, and a failure is shown in a label inside the body.
 */
#include "features/sales/transaction_detail_modal.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "features/pos/product_grid.h"
#include "hooks/use_catalog.h"
#include "lib/auth.h"
#include "lib/error_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr int kPhotoSide = 44;

// takeAt() only detaches an item, and deleting a layout item does not delete its widget, so both
// are deleted here. For an item without a widget the first delete does nothing.
void clearBox(QVBoxLayout* box) {
    while (QLayoutItem* item = box->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// There is no default case, so a compiler can warn when a new Tone is left out; Muted leaves the
// switch for the final return.
const char* pillOf(Tone tone) {
    switch (tone) {
    case Tone::Success:
        return "green";
    case Tone::Warning:
        return "amber";
    case Tone::Danger:
        return "red";
    case Tone::Muted:
        break;
    }
    return "muted";
}

QLabel* badgeLabel(const Badge& badge, QWidget* parent) {
    auto* label = new QLabel(badge.label, parent);
    label->setProperty("pill", QString::fromLatin1(pillOf(badge.tone)));
    label->setAccessibleName(badge.label);
    return label;
}

// The photo, or a package sign (also while it loads or when it failed).
QLabel* photoLabel(const ResolvedLine& line, QWidget* parent) {
    TileImages& images = TileImages::shared();
    if (!line.imageUrl.isEmpty()) {
        // Asked for before the state is read, so a photo not yet loaded shows the package sign now
        // and is picked up when settled redraws the lines.
        images.request(line.imageUrl);
        if (images.state(line.imageUrl) == TileImages::State::Ready) {
            auto* photo = new QLabel(parent);
            photo->setFixedSize(kPhotoSide, kPhotoSide);
            // Fits the photo inside the square without distorting it: 100 by 50 becomes 44 by 22.
            photo->setPixmap(
                images.pixmap(line.imageUrl)
                    .scaled(kPhotoSide, kPhotoSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return photo;
        }
    }
    auto* sign = ui::iconLabel(QStringLiteral("package-variant"), ui::palette::muted, 24, parent);
    sign->setFixedSize(kPhotoSide, kPhotoSide);
    sign->setAlignment(Qt::AlignCenter);
    return sign;
}

QWidget* lineCard(const ResolvedLine& line, const QString& symbol, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("detailLine"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    row->addWidget(photoLabel(line, card));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = ui::textLabel(line.name, "body", card);
    name->setWordWrap(true);
    texts->addWidget(name);
    if (!line.detail.isEmpty())
        texts->addWidget(ui::textLabel(line.detail, "muted", card));
    // Ten significant digits without trailing zeros: 2.0 reads "2" and 1.5 reads "1.5".
    const QString qty = QString::number(line.quantity, 'g', 10);
    texts->addWidget(
        ui::textLabel(qty + QStringLiteral(" × ") + fmtMoney(line.unitPrice, symbol), "muted", card));
    row->addLayout(texts, 1);
    auto* total = ui::textLabel(fmtMoney(line.total, symbol), "body", card);
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(total);
    return card;
}

QWidget* keyValueRow(const QString& label, const QString& value, bool strong, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(ui::textLabel(label, strong ? "heading" : "muted", w), 1);
    auto* v = ui::textLabel(value, strong ? "heading" : "body", w);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(v);
    return w;
}

} // namespace

TransactionDetailModal::TransactionDetailModal(QWidget* owner)
    : QObject(owner), m_modal(new ui::Modal(owner)), m_printReceipt(printReceipt),
      m_printPacking(printPacking) {
    // Builders rather than finished widgets, since the content depends on the detail that open()
    // receives later.
    m_modal->setBody([this] { return buildBody(); });
    m_modal->setFooter([this] { return buildFooter(); });
    connect(m_modal, &ui::Modal::closeRequested, this, &TransactionDetailModal::close);
    // The photo store is shared, so this also fires for images other screens asked for; while the
    // dialog is closed there is nothing to redraw.
    connect(&TileImages::shared(), &TileImages::settled, this, [this] {
        if (isOpen())
            renderLines();
    });
}

TransactionDetailModal::~TransactionDetailModal() = default;

void TransactionDetailModal::setPrinters(PrintReceipt receipt, PrintPacking packing) {
    m_printReceipt = std::move(receipt);
    m_printPacking = std::move(packing);
}

// The order matters: the lines must be resolved before the modal opens, because buildBody() draws
// m_lines.
void TransactionDetailModal::open(TransactionDetail detail) {
    m_detail = std::move(detail);
    // Drops the previous detail's lookup, so that its late answers cannot redraw the new one.
    delete m_lookup.data();
    // One cached lookup per product, shared with the rest of the client and kept ten minutes.
    m_lookup = useProductLookup(this, lineProductIds(m_detail.lines));
    connect(m_lookup, &ProductLookup::changed, this, [this] {
        resolve();
        renderLines();
    });
    // Gives the lines a first form without waiting for the lookup: products already at hand get
    // their names, the others a placeholder.
    resolve();
    m_modal->setTitle(m_detail.title);
    m_modal->setOpen(true);
}

void TransactionDetailModal::close() {
    m_modal->setOpen(false);
    // Ends the lookup with the dialog, so later product answers no longer resolve or draw
    // anything.
    delete m_lookup.data();
    Q_EMIT closed();
}

bool TransactionDetailModal::isOpen() const {
    return m_modal->isOpen();
}

QString TransactionDetailModal::printError() const {
    // isVisible() is also false while a parent is hidden, so a closed dialog reports no error even
    // if the label still has its text.
    return m_printError && m_printError->isVisible() ? m_printError->text() : QString();
}

// Without a lookup the lines resolve against no products and as not loading, which gives "Producto
// #id" instead of a "Cargando…" that would never change.
void TransactionDetailModal::resolve() {
    const std::map<qint64, Product> none;
    m_lines =
        resolveLines(m_detail.lines, m_lookup ? m_lookup->byId() : none, m_lookup && m_lookup->loading());
}

QWidget* TransactionDetailModal::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("transactionDetail"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    if (!m_detail.subtitle.isEmpty())
        column->addWidget(ui::textLabel(m_detail.subtitle, "muted", body));
    if (!m_detail.badges.empty()) {
        auto* badges = new QHBoxLayout();
        for (const Badge& b : m_detail.badges)
            badges->addWidget(badgeLabel(b, body));
        badges->addStretch(1);
        column->addLayout(badges);
    }
    // The boxes for lines and summary are kept as members and start empty, so renderLines() can
    // refill them without rebuilding the rest of the body.
    m_linesBox = new QVBoxLayout();
    m_linesBox->setSpacing(4);
    column->addLayout(m_linesBox);
    m_summaryBox = new QVBoxLayout();
    m_summaryBox->setSpacing(0);
    column->addLayout(m_summaryBox);
    if (!m_detail.payments.empty()) {
        column->addWidget(ui::textLabel(QStringLiteral("Pagos"), "caption", body));
        const QString symbol = useBusiness().currencySymbol;
        for (const DetailPayment& p : m_detail.payments)
            column->addWidget(keyValueRow(p.label, fmtMoney(p.amount, symbol), false, body));
    }
    m_printError = ui::textLabel(QString(), "body", body);
    m_printError->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::danger)));
    m_printError->setObjectName(QStringLiteral("detailPrintError"));
    m_printError->setWordWrap(true);
    m_printError->hide();
    column->addWidget(m_printError);
    // Must come after both boxes exist and are attached to the column: renderLines() also fills
    // the summary, and takes the parent for new widgets from the layout, which has none until it
    // is attached.
    renderLines();
    return body;
}

QWidget* TransactionDetailModal::buildFooter() {
    // Without an invoice there is nothing to print, so the dialog gets no footer.
    if (!m_detail.invoice)
        return nullptr;
    auto* footer = new QWidget();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(0, 0, 0, 0);
    auto* number = ui::textLabel(titleNumber(m_detail.title), "muted", footer);
    number->setObjectName(QStringLiteral("detailNumber"));
    row->addWidget(number);
    row->addStretch(1);
    auto* packing = new ui::Button(QStringLiteral("Hoja de embalaje"), QStringLiteral("outline"),
                                   QStringLiteral("md"), footer);
    connect(packing, &QPushButton::clicked, this, &TransactionDetailModal::printPackingSlip);
    row->addWidget(packing);
    auto* invoice = new ui::Button(QStringLiteral("Imprimir factura"), QStringLiteral("primary"),
                                   QStringLiteral("md"), footer);
    connect(invoice, &QPushButton::clicked, this, &TransactionDetailModal::printInvoice);
    row->addWidget(invoice);
    return footer;
}

// Rebuilds every line card and then the summary, whose computed total depends on the same lines.
// Does nothing while there is no body to draw into.
void TransactionDetailModal::renderLines() {
    if (!m_linesBox)
        return;
    clearBox(m_linesBox);
    QWidget* parent = m_linesBox->parentWidget();
    const QString symbol = useBusiness().currencySymbol;
    if (m_lines.empty()) {
        m_linesBox->addWidget(ui::textLabel(QStringLiteral("Sin líneas."), "muted", parent));
    } else {
        for (const ResolvedLine& line : m_lines)
            m_linesBox->addWidget(lineCard(line, symbol, parent));
    }
    renderSummary();
    // The number and height of the rows may have changed, so the dialog is sized again after both
    // boxes are filled.
    m_modal->fitToContent();
}

// The computed total is passed each time but appears only when the detail brings no strong row of
// its own.
void TransactionDetailModal::renderSummary() {
    clearBox(m_summaryBox);
    QWidget* parent = m_summaryBox->parentWidget();
    for (const SummaryRow& r :
         summaryRows(m_detail.summary, linesTotal(m_lines), useBusiness().currencySymbol))
        m_summaryBox->addWidget(keyValueRow(r.label, r.value, r.strong, parent));
}

// Printing does not wait for the lookups: a product still missing is printed as "Producto #id".
// The stored invoice is copied, so another press starts from the same data.
void TransactionDetailModal::printInvoice() {
    if (m_detail.invoice)
        startPrint(m_printReceipt(invoiceToPrint(*m_detail.invoice, m_lines)));
}

void TransactionDetailModal::printPackingSlip() {
    if (m_detail.invoice)
        startPrint(m_printPacking(packingToPrint(*m_detail.invoice, m_lines)));
}

void TransactionDetailModal::startPrint(QCoro::Task<> task) {
    // Clears the message of an earlier attempt, so that what is on show belongs to the latest
    // press.
    if (m_printError)
        m_printError->hide();
    // Each press starts its own job; a failure is said on the dialog, never swallowed.
    ui::runFor(this, std::move(task), {}, [this](std::exception_ptr error) { showPrintFailure(error); });
}

void TransactionDetailModal::showPrintFailure(std::exception_ptr error) {
    // The failure arrives some time after the press, when the label may no longer be there.
    if (!m_printError)
        return;
    const QString detail = failureMessage(error);
    // An error without a text of its own gets a hint about the printer, so the message never ends
    // at the colon.
    m_printError->setText(
        QStringLiteral("No se pudo imprimir: ") +
        (detail.isEmpty() ? QStringLiteral("revisa que la impresora esté en línea") : detail));
    m_printError->show();
    m_modal->fitToContent();
}

} // namespace vdr
