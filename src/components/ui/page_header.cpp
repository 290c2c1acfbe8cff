/*
 * Arranges a column of texts and a row of actions side by side. The labels hold the only copy of
 * the title and subtitle, which the getters read back, and the actions row starts empty and fills
 * from the left in the order of the calls that add to it.
 */
#include "components/ui/page_header.h"

#include "components/ui/button.h"
#include "components/ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vdr::ui {

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pageHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = textLabel(title, "title", this);
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setAccessibleName(title);
    texts->addWidget(m_title);
    m_subtitle = textLabel(subtitle, "subtitle", this);
    m_subtitle->setObjectName(QStringLiteral("pageSubtitle"));
    m_subtitle->setWordWrap(true);
    m_subtitle->setAccessibleName(subtitle);
    // A hidden label leaves the layout, so a header without a subtitle keeps no blank line.
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    // The texts get all the spare width, which pushes the actions to the right edge.
    row->addLayout(texts, 1);
    m_actions = new QHBoxLayout();
    m_actions->setSpacing(8);
    row->addLayout(m_actions, 0);
}

void PageHeader::setTitle(const QString& title) {
    m_title->setText(title);
    // The accessible name was set explicitly and does not follow the text, so it is updated here
    // too.
    m_title->setAccessibleName(title);
}

void PageHeader::setSubtitle(const QString& subtitle) {
    m_subtitle->setText(subtitle);
    m_subtitle->setAccessibleName(subtitle);
    // Visibility is decided on every change, so a subtitle emptied earlier comes back once it has
    // text.
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString PageHeader::title() const {
    return m_title->text();
}

QString PageHeader::subtitle() const {
    return m_subtitle->text();
}

Button* PageHeader::addAction(const QString& label, const QString& variant, const QString& iconName) {
    auto* button = new Button(label, variant, QStringLiteral("md"), this);
    if (!iconName.isEmpty())
        button->setIconName(iconName);
    m_actions->addWidget(button, 0, Qt::AlignVCenter);
    // The header stays the button's parent and deletes it; the caller gets the pointer to connect
    // or adjust it.
    return button;
}

void PageHeader::addWidget(QWidget* widget) {
    // The header becomes the owner, whatever parent the widget had before.
    widget->setParent(this);
    m_actions->addWidget(widget, 0, Qt::AlignVCenter);
}

} // namespace vdr::ui
