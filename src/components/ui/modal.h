#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace vdr::ui {

class ModalLayer;

// A dialog over the whole window: a dimmed layer and a centred panel (at most 448 px wide) with
// the title, a close cross, the body (scrolling beyond 60 % of the window height) and an optional
// footer of actions aligned right. The panel follows its content: a body or footer that grows or
// shrinks after the opening is laid out again by itself. It never closes itself: a click outside
// the panel or on the cross emits closeRequested, and the owner decides with setOpen(false).
// Escape does nothing. Body and footer are built by their factories on every opening and
// discarded on closing; only the owner's own state survives.
class Modal : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    explicit Modal(QWidget* owner, const QString& title = {});
    ~Modal() override;

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setBody(Factory body) { m_body = std::move(body); }
    void setFooter(Factory footer) { m_footer = std::move(footer); }

    void setOpen(bool open);
    bool isOpen() const { return m_open; }
    // Lays the panel out again at once when its content's height changed since it was last laid
    // out (the panel also does so by itself on the next turn of the event loop).
    void fitToContent();
    // Whether any dialog is open over the window (screens' own shortcuts wait until it closes).
    static bool anyOpen();

    // While open: the layer, the panel and the widgets its factories built (nullptr otherwise).
    QWidget* layer() const;
    QWidget* panel() const;
    QWidget* body() const;
    QWidget* footer() const;

    static constexpr int kAnimationMs = 200;
    static constexpr int kMaxWidth = 448;

Q_SIGNALS:
    void closeRequested();

private:
    QPointer<QWidget> m_owner;
    QPointer<ModalLayer> m_layer;
    QString m_title;
    Factory m_body;
    Factory m_footer;
    bool m_open = false;
    int m_fittedHeight = -1; // the content height the panel was last laid out for
};

} // namespace vdr::ui
