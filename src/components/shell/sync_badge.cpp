/*
 * Turns the server state, the outbox count, a running pass and a damage notice into one coloured
 * pill with an icon and a text. syncBadgeLook makes the whole decision from its arguments, and the
 * widget stores that result and draws from it. Both stores report changes to refresh, which
 * rebuilds text, colours, focus policy and timer in one go. A press changes nothing here directly:
 * it starts work whose progress comes back through the same stores.
 */
#include "components/shell/sync_badge.h"

#include "components/ui/theme.h"
#include "lib/runtime.h"
#include "lib/sync.h"

#include <QApplication>
#include <QPainter>

namespace vdr {

// The order of the tests is the priority, since the first match wins. Offline with 3 pending and
// no pass gives red "Sin servidor · 3 en cola"; the same with a pass running gives
// "Sincronizando…".
SyncBadgeLook syncBadgeLook(ServerState server, qint64 pending, bool syncing,
                            const std::optional<QString>& damageNotice) {
    using Tone = SyncBadgeLook::Tone;
    const bool offline = server == ServerState::Offline; // "unknown" is not offline
    if (damageNotice && !syncing)
        return {offline ? Tone::Red : Tone::Amber, QStringLiteral("alert"), *damageNotice, true, false};
    if (!offline && pending == 0 && !syncing)
        return {Tone::Green, QStringLiteral("wifi"), QStringLiteral("En línea"), false, false};
    if (syncing)
        return {offline ? Tone::Red : Tone::Amber, QStringLiteral("refresh"),
                QStringLiteral("Sincronizando…"), true, true};
    if (offline && pending > 0)
        return {Tone::Red, QStringLiteral("server-off"),
                QStringLiteral("Sin servidor · %1 en cola").arg(pending), true, false};
    if (offline)
        return {Tone::Red, QStringLiteral("server-off"), QStringLiteral("Sin servidor · modo offline"), true,
                false};
    // Only a server that is not offline, with work waiting and no pass running, gets this far: an
    // unknown state with 4 pending reads "4 por sincronizar".
    return {Tone::Amber, QStringLiteral("cloud-outline-off"),
            QStringLiteral("%1 por sincronizar").arg(pending), true, false};
}

namespace {

struct ToneColors {
    QColor background, border, text;
};

ToneColors colorsOf(SyncBadgeLook::Tone tone) {
    switch (tone) {
    case SyncBadgeLook::Tone::Green:
        return {ui::palette::successSoft, ui::palette::successBorder, ui::palette::successText};
    case SyncBadgeLook::Tone::Amber:
        return {ui::palette::warningSoft, ui::palette::warningBorder, ui::palette::warningText};
    case SyncBadgeLook::Tone::Red:
        return {ui::palette::dangerSoft, ui::palette::dangerBorder, ui::palette::dangerText};
    }
    return {};
}

} // namespace

SyncBadge::SyncBadge(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("syncBadge"));
    setFixedHeight(30);
    setIconSize(QSize(15, 15));
    m_spin.setInterval(40);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        // 18 degrees every 40 ms makes a full turn in 20 ticks, or 800 ms.
        m_angle = (m_angle + 18) % 360;
        paintIcon();
    });
    connect(this, &QPushButton::clicked, this, &SyncBadge::press);
    connect(&useConnectivity(), &ConnectivityStore::changed, this, &SyncBadge::refresh);
    connect(&useSync(), &SyncStore::changed, this, &SyncBadge::refresh);
    // The signals tell of later changes only, so the first look has to be fetched here.
    refresh();
}

void SyncBadge::refresh() {
    const SyncStore& sync = useSync();
    m_look = syncBadgeLook(useConnectivity().server(), sync.pending(), sync.syncing(), sync.damageNotice());
    const ToneColors c = colorsOf(m_look.tone);
    setText(m_look.text);
    setAccessibleName(m_look.text);
    setToolTip(m_look.pressable ? QStringLiteral("Estado del servidor y operaciones pendientes") : QString());
    setAccessibleDescription(toolTip());
    // "En línea" is a plain status, not a button: it takes no clicks and no focus.
    setEnabled(m_look.pressable);
    setFocusPolicy(m_look.pressable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(m_look.pressable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setStyleSheet(
        QStringLiteral(
            "QPushButton#syncBadge { background: %1; border: 1px solid %2; color: %3; border-radius: 15px;"
            " padding: 0 12px 0 10px; font-size: 12px; font-weight: 600; }"
            "QPushButton#syncBadge:hover { border-color: %3; }"
            "QPushButton#syncBadge:focus { border-color: %4; }")
            .arg(ui::css(c.background), ui::css(c.border), ui::css(c.text),
                 ui::css(ui::palette::brandLight)));
    // With animations off the timer stays stopped, and the icon stands still at the last angle
    // while a pass runs.
    if (m_look.spinning && ui::animationsEnabled())
        m_spin.start();
    else
        m_spin.stop();
    paintIcon();
}

void SyncBadge::paintIcon() {
    const QColor color = colorsOf(m_look.tone).text;
    const int px = 15;
    // The pixmap is sized in device pixels: at a ratio of 2 it holds 30 by 30 for a 15 by 15 icon,
    // which keeps the glyph sharp.
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(px, px) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the icon.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The origin moves to the centre so that the rotation turns the glyph about its own
        // middle.
        p.translate(px / 2.0, px / 2.0);
        if (m_look.spinning)
            p.rotate(m_angle);
        p.setFont(ui::iconFont(px));
        p.setPen(color);
        p.drawText(QRectF(-px / 2.0, -px / 2.0, px, px), Qt::AlignCenter, ui::iconGlyph(m_look.icon));
    }
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    // The green state is a disabled button. Without a pixmap of its own for that mode, Qt would
    // derive a greyed one and the tone would be lost.
    icon.addPixmap(pm, QIcon::Disabled);
    setIcon(icon);
}

void SyncBadge::press() {
    if (!m_look.pressable)
        return;
    Runtime& runtime = Runtime::current();
    // Both start at once; each reports through the stores the badge follows.
    useConnectivity().check();
    startSyncPass(runtime);
}

} // namespace vdr
