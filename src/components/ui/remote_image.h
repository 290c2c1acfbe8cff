#pragma once

// One picture from the ERP server (a product's, a logo), loaded lazily: nothing is asked until
// the widget is painted, then through the shared RemoteImages (ERP origins only, once per
// address). A placeholder stands in while it loads or when it fails.
// Use: `auto* img = new RemoteImage(product.imageUrl(), product.name(), this); img->setFixedSize(96, 96);`

#include <QPointer>
#include <QWidget>

namespace vdr::ui {

class RemoteImages;

class RemoteImage : public QWidget {
    Q_OBJECT
public:
    // `name` is what a reader hears (the product's name); `images` defaults to the shared cache.
    RemoteImage(const QString& url, const QString& name, QWidget* parent = nullptr,
                RemoteImages* images = nullptr);

    void setUrl(const QString& url);
    QString url() const { return m_url; }
    // Whether the picture is here (false while loading, without an address, or when it failed).
    bool hasPicture() const;
    bool requested() const { return m_requested; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RemoteImages& images() const;

    QString m_url;
    QPointer<RemoteImages> m_images;
    bool m_requested = false;
};

} // namespace vdr::ui
