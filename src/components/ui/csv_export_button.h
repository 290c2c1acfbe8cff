#pragma once

// "Exportar CSV" for a list: asks for a file with a save dialog, writes the list's CSV (see
// lib/csv_export.h) atomically, and shows a Spanish line in a dialog when the file cannot be
// written. Use: `header->addWidget(new CsvExportButton("ventas", [&] { return csvFromModel(model); }));`

#include "components/ui/button.h"

#include <QByteArray>
#include <functional>

namespace vdr::ui {

class Modal;

class CsvExportButton : public Button {
    Q_OBJECT
public:
    using Content = std::function<QByteArray()>;
    // Which file to write; empty when the person cancelled. Tests put their own.
    using AskPath = std::function<QString(QWidget* parent, const QString& suggestedName)>;

    CsvExportButton(const QString& baseName, Content content, QWidget* parent = nullptr);
    ~CsvExportButton() override;

    static void setAskPath(AskPath ask);
    static AskPath askPath();

    // The same as pressing the button.
    void exportNow();
    // The failure line of the last export, empty when it worked or was cancelled.
    QString lastFailure() const { return m_failure; }
    Modal* failureDialog() const { return m_dialog; }

    static QString failureText() {
        return QStringLiteral("No se pudo guardar el archivo CSV. Revisa la carpeta elegida y el "
                              "espacio en disco.");
    }

Q_SIGNALS:
    void exported(const QString& path);
    void exportFailed(const QString& line);

private:
    void showFailure(const QString& line);

    QString m_baseName;
    Content m_content;
    QString m_failure;
    Modal* m_dialog = nullptr;
};

} // namespace vdr::ui
