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

Q_SIGNALS:
    void pathChanged(const QString& path);

private:
    QString m_path = QStringLiteral("/");
    QStringList m_history;
};

Router& router();

} // namespace vdr
