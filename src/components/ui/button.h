#pragma once

#include <QPushButton>
#include <QTimer>

namespace vdr::ui {

// The product's button. Variants: primary (default), accent (a screen's call to action), ghost,
// outline, danger, and link (a text-only button). Sizes: sm, md (default), lg. While loading it is
// disabled and shows a spinner before its label (or in place of it, when asked).
class Button : public QPushButton {
    Q_OBJECT
public:
    explicit Button(const QString& label = {}, QWidget* parent = nullptr);
    Button(const QString& label, const QString& variant, const QString& size = QStringLiteral("md"),
           QWidget* parent = nullptr);

    void setVariant(const QString& variant);
    QString variant() const { return m_variant; }
    void setSize(const QString& size);
    QString size() const { return m_size; }

    // The visible text; also the accessible name, kept while a spinner hides the text.
    void setLabel(const QString& label);
    QString label() const { return m_label; }
    // An icon of the icon font, drawn in the variant's text colour before the label.
    void setIconName(const QString& name);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setSpinnerReplacesLabel(bool replaces);
    // The owner's own enabled state; the button is enabled only when this is true and it is not
    // loading. (Hides QWidget's versions so that a finished load cannot re-enable a button the
    // owner disabled.)
    void setEnabled(bool enabled);
    void setDisabled(bool disabled) { setEnabled(!disabled); }

protected:
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void refreshIcon();
    QColor contentColor() const;

    QString m_variant = QStringLiteral("primary");
    QString m_size = QStringLiteral("md");
    QString m_label;
    QString m_iconName;
    bool m_loading = false;
    bool m_ownerDisabled = false;
    bool m_spinnerReplacesLabel = false;
    int m_frame = 0;
    QTimer m_spin;
};

} // namespace vdr::ui
