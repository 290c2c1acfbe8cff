/*
 * Shows the income statement of a chosen period as figure cards, a bar chart and a breakdown, and
 * exports or prints it. Choosing a preset or showing the screen leads to choosePeriod, which hands
 * the dates to m_query; its changed signal leads to render, the one place that decides between
 * figures, placeholders and the error. render also fills m_figures, which csv and print read, so
 * both give out what is on show. The widgets must all exist before the first choosePeriod, since
 * render touches them without checks.
 */
#include "features/reports/reports_screen.h"

#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/card.h"
#include "components/ui/card_grid.h"
#include "components/ui/chip.h"
#include "components/ui/csv_export_button.h"
#include "components/ui/error_state.h"
#include "components/ui/figure_card.h"
#include "components/ui/key_value_row.h"
#include "components/ui/page_header.h"
#include "components/ui/segmented_control.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "features/reports/profit_loss_chart.h"
#include "features/reports/profit_loss_query.h"
#include "lib/auth.h"
#include "lib/clock.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/print_profit_loss.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace vdr {

namespace {

constexpr double kDimmedOpacity = 0.45;
constexpr int kFigureMinWidth = 190;

const ErrorWording& reportWording() {
    // Built on first use and then shared, so only the wording for an unexpected answer differs
    // from the common set.
    static const ErrorWording wording = [] {
        ErrorWording w = commonWording();
        // A 200 without a usable record (or with amounts no business has).
        w.unexpected = QStringLiteral("El servidor no devolvió un reporte válido.");
        return w;
    }();
    return wording;
}

void colourValue(ui::FigureCard* card, const QColor& color) {
    // The label is looked up by its object name inside the card; if none has that name the colour
    // is left as it was.
    if (auto* value = card->findChild<QLabel*>(QStringLiteral("figureValue")))
        value->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(color)));
}

QLabel* cardTitle(const QString& text, QWidget* parent) {
    QLabel* title = ui::textLabel(text, "heading", parent);
    title->setAccessibleName(text);
    return title;
}

} // namespace

ReportsScreen::ReportsScreen(QWidget* parent)
    : QWidget(parent), m_query(new ProfitLossQuery(this)),
      m_header(new ui::PageHeader(QStringLiteral("Estado de resultados"), QString(), this)) {
    setObjectName(QStringLiteral("reportsScreen"));
    // The shell scrolls and pads its screens; this one only stacks its blocks.
    QWidget* page = this;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_cached = new ui::Chip(QStringLiteral("En caché"), ui::Chip::Tone::Warning, this);
    m_cached->setObjectName(QStringLiteral("reportsCached"));
    m_cached->hide();
    QStringList labels;
    // The labels follow the order of kReportPresets, which lets the handler below turn a segment's
    // index straight back into a preset.
    for (ReportPreset p : kReportPresets)
        labels << presetLabel(p);
    m_presets = new ui::SegmentedControl(labels, this);
    m_presets->setObjectName(QStringLiteral("reportsPresets"));
    m_presets->setCurrent(presetIndex(m_preset));
    connect(m_presets, &ui::SegmentedControl::currentChanged, this,
            [this](int index) { setPreset(kReportPresets[size_t(index)]); });
    m_print = m_header->addAction(QStringLiteral("Imprimir reporte"), QStringLiteral("outline"),
                                  QStringLiteral("printer"));
    m_print->setObjectName(QStringLiteral("reportsPrint"));
    connect(m_print, &QPushButton::clicked, this, &ReportsScreen::print);
    column->addWidget(m_header);
    // The periods get a row of their own, so the header fits the window's minimum width.
    auto* periods = new QHBoxLayout();
    periods->setSpacing(12);
    periods->addWidget(m_presets);
    periods->addWidget(m_cached);
    periods->addStretch(1);
    column->addLayout(periods);

    m_printMessage = ui::textLabel(QString(), "muted", page);
    m_printMessage->setObjectName(QStringLiteral("reportsPrintMessage"));
    m_printMessage->setWordWrap(true);
    m_printMessage->hide();
    column->addWidget(m_printMessage);

    m_error = new ui::ErrorState(
        QString(), [this] { m_query->refetch(); }, page);
    m_error->setObjectName(QStringLiteral("reportsError"));
    m_error->hide();
    column->addWidget(m_error);

    m_content = new QWidget(page);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(16);
    content->addWidget(buildCards(m_content));
    content->addWidget(buildChartCard(m_content));
    content->addWidget(buildBreakdownCard(m_content));
    column->addWidget(m_content);
    // Takes up the spare height, so the blocks stay together at the top when the content is hidden
    // or short.
    column->addStretch(1);

    connect(m_query, &ProfitLossQuery::changed, this, &ReportsScreen::render);
    // Comes last because it renders at once, before any answer has arrived, and needs the cards,
    // rows and buttons built above.
    choosePeriod();
}

ReportsScreen::~ReportsScreen() = default;

QWidget* ReportsScreen::buildCards(QWidget* parent) {
    auto* row = new QWidget(parent);
    // Rows wrap rather than squeeze, so at the window's minimum size no figure is cut.
    auto* cards = new ui::CardGrid(kFigureMinWidth, row);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(12);
    // renderFigures fills the cards by index, so this order must stay sales, gross profit, cost of
    // sales, net profit.
    const std::array<QString, 4> captions{QStringLiteral("Ventas netas"), QStringLiteral("Ganancia bruta"),
                                          QStringLiteral("Costo de ventas (est.)"),
                                          QStringLiteral("Ganancia neta")};
    for (size_t i = 0; i < captions.size(); ++i) {
        m_cards[i] = new ui::FigureCard(captions[i], row);
        m_cards[i]->setObjectName(QStringLiteral("reportsFigure%1").arg(i));
        cards->addWidget(m_cards[i], 1);
    }
    colourValue(m_cards[1], ui::palette::accent);
    return row;
}

QWidget* ReportsScreen::buildChartCard(QWidget* parent) {
    auto* card = new ui::Card(parent);
    card->setObjectName(QStringLiteral("reportsComposition"));
    QVBoxLayout* column = card->column();
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(12);
    column->addWidget(cardTitle(QStringLiteral("Composición"), card));
    auto* body = new QWidget(card);
    // The placeholder and the chart share one fixed height, so the breakdown below does not jump
    // when the figures arrive.
    body->setFixedHeight(ProfitLossChart::kHeight);
    m_chartStack = new QStackedLayout(body);
    m_chartPlaceholder = new ui::Skeleton(body, ProfitLossChart::kHeight);
    // The first widget added to a QStackedLayout becomes the current one, so the card starts in
    // its loading state.
    m_chartStack->addWidget(m_chartPlaceholder);
    m_chart = new ProfitLossChart(body);
    m_chartStack->addWidget(m_chart);
    column->addWidget(body);
    return card;
}

QWidget* ReportsScreen::buildBreakdownCard(QWidget* parent) {
    auto* card = new ui::Card(parent);
    card->setObjectName(QStringLiteral("reportsBreakdown"));
    QVBoxLayout* column = card->column();
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);
    auto* head = new QHBoxLayout();
    head->addWidget(cardTitle(QStringLiteral("Desglose"), card));
    head->addStretch(1);
    // The callback builds the CSV when it is called, so it takes the figures held at that moment
    // and not those from construction.
    m_export = new ui::CsvExportButton(
        QStringLiteral("estado-de-resultados"), [this] { return csv(); }, card);
    head->addWidget(m_export);
    column->addLayout(head);
    // Empty figures serve only to get the labels and styles. The rows are built once, with a dash
    // as value, and renderFigures later writes into them by position.
    for (const BreakdownRow& r : profitLossBreakdown(ProfitLossFigures{})) {
        const bool strong = r.style == BreakdownStyle::Bold || r.style == BreakdownStyle::Total;
        auto* row = new ui::KeyValueRow(r.label, QStringLiteral("—"), strong, card);
        if (r.style == BreakdownStyle::Muted)
            row->setTone(ui::KeyValueRow::Tone::Muted);
        if (r.style == BreakdownStyle::Total)
            row->valueLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::accent)));
        m_rows.push_back(row);
        column->addWidget(row);
    }
    return card;
}

void ReportsScreen::setPreset(ReportPreset preset) {
    if (preset == m_preset)
        return;
    // Set before the control is moved: if setCurrent signals the change back here, the preset
    // already matches and the call returns at once.
    m_preset = preset;
    m_presets->setCurrent(presetIndex(preset));
    choosePeriod();
}

ReportPreset ReportsScreen::preset() const {
    return m_preset;
}

void ReportsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // On the same day the dates are equal and setPeriod does nothing. With "Hoy" chosen on
    // 2026-12-16 and the screen shown again on the 17th, the range differs and a new report is
    // asked for.
    choosePeriod(); // the dates move on when the screen is shown on another day
}

void ReportsScreen::choosePeriod() {
    m_query->setPeriod(m_preset, presetRange(m_preset));
    // setPeriod signals nothing when the period is unchanged, so this call is what refreshes the
    // rest, such as the currency symbol.
    render();
}

QByteArray ReportsScreen::csv() const {
    // Without figures the rows are still written, with the default amounts; render keeps the
    // button disabled in that state.
    return profitLossCsv(profitLossBreakdown(m_figures.value_or(ProfitLossFigures{})));
}

bool ReportsScreen::chartLoading() const {
    return m_chartStack->currentWidget() == m_chartPlaceholder;
}

void ReportsScreen::render() {
    // Read on each render, so a changed symbol appears the next time the figures are drawn.
    const QString symbol = useBusiness().currencySymbol;
    const std::optional<ProfitLossSnapshot>& shown = m_query->shown();
    // The dates of the figures on show: saved figures of another day keep their own.
    const DateRange range = shown ? shown->range : m_query->range();
    m_header->setSubtitle(profitLossSubtitle(range));
    m_cached->setVisible(m_query->fromCache());

    // An error counts only when the period has no figures of its own. If a refetch fails over
    // figures already loaded they stay; if a newly chosen period fails, the error also replaces
    // the previous period's dimmed figures.
    const bool failed = !m_query->current() && m_query->isError();
    m_error->setVisible(failed);
    if (failed)
        m_error->setMessage(errorText(m_query->error(), reportWording()));
    m_content->setVisible(!failed);

    // Cleared first, so figures from an earlier render cannot outlive the record they came from.
    // What follows depends on whether this was filled again.
    m_figures.reset();
    if (shown && !failed) {
        try {
            m_figures = profitLossFigures(ProfitLoss(shown->report));
        } catch (const AmountOutOfRange&) {
        }
    }
    const bool loading = !m_figures;
    for (ui::FigureCard* card : m_cards)
        card->setLoading(loading);
    m_chartStack->setCurrentWidget(loading ? m_chartPlaceholder : static_cast<QWidget*>(m_chart));
    if (m_figures)
        renderFigures(*m_figures, symbol);
    else
        for (ui::KeyValueRow* row : m_rows)
            row->setValue(QStringLiteral("—"));
    // Figures of another period stay readable but dimmed until the chosen one answers.
    setDimmed(m_figures && m_query->isPrevious());
    // Export and print need figures of the chosen period; during a switch they would otherwise
    // give out the previous one's.
    const bool current = m_figures && !m_query->isPrevious();
    m_export->setEnabled(current);
    // A running print job also keeps the button off, even if the period changes meanwhile.
    m_print->setEnabled(current && m_printing == 0);
}

void ReportsScreen::renderFigures(const ProfitLossFigures& f, const QString& symbol) {
    m_cards[0]->setValue(fmtMoney(f.sales, symbol));
    m_cards[1]->setValue(fmtMoney(f.gross, symbol));
    m_cards[2]->setValue(fmtMoney(f.costOfSales, symbol));
    m_cards[3]->setValue(fmtMoney(f.net, symbol));
    // The tone is set both ways, because the same card is reused and would stay red after a loss.
    m_cards[3]->setTone(f.net.isNegative() ? ui::FigureCard::Tone::Danger : ui::FigureCard::Tone::Normal);
    m_chart->setBars(profitLossBars(f), symbol);
    const std::vector<BreakdownRow> rows = profitLossBreakdown(f);
    // Bounded by both lists, so a difference in length leaves rows untouched instead of reading
    // past the end.
    for (size_t i = 0; i < rows.size() && i < m_rows.size(); ++i)
        m_rows[i]->setValue(fmtMoney(rows[i].amount, symbol));
}

void ReportsScreen::setDimmed(bool dimmed) {
    m_dimmed = dimmed;
    m_chart->setDimmed(dimmed);
    if (!dimmed) {
        // Qt deletes the installed effect here, so graphicsEffect() is null again and the next
        // dimming creates a new one.
        m_content->setGraphicsEffect(nullptr);
        return;
    }
    // Renders that repeat the dimmed state keep the effect already installed.
    if (!m_content->graphicsEffect()) {
        auto* effect = new QGraphicsOpacityEffect(m_content);
        effect->setOpacity(kDimmedOpacity);
        m_content->setGraphicsEffect(effect);
    }
}

void ReportsScreen::print() {
    // This takes the current figures, not the previous period's. When they exist, shown() returns
    // the same snapshot, so m_figures and these dates belong together.
    const std::optional<ProfitLossSnapshot>& shown = m_query->current();
    if (!m_figures || !shown || m_printing > 0)
        return;
    const BusinessRef business = useBusiness();
    ProfitLossPrintData data;
    data.businessName = business.businessName;
    data.periodLabel = presetLabel(m_query->preset());
    // The dates come from the snapshot, so a saved copy prints the days it covers.
    data.start = shown->range.start;
    data.end = shown->range.end;
    data.printedAt = clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    data.currency = business.currencySymbol;
    data.fromCache = m_query->fromCache();
    // The lines are copied into data, so choosing another period while the job runs does not
    // change what is printed.
    for (const BreakdownRow& r : profitLossBreakdown(*m_figures))
        data.lines.push_back(
            {r.label, r.amount, r.style == BreakdownStyle::Bold || r.style == BreakdownStyle::Total});
    // Raised before the job starts and lowered in both outcomes; a path that skipped the decrease
    // would leave printing disabled for good.
    ++m_printing;
    m_print->setLoading(true);
    showPrintMessage(QStringLiteral("Enviando reporte a la impresora…"), false);
    ui::runFor(
        this, printProfitLoss(std::move(data)),
        [this] {
            --m_printing;
            m_print->setLoading(false);
            showPrintMessage(QStringLiteral("Reporte enviado a la impresora."), false);
            // Runs after the count is lowered, because render enables the button only at 0, and
            // only if the period on show then has figures.
            render();
        },
        [this](std::exception_ptr error) {
            --m_printing;
            m_print->setLoading(false);
            // Trimmed first, so a message of nothing but spaces falls back to the hint about the
            // printer being online.
            const QString detail = failureMessage(error).trimmed();
            showPrintMessage(
                QStringLiteral("No se pudo imprimir: ") +
                    (detail.isEmpty() ? QStringLiteral("revisa que la impresora esté en línea") : detail),
                true);
            render();
        });
}

void ReportsScreen::showPrintMessage(const QString& text, bool failed) {
    m_printMessage->setText(text);
    // The accessible name follows the text, so a screen reader gets the latest outcome.
    m_printMessage->setAccessibleName(text);
    m_printMessage->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::css(failed ? ui::palette::dangerText : ui::palette::muted)));
    m_printMessage->setVisible(!text.isEmpty());
}

} // namespace vdr
