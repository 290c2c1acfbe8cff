#pragma once

// The top row of a back-office screen: title and subtitle at the left, the screen's action
// buttons at the right. Use: `auto* h = new PageHeader("Ventas", "Historial", this);
// h->addAction("Exportar CSV", "outline");`

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vdr::ui {

class Button;

class PageHeader : public QWidget {
    Q_OBJECT
public:
    explicit PageHeader(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle); // empty hides the line
    QString title() const;
    QString subtitle() const;

    // A new button at the right end of the actions row (named by its label).
    Button* addAction(const QString& label, const QString& variant = QStringLiteral("outline"),
                      const QString& iconName = {});
    // Any widget (a segmented control, a picker) in the actions row.
    void addWidget(QWidget* widget);

private:
    QLabel* m_title;
    QLabel* m_subtitle;
    QHBoxLayout* m_actions;
};

} // namespace vdr::ui
