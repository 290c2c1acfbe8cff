#include "components/ui/modal.h"

#include "components/ui/button.h"
#include "components/ui/modal_events.h"
#include "components/ui/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vdr::ui {

namespace {

constexpr char kPanelName[] = "modalPanel";

// Screen readers announce the panel as a dialog named by its title.
QAccessibleInterface* panelAccessibility(const QString& className, QObject* object) {
    if (className == QLatin1String("QFrame") && object && object->isWidgetType() &&
        object->objectName() == QLatin1String(kPanelName))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Dialog);
    return nullptr;
}

} // namespace

class ModalLayer;

// Dialogs opened over one another: only the newest keeps the focus. Two traps each pulling the
// focus back into their own panel would bounce it between them forever.
static QList<ModalLayer*>& trapStack() {
    static QList<ModalLayer*> stack;
    return stack;
}

// Focus: a field the dialog focuses while its panel comes in keeps the keyboard once the panel is
// in (the first field otherwise, never the close cross); closing gives the keyboard back to the
// widget that had it before the dialog opened.
class ModalLayer : public QWidget {
public:
    explicit ModalLayer(QWidget* window) : QWidget(window), m_window(window) {
        static const bool installed = [] {
            QAccessible::installFactory(panelAccessibility);
            return true;
        }();
        Q_UNUSED(installed);
        setObjectName(QStringLiteral("modalLayer"));
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::NoFocus);
        hide();

        m_panel = new QFrame(this);
        m_panel->setObjectName(QLatin1String(kPanelName));
        m_panel->setStyleSheet(QStringLiteral(
            "QFrame#modalPanel { background: white; border: 1px solid #E2E8F0; border-radius: 18px; }"));
        m_panel->setFocusPolicy(Qt::StrongFocus);
        auto* column = new QVBoxLayout(m_panel);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);

        auto* header = new QHBoxLayout();
        header->setContentsMargins(22, 16, 12, 4);
        m_title = new QLabel(m_panel);
        m_title->setObjectName(QStringLiteral("modalTitle"));
        m_title->setFont(uiFont(17, QFont::DemiBold));
        m_title->setWordWrap(true);
        header->addWidget(m_title, 1);
        m_close = new Button(QString(), QStringLiteral("ghost"), QStringLiteral("sm"), m_panel);
        m_close->setObjectName(QStringLiteral("modalClose"));
        m_close->setIconName(QStringLiteral("close"));
        m_close->setAccessibleName(QStringLiteral("Cerrar"));
        m_close->setToolTip(QStringLiteral("Cerrar"));
        m_close->setFixedWidth(34);
        header->addWidget(m_close, 0, Qt::AlignTop);
        column->addLayout(header);

        m_scroll = new QScrollArea(m_panel);
        m_scroll->setObjectName(QStringLiteral("modalScroll"));
        m_scroll->setWidgetResizable(true);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        column->addWidget(m_scroll);

        m_footerRow = new QWidget(m_panel);
        auto* footer = new QHBoxLayout(m_footerRow);
        footer->setContentsMargins(22, 8, 22, 18);
        footer->addStretch(1);
        column->addWidget(m_footerRow);

        m_anim.setDuration(Modal::kAnimationMs);
        m_anim.setEasingCurve(QEasingCurve::OutQuint);
        m_anim.setStartValue(0.0);
        m_anim.setEndValue(1.0);
        QObject::connect(&m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_progress = v.toReal();
            update();
        });
        QObject::connect(&m_anim, &QVariantAnimation::finished, this, [this] { animationDone(); });

        m_window->installEventFilter(this);
        // A footer whose actions change (a button that appears) asks the panel for room.
        m_panel->installEventFilter(this);
    }

    ~ModalLayer() override { setTrap(false); }

    QFrame* panel() const { return m_panel; }
    QWidget* body() const { return m_body; }
    QWidget* footer() const { return m_footer; }
    Button* closeButton() const { return m_close; }
    std::function<void()> onOutside;

    void setTitle(const QString& title) {
        m_title->setText(title);
        m_panel->setAccessibleName(title);
    }

    void open(const QString& title, QWidget* body, QWidget* footer) {
        m_anim.stop();
        clearContent();
        setTitle(title);
        auto* holder = new QWidget();
        auto* holderColumn = new QVBoxLayout(holder);
        holderColumn->setContentsMargins(22, 8, 22, 18);
        holderColumn->setSpacing(0);
        m_body = body;
        if (body)
            holderColumn->addWidget(body);
        m_scroll->setWidget(holder);
        // Content that grows or shrinks after the opening (a list that loads, a row that comes)
        // asks for a new layout: the panel follows it, so the body is never cut and scrolls
        // only beyond its share of the window.
        holder->installEventFilter(this);
        m_footer = footer;
        if (footer) {
            // A footer that asks for the whole width (figures above its actions) gets it.
            auto* row = static_cast<QHBoxLayout*>(m_footerRow->layout());
            const bool wide = footer->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag;
            row->setStretch(0, wide ? 0 : 1);
            row->addWidget(footer, wide ? 1 : 0);
        }
        m_footerRow->setVisible(footer != nullptr);

        // The keyboard goes back where it was when the dialog closes.
        if (QWidget* focused = QApplication::focusWidget(); focused && !isAncestorOf(focused))
            m_returnFocus = focused;
        setGeometry(m_window->rect());
        show();
        raise();
        layoutPanel();
        setTrap(true);
        m_closing = false;
        if (animationMs(Modal::kAnimationMs) == 0) {
            m_progress = 1;
            finishOpening();
            return;
        }
        m_shot = m_panel->grab();
        m_panel->hide();
        m_anim.setDirection(QAbstractAnimation::Forward);
        m_anim.setStartValue(m_progress);
        m_anim.start();
    }

    void close() {
        setTrap(false);
        m_closing = true;
        giveFocusBack();
        if (animationMs(Modal::kAnimationMs) == 0 || !isVisible()) {
            m_progress = 0;
            finishClosing();
            return;
        }
        m_anim.stop();
        if (m_panel->isVisible()) {
            m_shot = m_panel->grab();
            m_panel->hide();
        }
        m_anim.setStartValue(0.0);
        m_anim.setDirection(QAbstractAnimation::Backward);
        m_anim.setCurrentTime(int(m_progress * Modal::kAnimationMs));
        m_anim.start();
    }

    void relayout() { layoutPanel(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest && isVisible() &&
            (watched == m_panel || watched == m_scroll->widget()))
            scheduleRelayout();
        if (watched == m_window && event->type() == QEvent::Resize && isVisible()) {
            setGeometry(m_window->rect());
            layoutPanel();
        } else if (event->type() == QEvent::FocusIn && trapsFocus() && watched->isWidgetType()) {
            // Keyboard focus stays inside the dialog while it is open.
            auto* w = static_cast<QWidget*>(watched);
            if (w->window() == m_window && w != this && !isAncestorOf(w) && !inPopoverOpenedHere(w) &&
                m_panel->isVisible())
                m_panel->setFocus(Qt::OtherFocusReason);
        }
        return QWidget::eventFilter(watched, event);
    }

    // A floating part (a picker's pop-over) opened by a widget inside this dialog belongs to it.
    bool inPopoverOpenedHere(const QWidget* w) const {
        for (const QWidget* a = w; a; a = a->parentWidget()) {
            const auto* opener =
                qobject_cast<QWidget*>(a->property(kPopoverOpenerProperty).value<QObject*>());
            if (opener)
                return isAncestorOf(opener);
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(2, 6, 23, int(128 * m_progress)));
        if (!m_panel->isVisible() && !m_shot.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setOpacity(m_progress);
            const QRectF target = m_panel->geometry();
            const qreal scale = 0.96 + 0.04 * m_progress;
            p.translate(target.center() + QPointF(0, 8 * (1 - m_progress)));
            p.scale(scale, scale);
            p.drawPixmap(QPointF(-target.width() / 2, -target.height() / 2), m_shot);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        m_pressedOutside = !m_panel->geometry().contains(event->position().toPoint());
        event->accept();
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        const bool outside = !m_panel->geometry().contains(event->position().toPoint());
        event->accept();
        if (m_pressedOutside && outside && !m_closing && onOutside)
            onOutside();
        m_pressedOutside = false;
    }

    void keyPressEvent(QKeyEvent* event) override {
        // Escape deliberately does nothing; nothing below the dialog reacts to keys either.
        event->accept();
    }

private:
    // After the content's own layout has run (the request is seen before it), once per burst.
    void scheduleRelayout() {
        if (m_relayoutQueued)
            return;
        m_relayoutQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_relayoutQueued = false;
            if (isVisible())
                layoutPanel();
        });
    }

    // The panel at its width: the title and the footer whole (wrapped texts at that width), the
    // body up to 60 % of the window and never so tall that the panel leaves the window; beyond
    // that the body scrolls.
    void layoutPanel() {
        const int W = width();
        const int H = height();
        const int pw = qMin(Modal::kMaxWidth, qMax(240, W - 32));
        m_panel->setFixedWidth(pw);
        int contentH = 0;
        if (QWidget* holder = m_scroll->widget()) {
            holder->ensurePolished();
            const int inner = pw - 2 * m_panel->frameWidth();
            contentH =
                holder->hasHeightForWidth() ? holder->heightForWidth(inner) : holder->sizeHint().height();
        }
        // What the title and the footer take; the body's part is its current fixed height.
        const int chrome = panelHeight(pw) - m_scroll->minimumHeight();
        const int maxBody = qMax(kMinBody, qMin(int(H * 0.6), H - 2 * kMargin - chrome));
        m_scroll->setVerticalScrollBarPolicy(contentH > maxBody ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
        m_scroll->setFixedHeight(qMin(contentH, maxBody));
        m_panel->resize(pw, panelHeight(pw));
        m_panel->layout()->activate();
        m_panel->move((W - pw) / 2, qMax(kMargin, (H - m_panel->height()) / 2));
    }

    int panelHeight(int width) const {
        const QLayout* column = m_panel->layout();
        return column->hasHeightForWidth() ? column->totalHeightForWidth(width)
                                           : column->totalSizeHint().height();
    }

    static constexpr int kMargin = 8;
    static constexpr int kMinBody = 120; // below this a body is no use, even in a tiny window

    void animationDone() {
        if (m_closing)
            finishClosing();
        else
            finishOpening();
    }

    void finishOpening() {
        m_shot = QPixmap();
        m_progress = 1;
        m_panel->show();
        update();
        // A field the dialog asked for while opening keeps the keyboard; otherwise the first field
        // (never the close cross or the scrolling frame around the body), otherwise the panel.
        QWidget* target = m_panel->focusWidget();
        if (!takesFocus(target))
            target = firstField();
        if (target)
            target->setFocus(Qt::PopupFocusReason);
        else
            m_panel->setFocus(Qt::PopupFocusReason);
    }

    bool takesFocus(const QWidget* w) const {
        return w && w != m_panel && w != m_close && w != m_scroll && m_panel->isAncestorOf(w) &&
               w->isEnabled() && w->isVisibleTo(m_panel) && (w->focusPolicy() & Qt::TabFocus);
    }

    QWidget* firstField() const {
        for (QWidget* w = m_panel->nextInFocusChain(); w && w != m_panel; w = w->nextInFocusChain())
            if (takesFocus(w))
                return w;
        return nullptr;
    }

    // Only to a widget still there to type into: a button that went away or was disabled by what
    // the dialog did (an emptied ticket's "Cobrar") leaves the choice to the screen.
    void giveFocusBack() {
        QWidget* back = m_returnFocus.data();
        m_returnFocus = nullptr;
        QWidget* focused = QApplication::focusWidget();
        if (back && back->window() == m_window && back->isVisible() && back->isEnabled() &&
            (!focused || isAncestorOf(focused)))
            back->setFocus(Qt::OtherFocusReason);
    }

    void finishClosing() {
        m_shot = QPixmap();
        m_progress = 0;
        hide();
        clearContent();
    }

    void clearContent() {
        if (QWidget* holder = m_scroll->takeWidget())
            holder->deleteLater();
        if (m_footer) {
            m_footer->hide();
            m_footer->deleteLater();
        }
        m_body = nullptr;
        m_footer = nullptr;
    }

    void setTrap(bool on) {
        if (on == m_trapping)
            return;
        m_trapping = on;
        if (on) {
            trapStack().push_back(this);
            qApp->installEventFilter(this);
        } else {
            trapStack().removeAll(this);
            qApp->removeEventFilter(this);
        }
    }

    bool trapsFocus() const { return m_trapping && !trapStack().isEmpty() && trapStack().last() == this; }

    QWidget* m_window;
    QFrame* m_panel;
    QLabel* m_title;
    Button* m_close;
    QScrollArea* m_scroll;
    QWidget* m_footerRow;
    QPointer<QWidget> m_body;
    QPointer<QWidget> m_footer;
    QVariantAnimation m_anim;
    QPixmap m_shot;
    qreal m_progress = 0;
    bool m_closing = false;
    bool m_pressedOutside = false;
    bool m_trapping = false;
    bool m_relayoutQueued = false;
    QPointer<QWidget> m_returnFocus;
};

Modal::Modal(QWidget* owner, const QString& title) : QObject(owner), m_owner(owner), m_title(title) {
}

Modal::~Modal() {
    if (m_layer)
        delete m_layer.data();
}

void Modal::setTitle(const QString& title) {
    m_title = title;
    if (m_layer)
        m_layer->setTitle(title);
}

bool Modal::anyOpen() {
    return !trapStack().isEmpty();
}

ModalEvents& ModalEvents::instance() {
    static ModalEvents events;
    return events;
}

void Modal::setOpen(bool open) {
    if (open == m_open || !m_owner)
        return;
    m_open = open;
    if (open) {
        if (!m_layer) {
            m_layer = new ModalLayer(m_owner->window());
            m_layer->onOutside = [this] {
                Q_EMIT closeRequested();
            };
            connect(m_layer->closeButton(), &QPushButton::clicked, this, &Modal::closeRequested);
        }
        m_layer->open(m_title, m_body ? m_body() : nullptr, m_footer ? m_footer() : nullptr);
        m_fittedHeight = m_layer->body() ? m_layer->body()->sizeHint().height() : -1;
    } else if (m_layer) {
        m_layer->close();
        Q_EMIT ModalEvents::instance().closed(m_layer->parentWidget());
    }
}

void Modal::fitToContent() {
    QWidget* content = body();
    if (!content)
        return;
    const int height = content->sizeHint().height();
    if (height == m_fittedHeight)
        return;
    m_fittedHeight = height;
    m_layer->relayout();
}

QWidget* Modal::layer() const {
    return m_open && m_layer ? m_layer.data() : nullptr;
}
QWidget* Modal::panel() const {
    return m_open && m_layer ? m_layer->panel() : nullptr;
}
QWidget* Modal::body() const {
    return m_open && m_layer ? m_layer->body() : nullptr;
}
QWidget* Modal::footer() const {
    return m_open && m_layer ? m_layer->footer() : nullptr;
}

} // namespace vdr::ui
