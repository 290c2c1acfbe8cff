#pragma once

// The product dialog: create a product or edit one, with an optional photo that is shrunk and
// re-encoded before it is sent. What is typed survives a failed save; a successful one clears the
// form, closes the dialog and refreshes every product list (the sale screen's included).

#include "features/products/product_form.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QWidget;

namespace vdr {

class QueryObserver;

namespace ui {
class AmountInput;
class Input;
class RemoteImage;
class Select;
class WriteDialog;
} // namespace ui

class ProductFormModal : public QObject {
    Q_OBJECT
public:
    // Which picture file to use; empty when the person cancelled. Tests put their own.
    using PickPhoto = std::function<QString(QWidget* parent)>;

    explicit ProductFormModal(QWidget* owner);
    ~ProductFormModal() override;

    // Opens to create (no product) or to edit the given one.
    void open(const Product* edit = nullptr);
    void close();
    bool isOpen() const;
    bool photoBusy() const { return m_photoBusy; }
    const ProductForm& form() const { return m_form; }
    ui::WriteDialog* dialog() const { return m_dialog.get(); }

    // The same as pressing the photo square.
    void pickPhoto();
    // Encodes the file as the photo (what pickPhoto does after the file picker).
    void usePhotoFile(const QString& path);

    static void setPhotoPicker(PickPhoto pick);
    static PickPhoto photoPicker();

Q_SIGNALS:
    void saved();
    void closed();

private:
    void makeDialog();
    QWidget* buildForm();
    QWidget* buildPhotoRow(QWidget* parent);
    void bindReferences();
    void fillSelects();
    void showPhoto();
    void photoReady(const QString& dataUrl);
    void photoFailed();
    void updateCanSave();
    void onSaved();

    QPointer<QWidget> m_owner;
    std::unique_ptr<ui::WriteDialog> m_dialog;
    ProductForm m_form;
    bool m_photoBusy = false;
    QPointer<QueryObserver> m_units;
    QPointer<QueryObserver> m_categories;
    QPointer<QueryObserver> m_brands;
    QPointer<QueryObserver> m_taxes;

    QPointer<QWidget> m_formWidget;
    QPointer<QPushButton> m_photoButton;
    QPointer<ui::RemoteImage> m_remotePhoto;
    QPointer<QLabel> m_photoPreview;
    QPointer<QLabel> m_photoHint;
    QPointer<ui::Input> m_name;
    QPointer<ui::Select> m_unit;
    QPointer<ui::Select> m_category;
    QPointer<ui::Select> m_brand;
    QPointer<ui::Select> m_tax;
    QPointer<ui::AmountInput> m_purchase;
    QPointer<ui::AmountInput> m_sale;
    QPointer<ui::Input> m_sku;
    QPointer<ui::Input> m_alert;
};

} // namespace vdr
