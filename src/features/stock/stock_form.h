#pragma once

// The form of a new adjustment or transfer: its branches, the picker, the error line and the
// button that registers it. It shows a StockForm and only shows it.

#include "features/stock/stock_model.h"

#include <QWidget>

class QLabel;

namespace vdr {

class ProductPicker;

namespace ui {
class Button;
class Select;
} // namespace ui

class StockMoveForm : public QWidget {
    Q_OBJECT
public:
    StockMoveForm(stock::Kind kind, QWidget* parent = nullptr);

    stock::StockForm& model() { return *m_model; }
    ProductPicker* picker() const { return m_picker; }
    ui::Button* backButton() const { return m_back; }
    ui::Button* submitButton() const { return m_submit; }
    // The adjustment's branch or the transfer's origin.
    ui::Select* branchSelect() const { return m_branch; }
    ui::Select* destinationSelect() const { return m_destination; } // transfers only
    ui::Select* typeSelect() const { return m_type; }               // adjustments only
    QLabel* notice() const { return m_notice; }
    QLabel* errorLine() const { return m_error; }

Q_SIGNALS:
    // Back to the list: "← Volver", or the record was registered.
    void done();

private:
    QWidget* buildBranches();
    void refresh();

    stock::StockForm* m_model;
    ui::Button* m_back;
    ui::Select* m_branch = nullptr;
    ui::Select* m_destination = nullptr;
    ui::Select* m_type = nullptr;
    QLabel* m_notice = nullptr;
    ProductPicker* m_picker;
    QLabel* m_error;
    ui::Button* m_submit;
};

class AdjustForm : public StockMoveForm {
    Q_OBJECT
public:
    explicit AdjustForm(QWidget* parent = nullptr) : StockMoveForm(stock::Kind::Adjustment, parent) {}
};

class TransferForm : public StockMoveForm {
    Q_OBJECT
public:
    explicit TransferForm(QWidget* parent = nullptr) : StockMoveForm(stock::Kind::Transfer, parent) {}
};

} // namespace vdr
