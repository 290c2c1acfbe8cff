#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace vdr {

class Runtime;

// The current path of the client (history style, no fragment) and its history.
class Router : public QObject {
    Q_OBJECT
public:
    explicit Router(Runtime& runtime);

    const QString& path() const { return m_path; }
    // Goes to `path`; with `replace` the current history entry is overwritten.
    void navigate(const QString& path, bool replace = false);
    bool canGoBack() const { return !m_history.isEmpty(); }
    void back();

    // While a write that must be seen to its end runs on a screen, the path stays where it is;
    // `reason` says why, for the sidebar to show. release() frees it again.
    void hold(const QString& reason);
    void release();
    const QString& heldFor() const { return m_held; } // empty: not held

Q_SIGNALS:
    void pathChanged(const QString& path);
    void holdChanged(const QString& reason);

private:
    QString m_path = QStringLiteral("/");
    QStringList m_history;
    QString m_held;
};

Router& router();

} // namespace vdr
