/*
 * Draws a header button with the number of sales held at one location and opens the dialog that
 * lists them. Nothing is fetched here: the count comes from the shared query cache, under the same
 * key the dialog's query uses, so a list loaded there reaches the badge through the cache's change
 * signal. A sale chosen in the dialog leaves through the button's own signal. The size hint and
 * the painting add up the same pieces separately, so a change of layout has to be made in both.
 */
#include "features/pos/held_sales_button.h"

#include "components/ui/theme.h"
#include "features/pos/held_sales_dialog.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace vdr {

namespace {

constexpr int kHeldIconPx = 15;
constexpr int kGap = 6;
constexpr int kPadding = 12;

QFont badgeFont() {
    return ui::uiFont(11, QFont::Bold);
}

// Text plus 5 px on each side, but at least the pill's height of 18: a digit 7 px wide would give
// 17 and is widened to 18, a circle.
int badgeWidth(const QString& text) {
    return text.isEmpty() ? 0 : qMax(18, QFontMetrics(badgeFont()).horizontalAdvance(text) + 10);
}

} // namespace

HeldSalesButton::HeldSalesButton(qint64 locationId, QWidget* parent)
    : ui::Button(QString(), QStringLiteral("outline"), QStringLiteral("sm"), parent),
      m_key(heldSalesKey(locationId)), m_dialog(new HeldSalesDialog(locationId, this)) {
    setObjectName(QStringLiteral("heldSalesButton"));
    setToolTip(QStringLiteral("Ventas suspendidas de esta sucursal"));
    connect(this, &QPushButton::clicked, m_dialog, &HeldSalesDialog::open);
    connect(m_dialog, &HeldSalesDialog::retrieve, this, &HeldSalesButton::retrieve);
    connect(&queryClient(), &QueryClient::changed, this, [this](const json::value& key) {
        if (key.is_array() && QueryClient::matches(key.get_array(), m_key))
            updateCount();
    });
    // A list already in the cache shows at once instead of waiting for the next change.
    updateCount();
}

HeldSalesButton::~HeldSalesButton() = default;

void HeldSalesButton::updateCount() {
    const std::optional<json::value> data = queryClient().getQueryData(m_key);
    std::optional<int> count;
    // An absent or non-array answer leaves no count, an empty array gives 0. Neither draws a
    // badge, but count() tells them apart.
    if (data && data->is_array())
        count = int(data->get_array().size());
    m_count = count;
    setAccessibleName(shownText());
    // A badge that comes, goes or gains a digit changes sizeHint(), so the layout must ask again.
    updateGeometry();
    update();
}

QString HeldSalesButton::badgeText() const {
    return m_count && *m_count > 0 ? QString::number(*m_count) : QString();
}

QString HeldSalesButton::shownText() const {
    const QString badge = badgeText();
    return badge.isEmpty() ? QStringLiteral("Suspendidas") : QStringLiteral("Suspendidas ") + badge;
}

QSize HeldSalesButton::sizeHint() const {
    const QString badge = badgeText();
    const int width = kPadding + kHeldIconPx + kGap +
                      fontMetrics().horizontalAdvance(QStringLiteral("Suspendidas")) +
                      (badge.isEmpty() ? 0 : kGap + badgeWidth(badge)) + kPadding;
    return {width + 2, 30};
}

void HeldSalesButton::paintEvent(QPaintEvent*) {
    // The theme draws the outline frame; icon, label and badge are drawn here so the badge sits
    // after the label and the button stays one control named by what it shows.
    QStylePainter p(this);
    QStyleOptionButton frame;
    initStyleOption(&frame);
    frame.text.clear();
    frame.icon = QIcon();
    p.drawControl(QStyle::CE_PushButton, frame);

    const QString label = QStringLiteral("Suspendidas");
    const QString badge = badgeText();
    const int labelWidth = fontMetrics().horizontalAdvance(label);
    const int content = kHeldIconPx + kGap + labelWidth + (badge.isEmpty() ? 0 : kGap + badgeWidth(badge));
    // At the hinted width the content is 26 px narrower than the button, so it starts at 13.
    int x = (width() - content) / 2;
    const QColor ink = isEnabled() ? ui::palette::ink : ui::withAlpha(ui::palette::ink, 0.5);
    p.setFont(ui::iconFont(kHeldIconPx));
    p.setPen(ink);
    p.drawText(QRect(x, 0, kHeldIconPx, height()), Qt::AlignCenter, ui::iconGlyph(QStringLiteral("pause")));
    x += kHeldIconPx + kGap;
    p.setFont(font());
    p.drawText(QRect(x, 0, labelWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, label);
    x += labelWidth + kGap;
    if (badge.isEmpty())
        return;
    p.setRenderHint(QPainter::Antialiasing);
    // In a height of 30 the pill runs from 6 to 24; radius 9 is half its height and rounds the
    // ends fully.
    const QRect pill(x, height() / 2 - 9, badgeWidth(badge), 18);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::palette::accent);
    p.drawRoundedRect(pill, 9, 9);
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    p.drawText(pill, Qt::AlignCenter, badge);
}

} // namespace vdr
