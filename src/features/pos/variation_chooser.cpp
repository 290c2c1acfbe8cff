/*
 * Asks which variation of a product to sell, through a modal with one button per variation. open()
 * stores the product and then opens the modal, whose body callback reads that stored product to
 * create the buttons. A click, or Enter on a focused row, emits chosen with the product and the
 * variation id; close() clears the product and emits closed.
 */
#include "features/pos/variation_chooser.h"

#include "components/ui/modal.h"
#include "features/pos/sale_model.h"
#include "features/pos/ticket.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vdr {

namespace {

// No figure gives no badge, zero or less gives "Agotado", and 3 gives "3 disp.".
QString badgeText(std::optional<double> available) {
    if (!available)
        return {};
    return *available <= 0 ? QStringLiteral("Agotado") : quantityText(*available) + QStringLiteral(" disp.");
}

QString variationLabel(const Product& product, const ProductVariationRow& v) {
    // The name is used when there is no variation value at all; a value that is present but empty
    // goes straight to the product's name.
    const QString label = v.variationValue().value_or(v.name());
    return label.isEmpty() ? product.name() : label;
}

} // namespace

QString variationRowText(const PosSaleModel& sale, const Product& product,
                         const ProductVariationRow& variation, const QString& currencySymbol) {
    QString text = variationLabel(product, variation) + QStringLiteral(" · ") +
                   fmtMoney(sale.variationPrice(variation), currencySymbol);
    const QString badge = badgeText(sale.badgeFor(product, variation.id()));
    if (!badge.isEmpty())
        text += QStringLiteral(" · ") + badge;
    return text;
}

VariationChooser::VariationChooser(QWidget* owner, const PosSaleModel& sale)
    : QObject(owner), m_sale(sale), m_modal(new ui::Modal(owner)) {
    // Reparented from the owner to the chooser, so the modal is destroyed with the object its
    // callbacks point to.
    m_modal->setParent(this);
    m_modal->setBody([this] { return buildBody(); });
    connect(m_modal, &ui::Modal::closeRequested, this, &VariationChooser::close);
}

void VariationChooser::open(const Product& product) {
    // Must be set before the modal opens, since buildBody() returns an empty body without it. The
    // modal is shut directly because close() would clear this product again and emit closed()
    // between two products.
    m_product = product;
    m_modal->setOpen(false); // rebuilt for this product
    m_modal->setTitle(product.name());
    m_modal->setOpen(true);
    const std::vector<QPushButton*> all = rows();
    // Focus waits for the next turn of the event loop. The button is also the timer's context
    // object, so the call is dropped if the row is deleted first.
    if (!all.empty()) // Enter on the first row adds it; arrows move between rows
        QTimer::singleShot(0, all.front(), [b = all.front()] { b->setFocus(Qt::OtherFocusReason); });
}

void VariationChooser::close() {
    // Closing twice emits closed() once.
    if (!m_modal->isOpen())
        return;
    m_modal->setOpen(false);
    m_product.reset();
    Q_EMIT closed();
}

bool VariationChooser::isOpen() const {
    return m_modal->isOpen();
}

std::vector<QPushButton*> VariationChooser::rows() const {
    std::vector<QPushButton*> out;
    if (QWidget* body = m_modal->body())
        for (QPushButton* b : body->findChildren<QPushButton*>(QStringLiteral("variationRow")))
            out.push_back(b);
    return out;
}

QWidget* VariationChooser::buildBody() {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!m_product)
        return body;
    const Product product = *m_product;
    for (const ProductVariationRow& v : variationsOf(product)) {
        // Price, stock badge and currency symbol are read while the row is built; later changes do
        // not alter an existing row.
        const QString text = variationRowText(m_sale, product, v, m_symbol);
        auto* row = new QPushButton(text, body);
        row->setObjectName(QStringLiteral("variationRow"));
        row->setAccessibleName(text);
        row->setProperty("variant", QStringLiteral("outline"));
        row->setProperty("btnSize", QStringLiteral("lg"));
        row->setCursor(Qt::PointingHandCursor);
        row->installEventFilter(this);
        const qint64 id = v.id();
        // The product is captured by value because close() resets m_product, possibly while chosen
        // is still being handled. Choosing does not itself close the dialog.
        connect(row, &QPushButton::clicked, this, [this, product, id] { Q_EMIT chosen(product, id); });
        column->addWidget(row);
    }
    return body;
}

bool VariationChooser::eventFilter(QObject* watched, QEvent* event) {
    // A push button outside a dialog answers only Space; the cashier's hand is on Enter.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (auto* row = qobject_cast<QPushButton*>(watched);
            row && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            // Goes through the same clicked signal as the mouse; returning true keeps the key from
            // being handled further.
            row->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vdr
