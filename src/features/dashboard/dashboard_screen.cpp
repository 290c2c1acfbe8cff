/*
 * Shows the dashboard and keeps it in step with the signed-in user and an offline query.
 * choosePanel runs at construction and on each change of the auth store; it picks the manager or
 * operator panel from the permissions, has buildPanel create the cards, and opens a query for that
 * panel. Each change of the query then calls render, which shows the error card, the loading state
 * or the figures. Cards are stored under their visible label, so buildPanel and render must spell
 * the labels alike. The panel has to exist before render gets a query to draw, which is why
 * choosePanel builds it first.
 */
#include "features/dashboard/dashboard_screen.h"

#include "components/ui/card_grid.h"
#include "components/ui/error_state.h"
#include "components/ui/theme.h"
#include "features/dashboard/dashboard_widgets.h"
#include "hooks/use_offline_query.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/money.h"
#include "lib/utils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace vdr {

namespace {

// Narrowest a figure card or a list card may get before its row wraps.
constexpr int kKpiMinWidth = 190;
constexpr int kListMinWidth = 300;

// Gives the query JSON instead of the struct, so fresh and saved figures reach render in the same
// form, through DashboardData::fromJson.
QCoro::Task<json::value> fetchDashboard(bool canSeeProfit, bool managerPanel) {
    auto load = loadDashboard(canSeeProfit, managerPanel);
    // The callable and its task are named locals, so both live in this frame until the await is
    // over.
    auto task = load();
    const DashboardData data = co_await task;
    co_return data.toJson();
}

} // namespace

DashboardScreen::DashboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dashboardScreen"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(22);

    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);
    m_greeting = ui::textLabel(QString(), "title", this);
    m_greeting->setObjectName(QStringLiteral("dashboardGreeting"));
    titles->addWidget(m_greeting);
    m_subtitle = ui::textLabel(QString(), "subtitle", this);
    m_subtitle->setObjectName(QStringLiteral("dashboardSubtitle"));
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_offlinePill = new QLabel(QStringLiteral("Sin conexión · datos guardados"), this);
    m_offlinePill->setObjectName(QStringLiteral("dashboardOfflinePill"));
    m_offlinePill->setAccessibleName(m_offlinePill->text());
    m_offlinePill->setProperty("pill", QStringLiteral("amber"));
    m_offlinePill->hide();
    m_dataAge = ui::textLabel(QString(), "muted", this);
    m_dataAge->setObjectName(QStringLiteral("dashboardDataAge"));
    m_dataAge->hide();
    header->addWidget(m_dataAge, 0, Qt::AlignVCenter);
    header->addWidget(m_offlinePill, 0, Qt::AlignVCenter);
    // Saved figures grow older while they stay on screen.
    m_ageTimer = new QTimer(this);
    // One minute, the smallest step savedAgeText can show. The timer is not started here;
    // showDataAge starts and stops it.
    m_ageTimer->setInterval(60000);
    connect(m_ageTimer, &QTimer::timeout, this, &DashboardScreen::showDataAge);
    m_column->addLayout(header);
    // The header is item 0 and this stretch comes last, so the panel and the error card, both
    // inserted at index 1, land between them.
    m_column->addStretch(1);

    connect(&useAuth(), &AuthStore::changed, this, &DashboardScreen::choosePanel);
    // The signal reports later changes, so the first panel is chosen by hand. With nobody signed
    // in the call returns early and the panel waits for the next change.
    choosePanel();
}

void DashboardScreen::choosePanel() {
    // On sign-out the shell outlives the session for a moment; with nobody signed in a panel
    // change would send the operator's reads without a token.
    if (useAuth().status() != AuthStatus::Authenticated)
        return;
    const AuthState& state = useAuth().state();
    const bool profit = hasPermission(state, QStringLiteral("profit_loss_report.view"));
    const bool data = hasPermission(state, QStringLiteral("dashboard.data"));
    // Either permission opens the manager panel, but the profit card and its read need the first:
    // a user with just "dashboard.data" gets the panel without "Ganancia neta (mes)".
    const bool manager = profit || data;
    const QString hourGreeting = dashboardGreeting(clock::now().time().hour(), displayName(state.user));
    m_greeting->setText(hourGreeting);
    m_greeting->setAccessibleName(hourGreeting);
    const std::optional<qint64> userId = state.user ? state.user->userId() : std::nullopt;
    // Equal permissions are not enough to keep the panel: another user or tenant with the same
    // rights needs a query of their own, or the previous reader's figures would stay on screen.
    const bool sameReader = state.tenant == m_tenant && userId == m_userId;
    if (m_built && profit == m_profit && manager == m_manager && sameReader) {
        render(); // the currency symbol or the name may have changed
        return;
    }
    // Stored before buildPanel, which reads m_profit and m_manager to decide on the cards.
    m_profit = profit;
    m_manager = manager;
    m_tenant = state.tenant;
    m_userId = userId;
    m_built = true;
    m_subtitle->setText(manager ? QStringLiteral("El pulso de tu negocio hoy.")
                                : QStringLiteral("Listo para vender."));
    buildPanel();
    // Each panel reads through its own scope, so switching panels leaves the other's entry alone.
    // The figures are those the server gives this user, so they are kept per user.
    if (m_query)
        m_query->deleteLater();
    // The fetch captures plain flags and not the screen, so a load keeps the values it was created
    // with even if the members change meanwhile.
    const bool canSeeProfit = profit;
    OfflineQueryOptions options;
    options.perUser = true;
    m_query = useOfflineQuery(
        this, QString::fromLatin1(manager ? kDashboardManagerScope : kDashboardOperatorScope),
        [canSeeProfit, manager] { return fetchDashboard(canSeeProfit, manager); }, options);
    connect(m_query, &OfflineQuery::changed, this, &DashboardScreen::render);
    // Draws the new query's present state at once rather than leaving fresh cards blank until its
    // first signal.
    render();
}

void DashboardScreen::buildPanel() {
    // Deleting the panel deletes the cards and lists inside it, so m_cards must be cleared along
    // with it or it would still name cards that are gone.
    if (m_panel)
        delete m_panel.data();
    m_cards.clear();
    m_panel = new QWidget(this);
    m_panel->setObjectName(m_manager ? QStringLiteral("managerPanel") : QStringLiteral("operatorPanel"));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // Rows wrap rather than squeeze, so at the window's minimum size no figure is cut.
    auto grid = [column](int minColumnWidth, int stretch = 0) {
        auto* g = new ui::CardGrid(minColumnWidth);
        g->setSpacing(18);
        column->addLayout(g, stretch);
        return g;
    };
    // Shared by all rows, so numbering runs on across them: "Cobros hoy y mañana" gets 4 when the
    // profit card is there and 3 when it is not.
    int index = 0;
    auto addCard = [this, &index](ui::CardGrid* row, const QString& label) {
        auto* card = new KpiCard(label, index++, false, m_panel);
        m_cards[label] = card;
        row->addWidget(card);
    };
    // Both panels have this list, so it is created before the branch and each branch places it in
    // its own layout.
    m_lowStock = new LowStock(m_panel);
    if (m_manager) {
        ui::CardGrid* first = grid(kKpiMinWidth);
        addCard(first, QStringLiteral("Ventas de hoy"));
        addCard(first, QStringLiteral("Últimos 7 días"));
        addCard(first, QStringLiteral("Ticket promedio (hoy)"));
        if (m_profit)
            addCard(first, QStringLiteral("Ganancia neta (mes)"));
        ui::CardGrid* second = grid(kKpiMinWidth);
        addCard(second, QStringLiteral("Cobros hoy y mañana"));
        addCard(second, QStringLiteral("Pagos hoy y mañana"));
        ui::CardGrid* third = grid(kListMinWidth, 1);
        m_trend = new SalesTrend(m_panel);
        third->addWidget(m_trend, 3);
        third->addWidget(m_lowStock, 2);
    } else {
        // The operator panel has no trend; the null pointer is what makes render skip it while
        // loading.
        m_trend = nullptr;
        ui::CardGrid* first = grid(kKpiMinWidth);
        addCard(first, QStringLiteral("Mis ventas de hoy"));
        addCard(first, QStringLiteral("Mis ventas (7 días)"));
        column->addWidget(m_lowStock);
    }
    m_column->insertWidget(1, m_panel);
}

void DashboardScreen::render() {
    if (!m_query)
        return;
    const QString symbol = useBusiness().currencySymbol;
    const json::value* raw = m_query->data();
    // The pill needs figures as well as a cached source: with nothing to show, the error card
    // tells the story instead.
    m_offlinePill->setVisible(raw && m_query->fromCache());
    showDataAge();

    // An error counts here just when there is no data at all. If a refresh fails while figures are
    // at hand, they stay on screen.
    if (!raw && m_query->isError()) {
        // Nothing to show: the greeting and one card with the reason and "Reintentar".
        m_panel->hide();
        const QString message = dashboardErrorText(m_query->error());
        // Created on the first failure and reused afterwards with a new message, so repeated
        // failures do not stack up cards.
        if (!m_error) {
            m_error = new ui::ErrorState(
                message,
                [this] {
                    // Looks up m_query at the moment of the click, so after a panel change the
                    // retry goes to the current query and not the one that failed.
                    if (m_query)
                        m_query->refetch();
                },
                this);
            m_error->setObjectName(QStringLiteral("dashboardError"));
            m_column->insertWidget(1, m_error);
        } else {
            m_error->setMessage(message);
        }
        m_error->show();
        return;
    }
    if (m_error)
        m_error->hide();
    // Undoes the hide of an earlier failure, so a retry brings the panel back, first with its
    // cards loading.
    m_panel->show();

    if (!raw) {
        for (auto& [label, card] : m_cards)
            card->setLoading(true);
        m_lowStock->setLoading(true);
        if (m_trend)
            m_trend->setLoading(true);
        return;
    }
    const DashboardData d = DashboardData::fromJson(*raw);
    auto set = [this](const QString& label, const QString& value, std::optional<double> delta = std::nullopt,
                      const QString& deltaLabel = {}) {
        // A label without a card on this panel is ignored, which lets the manager branch set the
        // net profit without checking m_profit.
        if (KpiCard* card = m_cards.count(label) ? m_cards[label] : nullptr) {
            card->setLoading(false);
            card->setValue(value);
            card->setDelta(delta, deltaLabel);
        }
    };
    if (m_manager) {
        set(QStringLiteral("Ventas de hoy"), fmtMoney(d.salesToday, symbol),
            pctDelta(d.salesToday.toMajor(), d.salesYesterday.toMajor()), QStringLiteral("vs. ayer"));
        set(QStringLiteral("Últimos 7 días"), fmtMoney(d.salesWeek, symbol),
            pctDelta(d.salesWeek.toMajor(), d.salesPriorWeek.toMajor()), QStringLiteral("vs. semana previa"));
        set(QStringLiteral("Ticket promedio (hoy)"), fmtMoney(d.ticketAvgToday, symbol));
        set(QStringLiteral("Ganancia neta (mes)"),
            d.netProfitMTD ? fmtMoney(*d.netProfitMTD, symbol) : QStringLiteral("—"));
        set(QStringLiteral("Cobros hoy y mañana"), fmtMoney(d.collectSoon, symbol));
        set(QStringLiteral("Pagos hoy y mañana"), fmtMoney(d.paySoon, symbol));
        // Needs no null check, because buildPanel creates the trend whenever m_manager is set.
        m_trend->setData(d.trend, symbol);
    } else {
        set(QStringLiteral("Mis ventas de hoy"), fmtMoney(d.salesToday, symbol));
        set(QStringLiteral("Mis ventas (7 días)"), fmtMoney(d.salesWeek, symbol));
    }
    m_lowStock->setRows(d.lowStock);
}

// Called by render and by the timer. The age is shown while the figures on screen come from the
// cache and have a saved time; otherwise the label is hidden and the timer stops.
void DashboardScreen::showDataAge() {
    const std::optional<qint64> savedAt =
        m_query && m_query->data() && m_query->fromCache() ? m_query->savedAt() : std::nullopt;
    if (!savedAt) {
        m_dataAge->hide();
        m_ageTimer->stop();
        return;
    }
    const QString age = savedAgeText(*savedAt, clock::nowMs());
    m_dataAge->setText(age);
    m_dataAge->setAccessibleName(age);
    m_dataAge->show();
    // Starting a running timer would restart its minute, so frequent renders could keep putting
    // off the next tick.
    if (!m_ageTimer->isActive())
        m_ageTimer->start();
}

QString DashboardScreen::dataAgeText() const {
    // isVisibleTo(this) asks whether the label would show along with the screen, so the answer
    // holds even while the screen itself is hidden.
    return m_dataAge->isVisibleTo(this) ? m_dataAge->text() : QString();
}

QString DashboardScreen::greeting() const {
    return m_greeting->text();
}

bool DashboardScreen::showsOfflinePill() const {
    return m_offlinePill->isVisibleTo(this);
}

KpiCard* DashboardScreen::card(const QString& label) const {
    const auto it = m_cards.find(label);
    // Null when the current panel has no such card, for instance a manager label on the operator
    // panel.
    return it == m_cards.end() ? nullptr : it->second;
}

QStringList DashboardScreen::cardLabels() const {
    QStringList out;
    // Reads the labels from the panel's own widgets and not from m_cards. It needs a panel, so
    // choosePanel must have run with a user signed in.
    for (QObject* child : m_panel->findChildren<KpiCard*>())
        out.append(static_cast<KpiCard*>(child)->label());
    return out;
}

} // namespace vdr
