/*
 * Joins a text field and a list of tiles over one search model. Typed text becomes the model's
 * query, and a tile activation or Enter ends in pick(), which emits the choice. The panel filters
 * the events of both children, so a key press reaches fieldKey() or listKey() before the widget
 * itself; returning true consumes the key, returning false lets the widget handle it.
 */
#include "features/stock/product_search_panel.h"

#include "components/ui/action_list.h"
#include "components/ui/input.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace vdr {

static_assert(int(ProductSearchModel::SubSkuRole) == int(ui::ActionListRole::Subtitle),
              "the tiles show the sub_sku as their subtitle");

ProductSearchPanel::ProductSearchPanel(QString placeholder, int limit, QWidget* parent)
    : QWidget(parent), m_model(new ProductSearchModel(this)) {
    m_model->setLimit(limit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    m_field = new ui::Input(placeholder, QStringLiteral("magnify"), this);
    m_field->installEventFilter(this);
    layout->addWidget(m_field);

    m_list = new ui::ActionList(this);
    m_list->setRowsClickable(true);
    m_list->setModel(m_model);
    m_list->setAccessibleName(QStringLiteral("Productos"));
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);

    connect(m_field, &QLineEdit::textChanged, m_model, &ProductSearchModel::setQuery);
    connect(m_list, &ui::ActionList::rowActivated, this, &ProductSearchPanel::pick);
}

void ProductSearchPanel::setCatalog(std::shared_ptr<const std::vector<Product>> catalog) {
    m_model->setCatalog(std::move(catalog));
}

// Enter passes row 0 even when nothing matches, so the range check is what keeps an empty result
// from emitting a choice.
void ProductSearchPanel::pick(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy: the receiver may change the catalog, which rebuilds the rows.
    const ProductChoice choice = m_model->choiceAt(row);
    Q_EMIT picked(choice);
}

bool ProductSearchPanel::fieldKey(int key) {
    const int rows = m_model->rowCount();
    switch (key) {
    case Qt::Key_Down:
    case Qt::Key_Up:
        if (rows == 0)
            return false;
        m_list->setFocus(Qt::TabFocusReason);
        // With 5 tiles, Down enters at row 0 and Up at row 4.
        m_list->setCurrentIndex(m_model->index(key == Qt::Key_Down ? 0 : rows - 1));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // What was typed or scanned picks the tile under the keyboard, else the first.
        const QModelIndex current = m_list->currentIndex();
        pick(current.isValid() ? current.row() : 0);
        return true;
    }
    default:
        return false;
    }
}

bool ProductSearchPanel::listKey(int key) {
    // An invalid index has row -1, so Up also returns to the field when no tile is current; from
    // row 1 onwards the list handles the key itself.
    if (key != Qt::Key_Up || m_list->currentIndex().row() > 0)
        return false;
    m_field->setFocus(Qt::BacktabFocusReason); // above the first tile is the field again
    return true;
}

bool ProductSearchPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == m_field && fieldKey(key))
            return true;
        if (watched == m_list && listKey(key))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vdr
