/*
 * Switches one area between loading placeholders, an error with retry, an empty message and a view
 * of rows. A bound query reports its changes to follow, which refills the model through the
 * caller's onData and picks the page; callers can also pick it directly with the show methods.
 * Every page change goes through setState, and row signals from the model then swap the empty and
 * rows pages. Set the model before binding, because setModel doesn't choose a page itself.
 */
#include "components/ui/async_list_view.h"

#include "components/ui/action_list.h"
#include "components/ui/error_state.h"
#include "components/ui/skeleton.h"
#include "components/ui/theme.h"
#include "hooks/use_offline_query.h"
#include "hooks/use_query.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vdr::ui {

namespace {
constexpr int kDefaultSkeletonRows = 5;
}

AsyncListView::AsyncListView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("asyncList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages);

    m_skeletons = new QWidget(m_pages);
    m_skeletons->setObjectName(QStringLiteral("asyncListLoading"));
    m_skeletons->setAccessibleName(QStringLiteral("Cargando…"));
    // setSkeletonRows casts and fills this layout, so it must exist before that call.
    new QVBoxLayout(m_skeletons);
    setSkeletonRows(kDefaultSkeletonRows);
    m_pages->addWidget(m_skeletons);

    auto* errorPage = new QWidget(m_pages);
    auto* errorColumn = new QVBoxLayout(errorPage);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    m_error = new ErrorState(
        QString(), [this] { Q_EMIT retryRequested(); }, errorPage);
    errorColumn->addWidget(m_error);
    errorColumn->addStretch(1);
    m_pages->addWidget(errorPage);

    m_empty = textLabel(QStringLiteral("Sin resultados."), "muted", m_pages);
    m_empty->setObjectName(QStringLiteral("asyncListEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setAccessibleName(m_empty->text());
    m_pages->addWidget(m_empty);

    m_view = new ActionList(m_pages);
    m_view->setObjectName(QStringLiteral("asyncListRows"));
    m_pages->addWidget(m_view);
    m_pages->setCurrentWidget(m_skeletons);
}

// Null once setView has put in a view that isn't an ActionList.
ActionList* AsyncListView::list() const {
    return qobject_cast<ActionList*>(m_view);
}

void AsyncListView::setView(QAbstractItemView* view) {
    // Read before removeWidget, which makes the stack move to another page when the current one
    // goes.
    const bool current = m_pages->currentWidget() == m_view;
    m_pages->removeWidget(m_view);
    // The stack only lets go of a removed widget, so the old view has to be deleted here.
    m_view->deleteLater();
    m_view = view;
    m_pages->addWidget(m_view);
    if (m_model)
        m_view->setModel(m_model);
    if (current)
        m_pages->setCurrentWidget(m_view);
}

void AsyncListView::setModel(QAbstractItemModel* model) {
    for (auto& c : m_modelConnections)
        disconnect(c);
    m_model = model;
    m_view->setModel(model);
    if (!model)
        return;
    m_modelConnections[0] =
        connect(model, &QAbstractItemModel::modelReset, this, &AsyncListView::rowsChanged);
    m_modelConnections[1] =
        connect(model, &QAbstractItemModel::rowsInserted, this, &AsyncListView::rowsChanged);
    m_modelConnections[2] =
        connect(model, &QAbstractItemModel::rowsRemoved, this, &AsyncListView::rowsChanged);
}

void AsyncListView::setEmptyText(const QString& text) {
    m_empty->setText(text);
    m_empty->setAccessibleName(text);
}

QString AsyncListView::emptyText() const {
    return m_empty->text();
}

void AsyncListView::setSkeletonRows(int count) {
    auto* column = static_cast<QVBoxLayout*>(m_skeletons->layout());
    // takeAt hands over the layout item but not its widget, so both are deleted. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem* item = column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(12);
    for (int i = 0; i < count; ++i)
        column->addWidget(new Skeleton(m_skeletons, 44));
    column->addStretch(1);
}

void AsyncListView::showLoading() {
    setState(State::Loading);
}

void AsyncListView::showError(std::exception_ptr error) {
    showErrorText(m_wording ? m_wording(error) : errorText(error));
}

void AsyncListView::showErrorText(const QString& text) {
    m_error->setMessage(text);
    setState(State::Error);
}

void AsyncListView::showRows() {
    const bool none = !m_model || m_model->rowCount() == 0;
    setState(none ? State::Empty : State::Rows);
}

QString AsyncListView::errorMessage() const {
    return m_state == State::Error ? m_error->message() : QString();
}

void AsyncListView::setState(State state) {
    QWidget* page = state == State::Loading ? m_skeletons
                    : state == State::Error ? m_error->parentWidget()
                    : state == State::Empty ? static_cast<QWidget*>(m_empty)
                                            : m_view;
    // The page is set even when the state is unchanged; only the signal is held back for a repeat.
    m_pages->setCurrentWidget(page);
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

// While loading or showing an error, row changes leave the page alone, so emptying the model
// during a load doesn't flash the empty message.
void AsyncListView::rowsChanged() {
    if (m_state == State::Rows || m_state == State::Empty)
        showRows();
}

// Data wins over the other flags: when a refetch fails but the old answer is still there, its rows
// stay and the error isn't shown. The model is refilled before showRows counts its rows. With the
// same pointer, a stamp going from 1000 to 1000 skips onData, while 1000 to 2000 runs it.
void AsyncListView::follow(const boost::json::value* data, qint64 updatedAt, bool loading, bool failed,
                           std::exception_ptr error) {
    if (data) {
        // Only a new answer refills the model: a fetch starting or ending keeps selection and scroll.
        if ((data != m_shownData || updatedAt != m_shownAt) && m_onData)
            m_onData(*data);
        m_shownData = data;
        m_shownAt = updatedAt;
        showRows();
        return;
    }
    // Forgetting the last answer makes the next one count as new, even at the same address and
    // time.
    m_shownData = nullptr;
    m_shownAt = -1;
    // A retry in progress shows progress, not the old error.
    if (loading)
        showLoading();
    else if (failed)
        showError(error);
    else
        showRows();
}

// Replaces whichever source was bound before, as both overloads share the two connections. The
// closing update shows what the query already holds without waiting for a signal, so onData may
// run before bind returns and whatever it uses must be ready. A pending query counts as loading
// only if enabled; a disabled one without data or error falls through to showRows.
void AsyncListView::bind(QueryObserver* query, DataFn onData, WordingFn wording) {
    disconnect(m_sourceConnection);
    disconnect(m_retryConnection);
    m_onData = std::move(onData);
    m_wording = std::move(wording);
    m_shownData = nullptr;
    m_shownAt = -1;
    QPointer<QueryObserver> q(query);
    auto update = [this, q] {
        if (q)
            follow(q->data(), q->dataUpdatedAt(), q->isFetching() || (q->isPending() && q->enabled()),
                   q->isError(), q->error());
    };
    m_sourceConnection = connect(query, &QueryObserver::changed, this, update);
    m_retryConnection = connect(this, &AsyncListView::retryRequested, query, &QueryObserver::refetch);
    update();
}

// Works like the other overload, but takes the time stamp from the inner query and data, error and
// loading flags from the wrapper.
void AsyncListView::bind(OfflineQuery* query, DataFn onData, WordingFn wording) {
    disconnect(m_sourceConnection);
    disconnect(m_retryConnection);
    m_onData = std::move(onData);
    m_wording = std::move(wording);
    m_shownData = nullptr;
    m_shownAt = -1;
    QPointer<OfflineQuery> q(query);
    auto update = [this, q] {
        if (q)
            follow(q->data(), q->query().dataUpdatedAt(), q->isLoading() || q->isFetching(), q->isError(),
                   q->error());
    };
    m_sourceConnection = connect(query, &OfflineQuery::changed, this, update);
    m_retryConnection = connect(this, &AsyncListView::retryRequested, query, &OfflineQuery::refetch);
    update();
}

} // namespace vdr::ui
