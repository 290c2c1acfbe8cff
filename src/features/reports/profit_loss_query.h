#pragma once

// One period's income statement through the offline read cache: fetched for the period's dates,
// saved under the period's scope, and the saved copy shown (with its own dates) when the server
// cannot be reached. Switching periods keeps the last figures shown until the new ones arrive,
// so the screen can dim them instead of showing them under the new dates.

#include "features/reports/profit_loss_model.h"

#include <QObject>
#include <exception>
#include <optional>

namespace vdr {

class QueryObserver;

class ProfitLossQuery : public QObject {
    Q_OBJECT
public:
    explicit ProfitLossQuery(QObject* parent = nullptr);

    // Binds the period (the dates are the preset's on this day); fetches unless the cache holds
    // fresh figures for exactly these dates.
    void setPeriod(ReportPreset preset, const DateRange& range);
    ReportPreset preset() const { return m_preset; }
    const DateRange& range() const { return m_range; }

    // The figures of the period asked for, or none yet.
    const std::optional<ProfitLossSnapshot>& current() const { return m_current; }
    // What is on show: the current figures, else the last ones of another period while this one
    // loads (then `isPrevious()`).
    const std::optional<ProfitLossSnapshot>& shown() const { return m_current ? m_current : m_previous; }
    bool isPrevious() const { return !m_current && m_previous.has_value(); }
    bool fromCache() const { return m_current && m_fromCache; }
    std::optional<qint64> savedAt() const { return m_current ? m_savedAt : std::nullopt; }
    bool isLoading() const;
    bool isError() const;
    std::exception_ptr error() const;
    const QueryKey& key() const;

    void refetch();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> bind(quint64 serial);
    void update();

    QueryObserver* m_query;
    ReportPreset m_preset = kDefaultReportPreset;
    DateRange m_range;
    quint64 m_serial = 0;
    bool m_binding = false;
    std::optional<ProfitLossSnapshot> m_current;
    std::optional<ProfitLossSnapshot> m_previous;
    bool m_fromCache = false;
    std::optional<qint64> m_savedAt;
};

} // namespace vdr
