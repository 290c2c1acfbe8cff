/*
 * Builds a row of status chips and action buttons and keeps it in step with values pushed in
 * through setters. It takes no decisions: button clicks leave as signals, and the owner answers by
 * calling the setters. The one thing that runs by itself is the catalog age, where setCatalogAge
 * stores the timestamp and starts or stops a timer, and both the setter and the timer end in
 * refreshAge, which redraws the chip from that timestamp.
 */
#include "features/pos/pos_sale_header.h"

#include "components/ui/button.h"
#include "components/ui/theme.h"
#include "features/dashboard/dashboard_data.h"
#include "features/pos/held_sales_button.h"
#include "lib/clock.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace vdr {

QString catalogAgeText(qint64 obtainedAtMs, qint64 nowMs) {
    // "Guardados hace 3 h" → "hace 3 h": one wording of ages across the product.
    const QString saved = savedAgeText(obtainedAtMs, nowMs);
    // Keeps all from the second word on, so this relies on savedAgeText putting exactly one word
    // before the age.
    return QStringLiteral("Catálogo de ") + saved.section(QLatin1Char(' '), 1);
}

namespace {

QLabel* chip(const QString& objectName, const char* tone, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setProperty("pill", QLatin1String(tone));
    return label;
}

void setChipText(QLabel* label, const QString& text) {
    label->setText(text);
    label->setAccessibleName(text);
}

} // namespace

PosSaleHeader::PosSaleHeader(const QString& locationName, qint64 locationId, QWidget* parent)
    : QWidget(parent), m_ageTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("posSaleHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    m_registerChip = chip(QStringLiteral("registerChip"), "green", this);
    setChipText(m_registerChip, QStringLiteral("Caja abierta · ") + locationName);
    // The layout gives hidden widgets no room, so the row shows no gap until a setter reveals this
    // chip.
    m_chargingChip = chip(QStringLiteral("chargingChip"), "muted", this);
    m_chargingChip->hide();
    m_staleChip = chip(QStringLiteral("staleCatalogChip"), "muted", this);
    m_staleChip->hide();
    row->addWidget(m_registerChip);
    row->addWidget(m_chargingChip);
    row->addWidget(m_staleChip);
    row->addStretch(1);

    m_held = new HeldSalesButton(locationId, this);
    m_gridToggle = new ui::Button(QStringLiteral("Ocultar productos"), QStringLiteral("outline"),
                                  QStringLiteral("sm"), this);
    m_gridToggle->setObjectName(QStringLiteral("gridToggle"));
    m_gridToggle->setIconName(QStringLiteral("view-grid"));
    m_close =
        new ui::Button(QStringLiteral("Cerrar caja"), QStringLiteral("ghost"), QStringLiteral("sm"), this);
    m_close->setObjectName(QStringLiteral("closeRegisterButton"));
    row->addWidget(m_held);
    row->addWidget(m_gridToggle);
    row->addWidget(m_close);

    connect(m_gridToggle, &QPushButton::clicked, this, &PosSaleHeader::gridToggled);
    connect(m_close, &QPushButton::clicked, this, &PosSaleHeader::closeRequested);
    // The age moves on while the screen stays open.
    m_ageTimer->setInterval(60 * 1000);
    // Only connected here; setCatalogAge starts the timer once there is an age to show.
    connect(m_ageTimer, &QTimer::timeout, this, &PosSaleHeader::refreshAge);
}

void PosSaleHeader::setCharging(std::optional<qint64> saleId) {
    m_chargingChip->setVisible(saleId.has_value());
    if (saleId)
        setChipText(m_chargingChip, QStringLiteral("Cobrando venta suspendida #") + QString::number(*saleId));
}

void PosSaleHeader::setCatalogAge(std::optional<qint64> obtainedAtMs) {
    // isVisibleTo ignores whether the header itself is on screen, so the comparison also holds
    // before the first show. Returning early keeps a repeated value from restarting the running
    // minute.
    if (m_obtainedAt == obtainedAtMs && m_staleChip->isVisibleTo(this) == obtainedAtMs.has_value())
        return;
    m_obtainedAt = obtainedAtMs;
    if (m_obtainedAt)
        m_ageTimer->start();
    else
        m_ageTimer->stop();
    refreshAge();
}

void PosSaleHeader::refreshAge() {
    m_staleChip->setVisible(m_obtainedAt.has_value());
    if (!m_obtainedAt)
        return;
    const qint64 now = clock::nowMs();
    setChipText(m_staleChip, catalogAgeText(*m_obtainedAt, now));
    // Exactly 24 h (86,400,000 ms) is still muted; 25 h, or 90,000,000 ms, turns amber. A newer
    // catalog brings the chip back to muted.
    const char* tone = now - *m_obtainedAt > kCatalogOldMs ? "amber" : "muted";
    // A changed property does not restyle a widget already polished, hence the repolish, done only
    // when the tone differs rather than every minute.
    if (m_staleChip->property("pill").toString() != QLatin1String(tone)) {
        m_staleChip->setProperty("pill", QLatin1String(tone));
        ui::repolish(m_staleChip);
    }
}

void PosSaleHeader::setGridShown(bool shown) {
    // The label names what the next click does, not the current state.
    const QString text = shown ? QStringLiteral("Ocultar productos") : QStringLiteral("Ver productos");
    if (m_gridToggle->label() != text)
        m_gridToggle->setLabel(text);
}

void PosSaleHeader::setCanClose(bool canClose) {
    m_close->setEnabled(canClose);
}

void PosSaleHeader::setClosing(bool closing) {
    m_close->setLoading(closing);
}

} // namespace vdr
