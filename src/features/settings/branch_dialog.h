#pragma once

#include "components/ui/input.h"
#include "components/ui/select.h"
#include "features/settings/branch_form.h"

#include <QObject>
#include <QPointer>
#include <optional>

class QLabel;
class QWidget;

namespace vdr {

class QueryObserver;

namespace ui {
class PairRow;
class WriteDialog;
} // namespace ui

// "Editar sucursal": a branch's contact data and invoice formats. The fields stay empty and
// "Guardar" disabled until the branch's detail has been read in this opening, so another
// branch's values, or none at all, can never be saved over it.
class BranchDialog : public QObject {
    Q_OBJECT
public:
    explicit BranchDialog(QWidget* owner);
    ~BranchDialog() override;

    void open(qint64 locationId);
    void close();
    bool isOpen() const;
    std::optional<qint64> locationId() const { return m_locationId; }
    bool detailLoaded() const { return m_loaded; }
    const BranchForm& form() const { return m_form; }
    ui::WriteDialog& dialog() { return *m_dialog; }

    ui::Input* nameField() const { return m_name; }
    ui::Input* mobileField() const { return m_mobile; }
    ui::Input* cityField() const { return m_city; }
    ui::Input* emailField() const { return m_email; }
    ui::Input* websiteField() const { return m_website; }
    ui::Select* schemeSelect() const { return m_scheme; }
    ui::Select* layoutSelect() const { return m_layout; }
    QLabel* loadLine() const { return m_loadLine; }

Q_SIGNALS:
    void saved(qint64 locationId);

private:
    QWidget* buildForm();
    void bindQueries();
    void releaseQueries();
    void onDetail();
    void onFormats();
    void fillFields();
    void refreshState();

    ui::WriteDialog* m_dialog;
    std::optional<qint64> m_locationId;
    qint64 m_openedAt = 0;
    bool m_loaded = false;
    bool m_sawRead = false; // a read of the detail ran during this opening
    BranchForm m_before;
    BranchForm m_form;
    QPointer<QueryObserver> m_detail;
    QPointer<QueryObserver> m_formats;

    QPointer<ui::Input> m_name;
    QPointer<ui::Input> m_mobile;
    QPointer<ui::Input> m_city;
    QPointer<ui::Input> m_email;
    QPointer<ui::Input> m_website;
    QPointer<ui::Select> m_scheme;
    QPointer<ui::Select> m_layout;
    QPointer<ui::PairRow> m_formatsRow;
    QPointer<QLabel> m_loadLine;
};

} // namespace vdr
