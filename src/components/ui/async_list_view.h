#pragma once

// A list that loads: skeleton rows while the first answer is awaited, the error card with
// "Reintentar" when there is nothing to show, an empty text, or the rows of a model painted by a
// delegate (an ActionList by default: no widget per row, rows and their buttons reachable through
// the accessibility layer). Use: `list->setModel(&model); list->bind(query, [&](auto& d){ model.reset(d);
// });` or drive it by hand with showLoading()/showError()/showRows().

#include <QPointer>
#include <QWidget>
#include <boost/json/value.hpp>
#include <exception>
#include <functional>

class QAbstractItemModel;
class QAbstractItemView;
class QLabel;
class QStackedWidget;

namespace vdr {
class QueryObserver;
class OfflineQuery;
} // namespace vdr

namespace vdr::ui {

class ActionList;
class ErrorState;

class AsyncListView : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Error, Empty, Rows };
    using DataFn = std::function<void(const boost::json::value&)>;
    using WordingFn = std::function<QString(std::exception_ptr)>;

    explicit AsyncListView(QWidget* parent = nullptr);

    // The rows' view: an ActionList unless a screen put its own (a table with columns).
    QAbstractItemView* view() const { return m_view; }
    ActionList* list() const; // nullptr when the view is not an ActionList
    void setView(QAbstractItemView* view);
    // The rows; the list shows its empty text by itself whenever the model has no rows.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return m_model; }

    void setEmptyText(const QString& text);
    QString emptyText() const;
    void setSkeletonRows(int count);

    void showLoading();
    void showError(std::exception_ptr error); // worded by the bound wording, else errorText
    void showErrorText(const QString& text);
    void showRows(); // the rows, or the empty text when there are none
    State state() const { return m_state; }
    QString errorMessage() const;
    ErrorState* errorCard() const { return m_error; }
    QLabel* emptyLabel() const { return m_empty; }

    // Drives the states from a query: skeletons until the first answer; then `onData` gets each
    // new answer (fill the model there) and the rows show; a failure with nothing to show is the
    // error card, whose "Reintentar" fetches again. Data kept through a failed refresh stays.
    void bind(QueryObserver* query, DataFn onData, WordingFn wording = {});
    void bind(OfflineQuery* query, DataFn onData, WordingFn wording = {});

Q_SIGNALS:
    void retryRequested();
    void stateChanged(State state);

private:
    void setState(State state);
    void follow(const boost::json::value* data, qint64 updatedAt, bool loading, bool failed,
                std::exception_ptr error);
    void rowsChanged();

    QStackedWidget* m_pages;
    QWidget* m_skeletons;
    ErrorState* m_error;
    QLabel* m_empty;
    QAbstractItemView* m_view;
    QPointer<QAbstractItemModel> m_model;
    QMetaObject::Connection m_modelConnections[3];
    State m_state = State::Loading;
    DataFn m_onData;
    WordingFn m_wording;
    const boost::json::value* m_shownData = nullptr;
    qint64 m_shownAt = -1;
    QMetaObject::Connection m_sourceConnection;
    QMetaObject::Connection m_retryConnection;
};

} // namespace vdr::ui
