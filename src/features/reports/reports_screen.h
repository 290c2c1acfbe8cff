#pragma once

#include "features/reports/profit_loss_model.h"

#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QLabel;
class QStackedLayout;

namespace vdr {

class ProfitLossChart;
class ProfitLossQuery;

namespace ui {
class Button;
class Chip;
class CsvExportButton;
class ErrorState;
class FigureCard;
class KeyValueRow;
class PageHeader;
class SegmentedControl;
} // namespace ui

// "Reportes": the income statement for a chosen period, read for all branches through the offline
// read cache, with its figures, a bar chart of their composition and the line-by-line breakdown,
// which can be exported and printed on the receipt printer.
class ReportsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ReportsScreen(QWidget* parent = nullptr);
    ~ReportsScreen() override;

    void setPreset(ReportPreset preset);
    ReportPreset preset() const;
    ProfitLossQuery& query() { return *m_query; }
    // The figures on show (the current period's, or the last period's while dimmed).
    const std::optional<ProfitLossFigures>& figures() const { return m_figures; }
    bool isDimmed() const { return m_dimmed; }

    ui::PageHeader* header() const { return m_header; }
    ui::SegmentedControl* presets() const { return m_presets; }
    ui::Chip* cachedBadge() const { return m_cached; }
    ui::ErrorState* errorCard() const { return m_error; }
    ui::FigureCard* figureCard(int index) const { return m_cards[size_t(index)]; }
    ProfitLossChart* chart() const { return m_chart; }
    bool chartLoading() const;
    const std::vector<ui::KeyValueRow*>& breakdownRows() const { return m_rows; }
    ui::CsvExportButton* exportButton() const { return m_export; }
    ui::Button* printButton() const { return m_print; }
    QLabel* printMessage() const { return m_printMessage; }
    QByteArray csv() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildCards(QWidget* parent);
    QWidget* buildChartCard(QWidget* parent);
    QWidget* buildBreakdownCard(QWidget* parent);
    void choosePeriod();
    void render();
    void renderFigures(const ProfitLossFigures& f, const QString& symbol);
    void setDimmed(bool dimmed);
    void print();
    void showPrintMessage(const QString& text, bool failed);

    ProfitLossQuery* m_query;
    ReportPreset m_preset = kDefaultReportPreset;
    std::optional<ProfitLossFigures> m_figures;
    bool m_dimmed = false;
    int m_printing = 0;

    ui::PageHeader* m_header;
    ui::Chip* m_cached;
    ui::SegmentedControl* m_presets;
    ui::Button* m_print;
    QLabel* m_printMessage;
    ui::ErrorState* m_error;
    QWidget* m_content;
    std::array<ui::FigureCard*, 4> m_cards{};
    QStackedLayout* m_chartStack;
    QWidget* m_chartPlaceholder;
    ProfitLossChart* m_chart;
    std::vector<ui::KeyValueRow*> m_rows;
    ui::CsvExportButton* m_export;
};

} // namespace vdr
