/*
 * Paints the customer button and carries a pick from the dialog to whoever listens. A click opens
 * the dialog, which works on the model handed to it; the model's picked signal leads to chosen,
 * which stores the customer, marks the cached queries stale and then emits customerChosen. Name
 * searches pass through the query cache as JSON, so contacts become raw rows on the way in and are
 * rebuilt on the way out.
 */
#include "features/pos/customer_bar.h"

#include "components/ui/theme.h"
#include "features/pos/customer_model.h"
#include "features/pos/customer_picker_dialog.h"
#include "lib/config.h"
#include "lib/query/query_client.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace vdr {

namespace {

constexpr int kHeight = 48;
constexpr int kIconPx = 20;

// Fetcher for the cache, which holds JSON: each contact is reduced to its raw value. The term is
// taken by value so the coroutine owns it while suspended.
QCoro::Task<json::value> fetchCustomerSearch(QString term) {
    const std::vector<Contact> found = co_await searchContacts(QStringLiteral("customer"), std::move(term));
    json::array rows;
    rows.reserve(found.size());
    for (const Contact& c : found)
        rows.push_back(c.raw());
    co_return rows;
}

QCoro::Task<std::vector<Contact>> cachedCustomerSearch(QString term) {
    // The term enters the key as typed, neither trimmed nor lowercased.
    const QueryKey key{"customer-search", term.toStdString()};
    const json::value rows =
        co_await queryClient().ensureQueryData(key, [term] { return fetchCustomerSearch(term); });
    std::vector<Contact> out;
    // A cached value that is not an array reads as no matches.
    if (rows.is_array())
        for (const json::value& row : rows.get_array())
            out.emplace_back(row);
    co_return out;
}

} // namespace

CustomerServices customerServicesLive() {
    CustomerServices services = CustomerServices::live();
    services.searchCustomers = cachedCustomerSearch;
    return services;
}

CustomerBar::CustomerBar(QWidget* parent) : CustomerBar(customerServicesLive(), parent) {
}

// m_model is declared before m_dialog, so it already exists when the dialog's constructor receives
// it.
CustomerBar::CustomerBar(CustomerServices services, QWidget* parent)
    : QPushButton(parent),
      m_model(new CustomerPickerModel(std::move(services), APP().defaultDialPrefix, this)),
      m_dialog(new CustomerPickerDialog(*m_model, this)) {
    setObjectName(QStringLiteral("customerBar"));
    setProperty("variant", QStringLiteral("outline"));
    setCursor(Qt::PointingHandCursor);
    // Qt makes push buttons inside a QDialog auto-default; without this, Enter pressed there could
    // open the picker.
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setToolTip(QStringLiteral("Elegir cliente (F4)"));
    setCustomer(std::nullopt);
    connect(this, &QPushButton::clicked, this, &CustomerBar::openPicker);
    connect(m_model, &CustomerPickerModel::picked, this, &CustomerBar::chosen);
}

CustomerBar::~CustomerBar() = default;

// Emits no customerChosen, so a listener of that signal can call this without causing a loop.
void CustomerBar::setCustomer(const std::optional<Contact>& customer) {
    m_customer = customer;
    setAccessibleName(shownName());
    update();
}

QString CustomerBar::shownName() const {
    // A customer whose name is blank also reads "Sin cliente", though the button keeps the colours
    // of a chosen one.
    const QString name = m_customer ? m_customer->name().trimmed() : QString();
    return name.isEmpty() ? QStringLiteral("Sin cliente") : name;
}

void CustomerBar::setFinalConsumer(const std::optional<Contact>& contact) {
    m_model->setFinalConsumer(contact);
}

void CustomerBar::openPicker() {
    m_dialog->open();
}

// The button is updated first, so a listener that reads customer() during the signal gets the new
// one.
void CustomerBar::chosen(const Contact& contact) {
    setCustomer(contact);
    // A customer created here must show in the customer lists and searches elsewhere.
    for (const char* scope : {"contacts", "customer", "customer-search"})
        queryClient().invalidate(QueryKey{scope});
    Q_EMIT customerChosen(contact);
}

QSize CustomerBar::sizeHint() const {
    // The fixed part is 2 * 20 + 48 = 88 px, while paintEvent takes 86 px from the width for
    // margins, icons and gaps.
    return {fontMetrics().horizontalAdvance(shownName()) + 2 * kIconPx + 48, kHeight};
}

QSize CustomerBar::minimumSizeHint() const {
    return {2 * kIconPx + 80, kHeight};
}

void CustomerBar::paintEvent(QPaintEvent*) {
    // The frame comes from the theme's outline button; the content is drawn here so the button
    // stays one accessible control named by the customer.
    QStylePainter p(this);
    QStyleOptionButton frame;
    // Fills in the live state (hover, pressed, focus) but also the button's own text and icon,
    // which are emptied so that only the frame is drawn.
    initStyleOption(&frame);
    frame.text.clear();
    frame.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, frame);

    // At a width of 300 the person icon starts at x 14, the text at 44 with 214 px, and the
    // chevron at 267.
    const QRect area = rect().adjusted(14, 0, -12, 0);
    p.setFont(ui::iconFont(kIconPx));
    p.setPen(m_customer ? ui::palette::accent : ui::palette::muted);
    p.drawText(QRect(area.left(), 0, kIconPx, height()), Qt::AlignCenter,
               ui::iconGlyph(QStringLiteral("account")));
    p.setPen(ui::palette::muted);
    p.drawText(QRect(area.right() - kIconPx, 0, kIconPx, height()), Qt::AlignCenter,
               ui::iconGlyph(QStringLiteral("chevron-down")));

    const QRect text(area.left() + kIconPx + 10, 0, area.width() - 2 * kIconPx - 20, height());
    // The same font measures and draws the name, so the elided text fits its rectangle.
    QFont font = ui::uiFont(14, m_customer ? QFont::DemiBold : QFont::Normal);
    p.setFont(font);
    p.setPen(m_customer ? ui::palette::ink : ui::palette::muted);
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font).elidedText(shownName(), Qt::ElideRight, text.width()));
}

} // namespace vdr
