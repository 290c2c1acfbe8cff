/*
 * Runs the product dialog around one plain form value, m_form: each input writes its change there,
 * and validation and sending read from there, never from the widgets. open() resets the form,
 * replaces the dialog if the mode changed, starts the four reference queries and only then shows
 * the dialog. The selects are refilled from m_form whenever a list changes, so a list may arrive
 * before or after the widgets exist. A picked photo is encoded asynchronously, and m_photoBusy
 * keeps the primary button off until that ends. A successful save clears the form and invalidates
 * the cached product lists.
 */
#include "features/products/product_form_modal.h"

#include "components/ui/amount_input.h"
#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/input.h"
#include "components/ui/pair_row.h"
#include "components/ui/remote_image.h"
#include "components/ui/select.h"
#include "components/ui/theme.h"
#include "components/ui/write_dialog.h"
#include "features/products/product_photo.h"
#include "features/products/products_model.h"
#include "hooks/use_query.h"
#include "lib/query/query_client.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vdr {

namespace {

// In pixels, for both sides; showPhoto() derives the preview's size from it.
constexpr int kPhotoSquare = 88;

// One slot for the whole program, made on first use. An empty function means the normal file
// dialog.
ProductFormModal::PickPhoto& pickerSlot() {
    static ProductFormModal::PickPhoto pick;
    return pick;
}

// The filter only narrows what is listed: a file that cannot be decoded still ends in
// photoFailed().
QString defaultPick(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Elegir foto del producto"), QString(),
                                        QStringLiteral("Imágenes (*.jpg *.jpeg *.png *.webp *.bmp *.gif)"));
}

// Undoes valueOf(): 7 gives 7, the empty string gives none. Anything that is not a number also
// gives none, since toLongLong() alone would return 0, which would pass for a chosen id.
std::optional<qint64> idOf(const QVariant& value) {
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    return ok && !value.toString().isEmpty() ? std::optional<qint64>(id) : std::nullopt;
}

// None becomes an empty string rather than 0, so that "nothing chosen" can be told from an id.
QVariant valueOf(const std::optional<qint64>& id) {
    return id ? QVariant(*id) : QVariant(QString());
}

// A null observer gives an empty list: the QPointers are null before the first bindReferences()
// and again after the dialog closes.
template <typename R, typename F> std::vector<ui::SelectOption> optionsOf(const QueryObserver* q, F label) {
    std::vector<ui::SelectOption> out;
    if (!q)
        return out;
    for (const R& r : recordsOf<R>(q->data()))
        out.push_back({QVariant(r.id()), label(r)});
    return out;
}

ui::Select* select(const QString& placeholder, QWidget* parent) {
    auto* s = new ui::Select(std::vector<ui::SelectOption>{}, placeholder, parent);
    // Also the place fillSelects() reads the placeholder back from when it replaces the options,
    // so this text must stay the placeholder.
    s->setAccessibleName(placeholder);
    // Two to a row, sharing it evenly whatever their longest entry.
    s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    s->setMinimumContentsLength(6);
    return s;
}

} // namespace

// m_form starts in create mode, so the first dialog is the create one. Making it here means
// m_dialog is set before open(), close() or isOpen() can use it.
ProductFormModal::ProductFormModal(QWidget* owner) : QObject(owner), m_owner(owner) {
    makeDialog();
}

// Defined here because the header only forward-declares ui::WriteDialog, and unique_ptr needs the
// complete type to delete it.
ProductFormModal::~ProductFormModal() = default;

// Applies to every modal, not just one; an empty function brings the file dialog back.
void ProductFormModal::setPhotoPicker(PickPhoto pick) {
    pickerSlot() = std::move(pick);
}

ProductFormModal::PickPhoto ProductFormModal::photoPicker() {
    return pickerSlot() ? pickerSlot() : PickPhoto(defaultPick);
}

// Reads the mode from m_form, so the form must be set first. Assigning m_dialog destroys the
// previous dialog, which is why open() gets here only when none is open.
void ProductFormModal::makeDialog() {
    const bool create = m_form.mode == ProductFormMode::Create;
    m_dialog = std::make_unique<ui::WriteDialog>(
        m_owner, create ? QStringLiteral("Nuevo producto") : QStringLiteral("Editar producto"),
        create ? QStringLiteral("Crear producto") : QStringLiteral("Guardar cambios"));
    m_dialog->setForm([this] { return buildForm(); });
    // productRequest() returns either a body or the line that stops it; an empty string from here
    // means the form may be sent.
    m_dialog->setValidate([this] {
        const ProductRequest request = productRequest(m_form);
        const QString* line = std::get_if<QString>(&request);
        return line ? *line : QString();
    });
    m_dialog->setWrite(
        [this](std::string) -> QCoro::Task<json::value> {
            // Checked by the validation just before; read again as the form stands now.
            const ProductRequest request = productRequest(m_form);
            // Throws if the request holds a line instead of a body, so this relies on the
            // validation having passed with the same m_form.
            const NewProduct body = std::get<NewProduct>(request);
            if (m_form.mode == ProductFormMode::Edit && m_form.productId)
                return updateProduct(*m_form.productId, body);
            return createProduct(body);
        },
        NeedsId::Yes, productSaveFailedText());
    connect(m_dialog.get(), &ui::WriteDialog::saved, this, &ProductFormModal::onSaved);
    // The lists are watched only while the dialog is open. Deleting the observers also nulls the
    // QPointers, so a later bindReferences() deletes nothing twice.
    connect(m_dialog.get(), &ui::WriteDialog::closed, this, [this] {
        for (QueryObserver* q : {m_units.data(), m_categories.data(), m_brands.data(), m_taxes.data()})
            delete q;
        Q_EMIT closed();
    });
}

// Does nothing while the dialog is open, so a second call cannot wipe what is being typed. The
// product is only read during the call; the form keeps its own values.
void ProductFormModal::open(const Product* edit) {
    if (m_dialog->isOpen())
        return;
    const ProductFormMode mode = edit ? ProductFormMode::Edit : ProductFormMode::Create;
    // Compared before m_form is replaced, while it still holds the mode the current dialog was
    // made for.
    const bool sameMode = mode == m_form.mode;
    m_form = edit ? editProductForm(*edit) : newProductForm();
    // Closing during an encoding can leave this set, which would keep the photo square and the
    // primary button disabled in the new form.
    m_photoBusy = false;
    if (!sameMode)
        makeDialog(); // the title and the primary button's label follow the mode
    // Before the dialog opens, so the observers are there when it shows its selects.
    bindReferences();
    m_dialog->open();
    // buildForm() fills the inputs before connecting them, so no signal has set the button for the
    // starting values, such as an edit's name.
    updateCanSave();
    // The zero timer waits for the event loop to run again, so the focus is set after the dialog
    // has finished opening. The guarded pointer covers a name input destroyed in between.
    if (m_name)
        QTimer::singleShot(0, m_name.data(), [name = m_name] {
            if (name)
                name->setFocus(Qt::OtherFocusReason);
        });
}

void ProductFormModal::close() {
    m_dialog->close();
}

bool ProductFormModal::isOpen() const {
    return m_dialog->isOpen();
}

void ProductFormModal::bindReferences() {
    // The four lists load in parallel while the dialog is open; categories and brands share the
    // screen's entries.
    auto observe = [this](QueryKey key, QueryFn fetch) {
        QueryObserver* q = useQuery(this, std::move(key), std::move(fetch));
        connect(q, &QueryObserver::changed, this, &ProductFormModal::fillSelects);
        return q;
    };
    // Old observers go first, or each list would keep an extra connection to fillSelects().
    // Deleting a null pointer is harmless.
    for (QueryObserver* q : {m_units.data(), m_categories.data(), m_brands.data(), m_taxes.data()})
        delete q;
    m_units = observe(unitsKey(), fetchUnits);
    m_categories = observe(categoriesKey(), fetchCategories);
    m_brands = observe(brandsKey(), fetchBrands);
    m_taxes = observe(taxesKey(), fetchTaxes);
}

// Builds the widgets from m_form and connects each one back to it. The widget members are
// QPointers and become null when the form is destroyed, which is what the guards in fillSelects(),
// showPhoto() and usePhotoFile() test.
QWidget* ProductFormModal::buildForm() {
    const bool create = m_form.mode == ProductFormMode::Create;
    auto* form = new QWidget();
    form->setObjectName(QStringLiteral("productForm"));
    m_formWidget = form;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(buildPhotoRow(form));

    // The text is set before connecting, here and for the inputs below, so filling the form does
    // not count as typing.
    m_name = new ui::Input(QStringLiteral("Nombre del producto *"), {}, form);
    m_name->setText(m_form.name);
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_form.name = t;
        updateCanSave();
    });
    column->addWidget(m_name);

    const QString unitLabel = create ? QStringLiteral("Unidad *") : QStringLiteral("Unidad (sin cambio)");
    const QString categoryLabel = QStringLiteral("Categoría");
    const QString brandLabel = QStringLiteral("Marca");
    const QString taxLabel = QStringLiteral("Impuesto");
    m_unit = select(unitLabel, form);
    m_category = select(categoryLabel, form);
    m_brand = select(brandLabel, form);
    m_tax = select(taxLabel, form);
    // Each placeholder is its field's only label, so it is read whole.
    for (auto [box, label] :
         {std::pair{m_unit.data(), unitLabel}, std::pair{m_category.data(), categoryLabel},
          std::pair{m_brand.data(), brandLabel}, std::pair{m_tax.data(), taxLabel}})
        box->setMinimumWidth(box->widthToShow(label));
    // Pairs each select with the form field it writes, so one handler serves all four.
    const std::pair<ui::Select*, std::optional<qint64> ProductForm::*> choices[] = {
        {m_unit, &ProductForm::unitId},
        {m_category, &ProductForm::categoryId},
        {m_brand, &ProductForm::brandId},
        {m_tax, &ProductForm::taxId}};
    // The member pointer is copied into the lambda, because the handler outlives the loop
    // variable. Going back to the placeholder stores none through idOf().
    for (const auto& [box, member] : choices)
        connect(box, &ui::Select::valueChanged, this, [this, member = member](const QVariant& v) {
            m_form.*member = idOf(v);
            updateCanSave();
        });
    // Side by side while both show their text whole; "Unidad (sin cambio)" takes a line of its own
    // when the dialog is too narrow for it beside the category.
    for (auto [left, right, leftStretch] :
         {std::tuple{m_unit.data(), m_category.data(), 4}, std::tuple{m_brand.data(), m_tax.data(), 3}}) {
        auto* row = new ui::PairRow(left, right, form, leftStretch, 3);
        // A pair that breaks onto two lines, or joins again, changes the form's height, and the
        // dialog must follow.
        connect(row, &ui::PairRow::arrangementChanged, this, [this] { m_dialog->modal().fitToContent(); });
        column->addWidget(row);
    }

    m_purchase = new ui::AmountInput(QStringLiteral("Precio compra"), form);
    m_sale = new ui::AmountInput(QStringLiteral("Precio venta (c/imp.)"), form);
    // Set before connecting, so an untouched sale price stays the exact text of salePriceShown and
    // is recognised as unchanged.
    m_purchase->setText(m_form.purchasePrice);
    m_sale->setText(m_form.salePrice);
    connect(m_purchase, &ui::AmountInput::textChanged, this,
            [this](const QString& t) { m_form.purchasePrice = t; });
    connect(m_sale, &ui::AmountInput::textChanged, this, [this](const QString& t) { m_form.salePrice = t; });
    // With the width hints ignored, the equal stretches below give two equal halves whatever the
    // inputs contain.
    for (ui::AmountInput* amount : {m_purchase.data(), m_sale.data()})
        amount->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* prices = new QHBoxLayout();
    prices->setSpacing(10);
    prices->addWidget(m_purchase, 1);
    prices->addWidget(m_sale, 1);
    column->addLayout(prices);

    // An edit does not offer these two, so code outside this block must not assume m_sku or
    // m_alert is set.
    if (create) {
        m_sku = new ui::Input(QStringLiteral("SKU (opcional)"), {}, form);
        m_alert = new ui::Input(QStringLiteral("Alerta stock bajo"), {}, form);
        m_sku->setText(m_form.sku);
        m_alert->setText(m_form.alertQuantity);
        // A hint for on-screen keyboards only; it does not stop other characters from being typed.
        m_alert->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        connect(m_sku, &QLineEdit::textChanged, this, [this](const QString& t) { m_form.sku = t; });
        connect(m_alert, &QLineEdit::textChanged, this,
                [this](const QString& t) { m_form.alertQuantity = t; });
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        row->addWidget(m_sku, 1);
        row->addWidget(m_alert, 1);
        column->addLayout(row);
    }
    // A list may have arrived before these widgets existed, when fillSelects() returned early, so
    // the current data is read once here.
    fillSelects();
    showPhoto();
    return form;
}

// The square holds two widgets in the same place, a label for a new photo or the camera icon and a
// remote image for the stored photo. showPhoto() makes one of them visible.
QWidget* ProductFormModal::buildPhotoRow(QWidget* parent) {
    auto* rowWidget = new QWidget(parent);
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    m_photoButton = new QPushButton(rowWidget);
    m_photoButton->setObjectName(QStringLiteral("productPhoto"));
    m_photoButton->setAccessibleName(QStringLiteral("Foto del producto"));
    m_photoButton->setToolTip(QStringLiteral("Elegir foto"));
    m_photoButton->setCursor(Qt::PointingHandCursor);
    m_photoButton->setFixedSize(kPhotoSquare, kPhotoSquare);
    m_photoButton->setStyleSheet(
        QStringLiteral("#productPhoto { background: %1; border: 1px dashed %2; "
                       "border-radius: 14px; }")
            .arg(ui::css(ui::palette::surfaceMuted), ui::css(ui::palette::borderStrong)));
    auto* inside = new QVBoxLayout(m_photoButton);
    inside->setContentsMargins(2, 2, 2, 2);
    m_photoPreview = new QLabel(m_photoButton);
    m_photoPreview->setAlignment(Qt::AlignCenter);
    // Lets clicks through to the button beneath; the remote image needs the same.
    m_photoPreview->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(m_photoPreview);
    m_remotePhoto = new ui::RemoteImage(QString(), m_form.name, m_photoButton);
    m_remotePhoto->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(m_remotePhoto);
    connect(m_photoButton, &QPushButton::clicked, this, &ProductFormModal::pickPhoto);
    row->addWidget(m_photoButton);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    texts->addStretch(1);
    texts->addWidget(ui::textLabel(QStringLiteral("Foto del producto"), "heading", rowWidget));
    m_photoHint = ui::textLabel(QStringLiteral("Opcional · se ajusta automáticamente."), "muted", rowWidget);
    texts->addWidget(m_photoHint);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    return rowWidget;
}

// Runs when any of the four lists changes and refills all of them. Without a form it can skip the
// work, as buildForm() calls it again.
void ProductFormModal::fillSelects() {
    if (!m_formWidget)
        return;
    // Setting the options again keeps what the person chose.
    const auto refill = [](ui::Select* box, std::vector<ui::SelectOption> options,
                           std::optional<qint64> chosen) {
        if (!box)
            return;
        // Replacing the options may move the selection, and the valueChanged handler would then
        // overwrite the person's choice in m_form.
        const QSignalBlocker quiet(box);
        box->setOptions(options, box->accessibleName()); // the placeholder stays first
        box->setValue(valueOf(chosen));
    };
    refill(m_unit, optionsOf<Unit>(m_units, [](const Unit& u) { return u.actualName(); }), m_form.unitId);
    // Only the top categories are offered here; the screen's filter shows the whole tree.
    refill(m_category, optionsOf<Category>(m_categories, [](const Category& c) { return c.name(); }),
           m_form.categoryId);
    refill(m_brand, optionsOf<Brand>(m_brands, [](const Brand& b) { return b.name(); }), m_form.brandId);
    refill(m_tax, optionsOf<Tax>(m_taxes, [](const Tax& t) { return t.name(); }), m_form.taxId);
}

// Shows, in order of preference, the newly picked photo, the stored one by its URL, or the camera
// icon. Call it after changing m_form.photo or m_photoBusy.
void ProductFormModal::showPhoto() {
    if (!m_photoButton)
        return;
    const bool remote = !m_form.photo && !m_form.photoUrl.isEmpty();
    m_remotePhoto->setVisible(remote);
    m_photoPreview->setVisible(!remote);
    if (remote)
        m_remotePhoto->setUrl(m_form.photoUrl);
    QPixmap preview;
    if (m_form.photo) {
        const QString& url = *m_form.photo;
        // Keeps what follows the comma of "data:image/jpeg;base64,…". Base-64 has no commas, so
        // the first one ends the prefix.
        const QByteArray jpeg = QByteArray::fromBase64(url.mid(url.indexOf(QLatin1Char(',')) + 1).toLatin1());
        preview.loadFromData(jpeg, "JPEG");
    }
    if (!preview.isNull()) {
        // The button's layout has a 2-pixel margin on each side: 88 - 4 = 84.
        const int side = kPhotoSquare - 4;
        // Scales until the shorter side fills the square, then cuts the excess: a 1024 x 768 photo
        // becomes 112 x 84, of which the leftmost 84 columns are kept.
        m_photoPreview->setPixmap(
            preview.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                .copy(0, 0, side, side));
    } else if (!remote) {
        m_photoPreview->setPixmap(QPixmap());
        m_photoPreview->setFont(ui::iconFont(32));
        m_photoPreview->setStyleSheet(QStringLiteral("color: %1;").arg(ui::css(ui::palette::faint)));
        m_photoPreview->setText(ui::iconGlyph(QStringLiteral("camera")));
    }
    m_photoButton->setEnabled(!m_photoBusy);
    m_photoHint->setText(m_photoBusy ? QStringLiteral("Procesando foto…")
                                     : QStringLiteral("Opcional · se ajusta automáticamente."));
}

// The file picker runs its own event loop, so the dialog may close while it is up; usePhotoFile()
// therefore checks for the form again.
void ProductFormModal::pickPhoto() {
    if (m_photoBusy || !m_dialog->isOpen() || m_dialog->isBusy())
        return;
    const QString path = photoPicker()(m_owner);
    if (!path.isEmpty())
        usePhotoFile(path);
}

void ProductFormModal::usePhotoFile(const QString& path) {
    if (m_photoBusy || !m_formWidget)
        return;
    // Set before the two calls below, since both read it.
    m_photoBusy = true;
    showPhoto();
    updateCanSave(); // a save now would leave the photo out
    // A photo, a PhotoError and an exception each lead to photoReady() or photoFailed(), and both
    // clear m_photoBusy. An outcome that skipped them would leave the button disabled.
    ui::runFor<PhotoResult>(
        m_formWidget, imageToDataUrlAsync(path),
        [this](PhotoResult result) {
            if (const PhotoData* photo = std::get_if<PhotoData>(&result))
                photoReady(photo->dataUrl);
            else
                photoFailed();
        },
        [this](std::exception_ptr) { photoFailed(); });
}

void ProductFormModal::photoReady(const QString& dataUrl) {
    m_photoBusy = false;
    m_form.photo = dataUrl;
    // Only the photo's own error line is cleared; one left by a failed save is not about the photo
    // and stays.
    if (m_dialog->errorLine() == photoFailedText())
        m_dialog->setErrorLine(QString());
    showPhoto();
    updateCanSave();
}

void ProductFormModal::photoFailed() {
    // The photo shown before stays.
    m_photoBusy = false;
    showPhoto();
    updateCanSave();
    m_dialog->setErrorLine(photoFailedText());
}

// Needed after any change to the name, the unit or m_photoBusy. Amounts are not judged here: an
// unreadable one leaves the button enabled and is reported by the validation on pressing it.
void ProductFormModal::updateCanSave() {
    m_dialog->setCanConfirm(canSaveProduct(m_form) && !m_photoBusy);
}

void ProductFormModal::onSaved() {
    // Clears the fields but keeps the mode, because open() compares it with the next one to decide
    // whether the existing dialog's title and button still fit.
    m_form = m_form.mode == ProductFormMode::Create ? newProductForm() : ProductForm{ProductFormMode::Edit};
    // Every list of the catalog reads again, the sale screen's per-branch catalogs included.
    queryClient().invalidate(productsKey());
    queryClient().invalidate(posCatalogPrefix());
    // Emitted last, so a listener finds the form cleared and the lists already invalidated.
    Q_EMIT saved();
}

} // namespace vdr
