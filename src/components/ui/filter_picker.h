#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QScrollArea;
class QVBoxLayout;

namespace vdr::ui {

class Input;

struct PickerOption {
    qint64 id = 0;
    QString name;
    int level = 0; // indent depth for hierarchical lists
};

// Options whose lower-cased name contains the trimmed, lower-cased term, in their order (all of
// them for an empty term).
std::vector<PickerOption> matchingOptions(const std::vector<PickerOption>& options, const QString& search);
// Whether the inline creation row is offered: a non-empty term that no option's name equals
// (ignoring case and surrounding blanks).
bool offersCreation(const std::vector<PickerOption>& options, const QString& search);

// One entry of the pop-over: the option's name indented by its level, a check mark when chosen.
class PickerRow : public QAbstractButton {
    Q_OBJECT
public:
    PickerRow(const PickerOption& option, bool chosen, QWidget* parent = nullptr);
    int indent() const { return m_indent; }
    qint64 optionId() const { return m_id; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qint64 m_id;
    int m_indent;
    bool m_hover = false;
};

// A searchable filter chip. Closed it shows the label and a chevron, or the chosen option's name
// and a cross that clears it. Its pop-over lists the options with a search field and, when the
// owner can create options, a row that creates the typed name. The owner holds the value: the
// picker only reports choices (onChange) and creations (onCreate).
class FilterPicker : public QWidget {
    Q_OBJECT
public:
    explicit FilterPicker(const QString& label, QWidget* parent = nullptr);
    ~FilterPicker() override;

    void setOptions(std::vector<PickerOption> options);
    const std::vector<PickerOption>& options() const { return m_options; }
    void setValue(std::optional<qint64> value);
    std::optional<qint64> value() const { return m_value; }
    void setOnChange(std::function<void(std::optional<qint64>)> onChange) {
        m_onChange = std::move(onChange);
    }
    // Switches inline creation on (a non-empty function) or off.
    void setOnCreate(std::function<void(QString)> onCreate);
    void setCreating(bool creating);

    bool isOpen() const;
    void setOpen(bool open);
    QString searchText() const;

    // The parts a person uses, for tests and for the accessibility tree.
    QPushButton* chip() const { return m_main; }
    QToolButton* clearButton() const { return m_clear; }
    QWidget* popover() const;
    Input* searchField() const { return m_search; }
    std::vector<PickerRow*> rows() const;
    QPushButton* createRow() const { return m_createRow; }
    QLabel* emptyLabel() const { return m_empty; }

    static constexpr int kPopoverWidth = 256;
    static constexpr int kListMaxHeight = 224;
    static constexpr int kNameMaxWidth = 120;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const PickerOption* chosen() const;
    void refreshChip();
    void rebuildList();
    void placePopover();
    void choose(qint64 id);
    void create();

    QString m_label;
    std::vector<PickerOption> m_options;
    std::optional<qint64> m_value;
    std::function<void(std::optional<qint64>)> m_onChange;
    std::function<void(QString)> m_onCreate;
    bool m_creating = false;

    QFrame* m_frame;
    QPushButton* m_main;
    QLabel* m_chevron;
    QToolButton* m_clear;
    QPointer<QFrame> m_popover;
    Input* m_search = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listColumn = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_createRow = nullptr;
};

} // namespace vdr::ui
