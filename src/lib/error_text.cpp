/*
 * Turns a captured exception into one line of text, for the screen or for the log. `errorText`
 * rethrows the pointer to sort the failure by type and picks a line from the wording it is given;
 * `actionErrorText` goes through it with a wording built for the call, while `failureMessage` uses
 * no wording and returns `what()`.
 */
#include "lib/error_text.h"

#include "lib/errors.h"

namespace vdr {

const ErrorWording& commonWording() {
    static const ErrorWording wording{
        QStringLiteral("Sin conexión. Verifica tu internet."),
        {{401, QStringLiteral("Tu sesión expiró. Vuelve a iniciar sesión.")},
         {403, QStringLiteral("Tu usuario no tiene permiso para esta sección.")},
         {404, QStringLiteral("Recurso no encontrado en el servidor (HTTP 404).")}},
        QStringLiteral("Error del servidor (HTTP {status}: {message})."),
        QStringLiteral("Ocurrió un error inesperado."),
    };
    return wording;
}

namespace {

QString statusText(const ApiError& error, const ErrorWording& wording) {
    for (const auto& [status, text] : wording.byStatus)
        if (status == error.status())
            return text;
    // The status goes in first, so a message that happens to hold "{status}" stays as sent.
    QString text = wording.otherStatus;
    text.replace(QStringLiteral("{status}"), QString::number(error.status()));
    text.replace(QStringLiteral("{message}"), QString::fromStdString(error.message()));
    return text;
}

} // namespace

QString errorText(std::exception_ptr error, const ErrorWording& wording) {
    if (!error)
        return wording.unexpected;
    try {
        // Rethrowing is how the stored type becomes visible to the handlers; on a null pointer it
        // is undefined, hence the test before it.
        std::rethrow_exception(error);
    } catch (const OfflineError&) {
        return wording.offline;
    } catch (const ApiError& e) {
        return statusText(e, wording);
    } catch (...) {
        return wording.unexpected;
    }
}

QString actionErrorText(std::exception_ptr error, const QString& fallback) {
    // With no status lines and a bare "{message}", a refusal yields the server's message alone,
    // whatever its status; the other two cases yield the fallback.
    const ErrorWording wording{fallback, {}, QStringLiteral("{message}"), fallback};
    const QString text = errorText(error, wording);
    return text.trimmed().isEmpty() ? fallback : text;
}

QString failureMessage(std::exception_ptr error) {
    if (!error)
        return QStringLiteral("error desconocido");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("error desconocido");
    }
}

} // namespace vdr
