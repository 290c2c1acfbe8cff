/*
 * Builds the frame a signed-in user works in: a standard page with sidebar, header and scrolling
 * content, and a POS page with a slim header, stacked so that one shows at a time.
 * refreshSession() stores the modules the user may see in m_visible, rebuilds the links if they
 * changed and calls route(). route() matches the router's path against m_visible, mounts that
 * module's screen and picks the page. Links only navigate; the router's pathChanged signal brings
 * control back to route(). One screen is mounted at a time, and it moves with the path, not with
 * the click.
 */
#include "components/shell/app_shell.h"

#include "components/shell/sync_badge.h"
#include "components/ui/async.h"
#include "components/ui/button.h"
#include "components/ui/confirm.h"
#include "components/ui/theme.h"
#include "components/ui/toggle_button.h"
#include "core/router.h"
#include "host/events.h"
#include "host/services.h"
#include "lib/auth.h"
#include "lib/connectivity.h"
#include "lib/runtime.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

namespace vdr {

namespace {

constexpr int kSidebarWidth = 260;

// The selectors rely on names and properties set elsewhere in this file: "sidebar", "sidebarNav"
// and "logoutButton" in buildSidebar(), navLink and navCaption in rebuildNavigation(). Renaming
// one there silently drops its style. All six colours go in through one arg() call, in the order
// of their numbers; %2 and %4 are used more than once.
QString sidebarStyle() {
    using namespace ui;
    const QString hover = css(withAlpha(palette::faint, 0.12));
    return QStringLiteral(R"(
QFrame#sidebar { background: %1; }
QFrame#sidebar QLabel { color: %2; }
QLabel#sidebarBrandName { color: white; font-size: 17px; font-weight: 700; }
QLabel[navCaption="true"] { color: %3; font-size: 11px; font-weight: 700; letter-spacing: 0.8px; padding: 0 12px; }
QPushButton[navLink="true"] { text-align: left; border: none; border-radius: 10px; padding: 0 12px; min-height: 40px; max-height: 40px;
    color: %2; background: transparent; font-size: 14px; font-weight: 500; }
QPushButton[navLink="true"]:hover { background: %4; color: white; }
QPushButton[navLink="true"]:checked { background: %5; color: white; font-weight: 600; }
QPushButton#logoutButton { text-align: left; color: %2; background: transparent; border: 1px solid %6; }
QPushButton#logoutButton:hover { background: %4; color: white; }
QScrollArea#sidebarNav { background: transparent; }
)")
        .arg(css(palette::sidebar), css(palette::sidebarText), css(palette::muted), hover,
             css(withAlpha(palette::brandGlow, 0.22)), css(withAlpha(palette::faint, 0.25)));
}

} // namespace

// The text is also the frame's accessible name. The chip doesn't watch the network itself:
// AppShell::refreshNetwork() shows and hides it.
OfflineChip::OfflineChip(const QString& text, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("offlineChip"));
    setAccessibleName(text);
    setStyleSheet(
        QStringLiteral("QFrame#offlineChip { background: %1; border: 1px solid %3; border-radius: 14px; }"
                       "QLabel { color: %2; font-size: 12px; font-weight: 600; }")
            .arg(ui::css(ui::palette::warningSoft), ui::css(ui::palette::warningText),
                 ui::css(ui::palette::warningBorder)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 12, 4);
    row->setSpacing(6);
    row->addWidget(ui::iconLabel(QStringLiteral("wifi-off"), ui::palette::warningText, 15, this));
    auto* label = new QLabel(text, this);
    label->setObjectName(QStringLiteral("offlineChipText"));
    row->addWidget(label);
}

// Both pages are built before anything is connected or refreshed, because the refresh methods
// write to labels, chips and layouts that the builders create.
AppShell::AppShell(ModuleRegistry& registry, QWidget* parent) : QWidget(parent), m_registry(registry) {
    setObjectName(QStringLiteral("appShell"));
    m_layouts = new QStackedLayout(this);
    m_layouts->setContentsMargins(0, 0, 0, 0);
    m_standard = buildStandard();
    m_pos = buildPos();
    m_layouts->addWidget(m_standard);
    m_layouts->addWidget(m_pos);

    connect(&useAuth(), &AuthStore::changed, this, &AppShell::refreshSession);
    connect(&router(), &Router::pathChanged, this, &AppShell::route);
    connect(&deviceEvents(), &host::Events::online, this, &AppShell::refreshNetwork);
    connect(&deviceEvents(), &host::Events::offline, this, &AppShell::refreshNetwork);
    // The signals report changes only, so the present state is read once here. refreshSession()
    // ends in route(), so with a session in place the first screen is mounted before the
    // constructor returns.
    refreshNetwork();
    refreshSession();
}

AppShell::~AppShell() = default;

// The sidebar keeps its fixed width and the main column, with stretch 1, takes the rest. Inside
// that column the content area likewise takes all the height the header leaves.
QWidget* AppShell::buildStandard() {
    auto* page = new QWidget(this);
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar(page));

    auto* main = new QWidget(page);
    main->setObjectName(QStringLiteral("mainColumn"));
    main->setAttribute(Qt::WA_StyledBackground);
    main->setStyleSheet(
        QStringLiteral("QWidget#mainColumn { background: %1; }").arg(ui::css(ui::palette::background)));
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(main));
    column->addWidget(buildContentArea(main), 1);
    row->addWidget(main, 1);
    return page;
}

// Leaves the navigation empty; rebuildNavigation() fills m_nav once the session's modules are
// known. The note and the logout button must exist before showHold() is called at the end, since
// it writes to both.
QWidget* AppShell::buildSidebar(QWidget* page) {
    auto* sidebar = new QFrame(page);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    sidebar->setStyleSheet(sidebarStyle());
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 22, 16, 18);
    side->setSpacing(0);

    auto* brand = new QHBoxLayout();
    brand->setContentsMargins(6, 0, 0, 0);
    brand->setSpacing(10);
    auto* badge = new QLabel(QStringLiteral("v"), sidebar);
    badge->setObjectName(QStringLiteral("sidebarBrandBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(34, 34);
    badge->setStyleSheet(ui::brandBadgeStyle(9, 18));
    badge->setAccessibleName(QStringLiteral("Vandoria"));
    brand->addWidget(badge);
    auto* name = new QLabel(QStringLiteral("Vandoria"), sidebar);
    name->setObjectName(QStringLiteral("sidebarBrandName"));
    brand->addWidget(name);
    brand->addStretch(1);
    side->addLayout(brand);
    side->addSpacing(24);

    auto* navScroll = new QScrollArea(sidebar);
    navScroll->setObjectName(QStringLiteral("sidebarNav"));
    navScroll->setWidgetResizable(true);
    navScroll->setFrameShape(QFrame::NoFrame);
    navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    m_navHost = new QWidget();
    m_navHost->setAccessibleName(QStringLiteral("Navegación"));
    m_nav = new QVBoxLayout(m_navHost);
    m_nav->setContentsMargins(0, 0, 0, 0);
    m_nav->setSpacing(2);
    navScroll->setWidget(m_navHost);
    side->addWidget(navScroll, 1);
    side->addSpacing(12);
    // Why the links do not answer while a screen finishes a write.
    m_holdNote = new QLabel(sidebar);
    m_holdNote->setObjectName(QStringLiteral("navHold"));
    m_holdNote->setWordWrap(true);
    m_holdNote->setStyleSheet(
        QStringLiteral("color: %1; padding: 0 6px 10px 6px;").arg(ui::css(ui::palette::sidebarText)));
    side->addWidget(m_holdNote);

    m_logout = new ui::Button(QStringLiteral("Cerrar sesión"), QStringLiteral("ghost"), QStringLiteral("md"),
                              sidebar);
    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setIconName(QStringLiteral("logout"));
    m_logout->setVariant(QStringLiteral("ghost"));
    connect(m_logout, &QPushButton::clicked, this, &AppShell::signOut);
    side->addWidget(m_logout);
    connect(&router(), &Router::holdChanged, this, &AppShell::showHold);
    // A hold may already be in force when the shell is built. There are no links yet, so this call
    // sets only the note and the logout button; later links read the hold when they are made.
    showHold(router().heldFor());
    return sidebar;
}

// The leading stretch pushes everything to the right edge. The user name and avatar stay blank
// until refreshSession() fills them. The POS header gets a SyncBadge and a chip of its own, as a
// widget can sit in one parent only.
QWidget* AppShell::buildHeader(QWidget* main) {
    auto* header = new QFrame(main);
    header->setObjectName(QStringLiteral("shellHeader"));
    header->setFixedHeight(68);
    header->setStyleSheet(
        QStringLiteral("QFrame#shellHeader { background: %1; border-bottom: 1px solid %2; }")
            .arg(ui::css(ui::withAlpha(ui::palette::surface, 0.85)), ui::css(ui::palette::border)));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(28, 0, 24, 0);
    bar->setSpacing(14);
    bar->addStretch(1);
    bar->addWidget(new SyncBadge(header));
    m_standardChip = new OfflineChip(QStringLiteral("Sin conexión · datos en caché"), header);
    bar->addWidget(m_standardChip);
    auto* userBlock = new QVBoxLayout();
    userBlock->setSpacing(0);
    m_userName = new QLabel(header);
    m_userName->setObjectName(QStringLiteral("userName"));
    m_userName->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    m_userName->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 600;"));
    userBlock->addWidget(m_userName);
    auto* active = ui::textLabel(QStringLiteral("Sesión activa"), "muted", header);
    active->setObjectName(QStringLiteral("userCaption"));
    active->setAlignment(Qt::AlignRight | Qt::AlignTop);
    active->setStyleSheet(QStringLiteral("font-size: 12px;"));
    userBlock->addWidget(active);
    bar->addSpacing(6);
    bar->addLayout(userBlock);
    m_avatar = new QLabel(header);
    m_avatar->setObjectName(QStringLiteral("userAvatar"));
    m_avatar->setAlignment(Qt::AlignCenter);
    m_avatar->setFixedSize(38, 38);
    m_avatar->setStyleSheet(ui::avatarStyle(19, 15));
    bar->addWidget(m_avatar);
    return header;
}

// m_standardContent is the layout into which route() puts the current screen. The scroll area
// resizes its host widget with the window, so screens get the full width less the 32 pixel margins
// on either side.
QWidget* AppShell::buildContentArea(QWidget* main) {
    m_standardScroll = new QScrollArea(main);
    m_standardScroll->setObjectName(QStringLiteral("shellContent"));
    m_standardScroll->setWidgetResizable(true);
    m_standardScroll->setFrameShape(QFrame::NoFrame);
    // Screens wrap to the width; a screen wider than the window still scrolls rather than cut.
    m_standardScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* contentHost = new QWidget();
    m_standardContent = new QVBoxLayout(contentHost);
    m_standardContent->setContentsMargins(32, 28, 32, 32);
    m_standardScroll->setWidget(contentHost);
    return m_standardScroll;
}

// The content has no margins and no scroll area around it, unlike the standard page, so a POS
// screen gets the whole area below the 52 pixel header. There is no sidebar here, hence the exit
// button.
QWidget* AppShell::buildPos() {
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("posLayout"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QFrame(page);
    header->setObjectName(QStringLiteral("posHeader"));
    header->setFixedHeight(52);
    header->setStyleSheet(QStringLiteral("QFrame#posHeader { background: %1; border-bottom: 1px solid %2; }")
                              .arg(ui::css(ui::palette::surface), ui::css(ui::palette::border)));
    auto* bar = new QHBoxLayout(header);
    bar->setContentsMargins(12, 0, 20, 0);
    bar->setSpacing(12);
    auto* exit = new ui::Button(QStringLiteral("Salir del POS"), QStringLiteral("ghost"),
                                QStringLiteral("sm"), header);
    exit->setObjectName(QStringLiteral("exitPos"));
    exit->setIconName(QStringLiteral("arrow-left"));
    // A refused confirmation leaves the path alone, so the POS screen stays mounted. Otherwise the
    // new path makes route() replace the screen and switch back to the standard page.
    connect(exit, &QPushButton::clicked, this, [this] {
        if (ui::confirmLeave(this, QStringLiteral("Salir del POS")))
            router().navigate(QStringLiteral("/dashboard"));
    });
    bar->addWidget(exit);
    bar->addStretch(1);
    bar->addWidget(new SyncBadge(header));
    m_posChip = new OfflineChip(QStringLiteral("Sin conexión"), header);
    bar->addWidget(m_posChip);
    m_posUserName = new QLabel(header);
    m_posUserName->setObjectName(QStringLiteral("posUserName"));
    m_posUserName->setStyleSheet(QStringLiteral("font-size: 13px; font-weight: 600;"));
    bar->addWidget(m_posUserName);
    column->addWidget(header);
    auto* content = new QWidget(page);
    m_posContent = new QVBoxLayout(content);
    m_posContent->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content, 1);
    return page;
}

// Both chips are set whichever page is showing, so switching pages needs no network refresh.
void AppShell::refreshNetwork() {
    const bool online = deviceEvents().deviceOnline();
    m_standardChip->setVisible(!online);
    m_posChip->setVisible(!online);
}

void AppShell::refreshSession() {
    // After sign-out the root view removes the shell; until then nothing is re-routed or mounted
    // for a session that no longer exists.
    if (useAuth().status() != AuthStatus::Authenticated)
        return;
    const AuthState& state = useAuth().state();
    const QString name = displayName(state.user);
    m_userName->setText(name);
    m_userName->setAccessibleName(name);
    m_posUserName->setText(name);
    // "ana" gives "A"; an empty name gives "?", so the avatar is not left blank.
    const QString initial = name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
    m_avatar->setText(initial);
    m_avatar->setAccessibleName(initial);
    m_avatar->setAccessibleDescription(
        QStringLiteral("Avatar de %1").arg(name.isEmpty() ? QStringLiteral("usuario") : name));

    std::vector<AppModule> visible = m_registry.getVisibleModules(
        [&state](const QString& permission) { return hasPermission(state, permission); });
    // A session change fires several times per sign-in and on every background refresh. The links
    // are rebuilt only when the entries change, so keyboard focus and accessibility references to
    // them survive a refresh that changes nothing.
    const auto sameEntry = [](const AppModule& a, const AppModule& b) {
        // Compares what a sidebar link is made from. A difference in another field, such as the
        // component, does not rebuild the links.
        return a.id == b.id && a.title == b.title && a.icon == b.icon && a.path == b.path &&
               a.group == b.group;
    };
    // The four-iterator form also compares lengths, so 14 entries against 13 count as changed.
    // Order counts too, as entries are compared pair by pair.
    const bool changed =
        !std::equal(visible.begin(), visible.end(), m_visible.begin(), m_visible.end(), sameEntry);
    // Stored after the comparison, which needs the old list, and before the rebuild, which reads
    // the new one.
    m_visible = std::move(visible);
    if (changed)
        rebuildNavigation();
    // Runs even when the links stay as they are. If the current module is no longer visible, this
    // is what moves the user to the dashboard; if it still is, the mounted screen is kept.
    route();
}

// An empty reason means no hold: the note is hidden, and the links and the logout button work
// again.
void AppShell::showHold(const QString& reason) {
    m_holdNote->setText(reason);
    m_holdNote->setAccessibleName(reason);
    m_holdNote->setVisible(!reason.isEmpty());
    for (auto& [id, link] : m_links)
        link->setEnabled(reason.isEmpty());
    // Signing out would end the screen as surely as leaving it.
    m_logout->setEnabled(reason.isEmpty());
}

// Links and captions are deleted later, so a link whose click is still being handled stays alive
// until control is back in the event loop. The lists are cleared at once, so the other methods no
// longer see the old widgets.
void AppShell::rebuildNavigation() {
    for (auto& [id, link] : m_links)
        link->deleteLater();
    m_links.clear();
    for (QLabel* caption : m_captions)
        caption->deleteLater();
    m_captions.clear();
    // Deletes the layout's items, spacers included, but not the widgets they hold, which are
    // already due for deletion. Without this the old spacing would pile up with every rebuild.
    while (QLayoutItem* item = m_nav->takeAt(0))
        delete item;

    // Goes through the groups in their fixed order and picks out each one's modules. The caption
    // is made at the first match, so a group with nothing visible leaves no heading. With only
    // "sales" and "users" visible there are two captions, with one 18 pixel gap between them.
    for (ModuleGroup group : kGroupOrder) {
        bool captioned = false;
        for (const AppModule& module : m_visible) {
            if (module.group != group)
                continue;
            if (!captioned) {
                if (!m_captions.isEmpty())
                    m_nav->addSpacing(18);
                auto* caption = new QLabel(groupLabel(group).toUpper(), m_navHost);
                caption->setObjectName(QStringLiteral("navCaption"));
                caption->setProperty("navCaption", true);
                // Keeps the label's own case for screen readers, while the text shown is upper
                // case. groupCaptions() reads this name back.
                caption->setAccessibleName(groupLabel(group));
                m_nav->addWidget(caption);
                m_nav->addSpacing(6);
                m_captions.append(caption);
                captioned = true;
            }
            auto* link = new ui::ToggleButton(module.title, m_navHost);
            link->setObjectName(QStringLiteral("nav-") + module.id);
            // Set before the link is first shown, because a style sheet does not pick up a
            // property changed later unless the widget is polished again.
            link->setProperty("navLink", true);
            // route() sets the checked state of every link itself. Qt does not let the checked
            // button of an exclusive set be unchecked directly, which would get in its way.
            link->setAutoExclusive(false);
            link->setCursor(Qt::PointingHandCursor);
            link->setIcon(ui::icon(module.icon, ui::palette::sidebarText, 19));
            link->setIconSize(QSize(19, 19));
            link->setAccessibleName(module.title);
            // Copied for the click handler: `module` refers into m_visible, which the next
            // refreshSession() replaces while the link may live on.
            const QString path = module.path;
            connect(link, &QPushButton::clicked, this, [path] { router().navigate(path); });
            // A link made during a hold must start disabled, as showHold() reached only the links
            // that existed when it ran.
            link->setEnabled(router().heldFor().isEmpty());
            m_nav->addWidget(link);
            m_links[module.id] = link;
        }
    }
    m_nav->addStretch(1);
}

// Safe to call repeatedly: with the same path and modules it keeps the screen and only sets the
// page and links again.
void AppShell::route() {
    if (m_routing)
        return;
    const QString path = router().path();
    const AppModule* match = nullptr;
    // When a path belongs to several modules the longest module path wins, as the most specific.
    // With modules at "/a" and "/a/b", a path belonging to both goes to "/a/b". On equal length
    // the first one stays.
    for (const AppModule& module : m_visible)
        if (pathBelongsTo(path, module.path) && (!match || module.path.size() > match->path.size()))
            match = &module;
    if (!match) {
        // Unknown paths, "/" and modules this user may not see land on the dashboard.
        if (path != QLatin1String("/dashboard")) {
            // navigate() can bring pathChanged back into this method before it returns. The flag
            // makes that nested call do nothing, and route() is then called once more for the new
            // path.
            m_routing = true;
            router().navigate(QStringLiteral("/dashboard"), true);
            m_routing = false;
            route();
        }
        // Already on "/dashboard" with no module for it, there is nothing left to fall back to.
        // The mounted screen, page and links stay as they were.
        return;
    }

    const bool pos = path.startsWith(QLatin1String("/pos"));
    // Moving between paths of one module keeps its screen, and with it whatever the person has
    // entered there. A screen is also built when the id matches but none is mounted.
    if (match->id != m_currentId || !m_screen) {
        // Destroyed before the next screen is built, so the two never exist side by side. Deleting
        // a widget also takes it out of its layout.
        if (m_screen)
            delete m_screen.data();
        m_currentId = match->id;
        m_screen = match->component ? match->component() : nullptr;
        if (m_screen) {
            // A name the screen gave itself is kept; otherwise it follows from the id, so "users"
            // gives "usersScreen".
            m_screen->setObjectName(m_screen->objectName().isEmpty() ? match->id + QStringLiteral("Screen")
                                                                     : m_screen->objectName());
            if (pos)
                m_posContent->addWidget(m_screen);
            else
                m_standardContent->addWidget(m_screen);
        }
    } else if (m_screen && (pos ? m_screen->parentWidget() != m_posContent->parentWidget()
                                : m_screen->parentWidget() != m_standardContent->parentWidget())) {
        (pos ? m_posContent : m_standardContent)->addWidget(m_screen);
    }
    m_layouts->setCurrentWidget(pos ? m_pos : m_standard);

    // Each link is checked against the path on its own, not against the match above. The icon is
    // made again because its colour is part of the image and does not follow the style sheet's
    // text colour.
    for (auto& [id, link] : m_links) {
        const auto module = std::find_if(m_visible.begin(), m_visible.end(),
                                         [&id](const AppModule& m) { return m.id == id; });
        const bool active = module != m_visible.end() && pathBelongsTo(path, module->path);
        link->setChecked(active);
        link->setIcon(ui::icon(module != m_visible.end() ? module->icon : QString(),
                               active ? QColor(Qt::white) : ui::palette::sidebarText, 19));
    }
}

// Nothing is navigated here. Once the session has ended, the auth store's change makes
// App::follow() remove the shell and show the login screen. Both outcomes clear the loading state,
// so a failed logout can be tried again.
void AppShell::signOut() {
    if (!ui::confirmLeave(this, QStringLiteral("Cerrar sesión")))
        return;
    m_logout->setLoading(true);
    ui::runFor(
        this, useAuth().logout(), [this] { m_logout->setLoading(false); },
        [this](std::exception_ptr) { m_logout->setLoading(false); });
}

bool AppShell::isPosLayout() const {
    return m_layouts->currentWidget() == m_pos;
}

std::vector<QString> AppShell::sidebarModuleIds() const {
    // In the order the sidebar shows them: by group, then registration order.
    std::vector<QString> ordered;
    // m_links is keyed by id and does not hold the sidebar's order, so it serves only to check
    // that a module has a link. The two loops repeat the order used in rebuildNavigation() and
    // must change along with it.
    for (ModuleGroup group : kGroupOrder)
        for (const AppModule& module : m_visible)
            if (module.group == group && m_links.count(module.id))
                ordered.push_back(module.id);
    return ordered;
}

// Gives the labels in their own case, in sidebar order, for the groups that have a visible module.
QStringList AppShell::groupCaptions() const {
    QStringList out;
    for (QLabel* caption : m_captions)
        out.append(caption->accessibleName());
    return out;
}

} // namespace vdr
