/*
 * Exports CSV content to a file the person picks. A click runs exportNow(), which asks for a path,
 * obtains the bytes from the content callback, writes them atomically and emits exported(). A
 * failed write is logged and goes to showFailure(), which opens a dialog and emits exportFailed().
 */
#include "components/ui/csv_export_button.h"

#include "components/ui/modal.h"
#include "components/ui/theme.h"
#include "host/atomic_file.h"
#include "lib/clock.h"
#include "lib/logger.h"

#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardPaths>

namespace vdr::ui {

namespace {

QString askWithDialog(QWidget* parent, const QString& suggestedName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar CSV"),
                                        QDir(folder).filePath(suggestedName),
                                        QStringLiteral("Archivos CSV (*.csv)"));
}

CsvExportButton::AskPath& askSeam() {
    // Shared by all export buttons, so replacing it through setAskPath() affects each of them.
    static CsvExportButton::AskPath ask = askWithDialog;
    return ask;
}

} // namespace

CsvExportButton::CsvExportButton(const QString& baseName, Content content, QWidget* parent)
    : Button(QStringLiteral("Exportar CSV"), QStringLiteral("outline"), QStringLiteral("md"), parent),
      m_baseName(baseName), m_content(std::move(content)) {
    setObjectName(QStringLiteral("csvExport"));
    setIconName(QStringLiteral("download"));
    connect(this, &QPushButton::clicked, this, &CsvExportButton::exportNow);
}

CsvExportButton::~CsvExportButton() = default;

void CsvExportButton::setAskPath(AskPath ask) {
    // An empty function restores the file dialog, so the stored one stays callable.
    askSeam() = ask ? std::move(ask) : AskPath(askWithDialog);
}

CsvExportButton::AskPath CsvExportButton::askPath() {
    return askSeam();
}

void CsvExportButton::exportNow() {
    m_failure.clear();
    const QString date = clock::now().date().toString(Qt::ISODate);
    QString path = askSeam()(window(), QStringLiteral("%1-%2.csv").arg(m_baseName, date));
    // An empty path means the dialog was cancelled: nothing is written and neither signal is
    // emitted.
    if (path.isEmpty())
        return;
    // "ventas" becomes "ventas.csv" and "ventas.txt" becomes "ventas.txt.csv", while "ventas.CSV"
    // stays as it is.
    if (!path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        path += QStringLiteral(".csv");
    // The content callback runs after a path is chosen, so a cancelled export does not build the
    // data. Without a callback the file is written empty.
    if (const auto problem = host::writeFileAtomically(path, m_content ? m_content() : QByteArray())) {
        logger().warn(QStringLiteral("ui"), QStringLiteral("No se pudo exportar CSV: %1").arg(*problem));
        showFailure(failureText());
        return;
    }
    Q_EMIT exported(path);
}

void CsvExportButton::showFailure(const QString& line) {
    // Stored before the dialog opens because the body builder reads the member rather than the
    // argument.
    m_failure = line;
    // The dialog is built on the first failure and reused afterwards, so its signal is connected
    // once.
    if (!m_dialog) {
        m_dialog = new Modal(window(), QStringLiteral("Exportar CSV"));
        connect(m_dialog, &Modal::closeRequested, m_dialog, [d = m_dialog] { d->setOpen(false); });
        m_dialog->setBody([this] {
            auto* label = textLabel(m_failure, "body");
            label->setObjectName(QStringLiteral("csvExportFailure"));
            label->setWordWrap(true);
            label->setAccessibleName(m_failure);
            return label;
        });
        m_dialog->setFooter([d = m_dialog] {
            auto* footer = new QWidget();
            auto* row = new QHBoxLayout(footer);
            row->setContentsMargins(0, 0, 0, 0);
            auto* ok =
                new Button(QStringLiteral("Cerrar"), QStringLiteral("primary"), QStringLiteral("md"), footer);
            QObject::connect(ok, &QPushButton::clicked, d, [d] { d->setOpen(false); });
            row->addWidget(ok);
            return footer;
        });
    }
    // Closes a dialog still open from an earlier failure before opening it for this one.
    m_dialog->setOpen(false);
    m_dialog->setOpen(true);
    Q_EMIT exportFailed(line);
}

} // namespace vdr::ui
