#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace vdr::ui {

// The product's palette. Screens take colours from here (or from the style sheet's properties),
// never their own, so every screen looks like the same program.
namespace palette {
inline const QColor ink{0x0F, 0x17, 0x2A};     // main text
inline const QColor inkSoft{0x33, 0x41, 0x55}; // secondary text
inline const QColor muted{0x64, 0x74, 0x8B};   // captions
inline const QColor faint{0x94, 0xA3, 0xB8};   // placeholders, empty signs
inline const QColor border{0xE2, 0xE8, 0xF0};
inline const QColor borderStrong{0xCB, 0xD5, 0xE1}; // outlines of large buttons
inline const QColor background{0xF4, 0xF6, 0xFA};
inline const QColor surface{0xFF, 0xFF, 0xFF};
inline const QColor surfaceMuted{0xF1, 0xF5, 0xF9}; // skeletons, inactive chips
inline const QColor primary{0x0F, 0x17, 0x2A};
inline const QColor accent{0x4F, 0x46, 0xE5};
inline const QColor accentSoft{0xEE, 0xF2, 0xFF};
inline const QColor success{0x16, 0xA3, 0x4A};
inline const QColor successSoft{0xDC, 0xFC, 0xE7};
inline const QColor successText{0x15, 0x80, 0x3D};
inline const QColor warning{0xD9, 0x77, 0x06};
inline const QColor warningSoft{0xFE, 0xF3, 0xC7};
inline const QColor warningText{0xB4, 0x53, 0x09};
inline const QColor danger{0xDC, 0x26, 0x26};
inline const QColor dangerSoft{0xFE, 0xE2, 0xE2};
inline const QColor dangerText{0xB9, 0x1C, 0x1C};
inline const QColor sidebar{0x0B, 0x12, 0x20};
inline const QColor sidebarText{0xCB, 0xD5, 0xE1};
inline const QColor slate{0x47, 0x55, 0x69};         // secondary buttons' text
inline const QColor surfaceRaised{0xF8, 0xFA, 0xFC}; // large tappable surfaces
inline const QColor accentBorder{0xA5, 0xB4, 0xFC};
inline const QColor successBorder{0xBB, 0xF7, 0xD0};
inline const QColor warningBorder{0xFC, 0xD3, 0x4D};
inline const QColor dangerBorder{0xFE, 0xCA, 0xCA};
inline const QColor dangerSurface{0xFE, 0xF2, 0xF2};
// The brand: the badge's gradient, the login's night-blue panel and its glows.
inline const QColor brandLight{0x81, 0x8C, 0xF8};
inline const QColor brand{0x4F, 0x46, 0xE5};
inline const QColor brandGlow{0x63, 0x66, 0xF1};
inline const QColor brandDeep{0x31, 0x2E, 0x81};
inline const QColor brandNight{0x17, 0x1B, 0x4B};
inline const QColor brandMint{0x10, 0xB9, 0x81};
} // namespace palette

// The colour at an opacity between 0 and 1.
QColor withAlpha(QColor color, double opacity);
// The brand badge: a rounded square with the brand gradient and white text.
QString brandBadgeStyle(int radius, int fontPixels);
// The signed-in user's round avatar.
QString avatarStyle(int radius, int fontPixels);

// "#rrggbb" (or "rgba(r,g,b,a)" when not opaque), for style sheets built in code.
QString css(const QColor& color);

// Loads the embedded fonts and installs the style sheet and palette on the application. Safe to
// call more than once.
void installTheme(QApplication& app);
QString styleSheet();

// The UI font at a pixel size and weight.
QFont uiFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// Icons come from the Material Design Icons font, by the font's own names ("wifi-off").
QString iconGlyph(const QString& name); // the glyph as text; empty for an unknown name
QFont iconFont(int pixelSize);
QIcon icon(const QString& name, const QColor& color, int pixelSize = 18);
// A label showing one icon; accessible by the given description (empty: hidden from readers).
QLabel* iconLabel(const QString& name, const QColor& color, int pixelSize, QWidget* parent = nullptr,
                  const QString& description = {});
// Changes the icon and colour of a label made by iconLabel.
void setIcon(QLabel* label, const QString& name, const QColor& color);

// Set on a floating widget parented to the window (a pop-over) to name the widget that opened it,
// as a QObject*: a dialog treats the pop-over of a widget inside it as its own.
inline constexpr const char* kPopoverOpenerProperty = "popoverOpener";

// Re-applies the style sheet after a dynamic property used by a selector changed.
void repolish(QWidget* widget);

// Text roles of the style sheet: "title", "subtitle", "heading", "caption", "muted", "body".
QLabel* textLabel(const QString& text, const char* role, QWidget* parent = nullptr);

// Animations can be switched off (screenshots, tests); durations then collapse to zero.
bool animationsEnabled();
void setAnimationsEnabled(bool enabled);
int animationMs(int ms);

} // namespace vdr::ui
