#pragma once

// The find-or-create customer dialog's decisions, apart from its widgets: the NIT lookup and its
// outcomes, the prefilled creation form, quick creation and the name search.

#include "lib/erp/contacts.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

namespace vdr {

struct CustomerServices {
    std::function<QCoro::Task<std::vector<Contact>>(QString nit)> contactsByNit;
    std::function<QCoro::Task<NitResult>(QString nit)> nitLookup;
    std::function<QCoro::Task<json::value>(NewContact)> createContact;
    std::function<QCoro::Task<std::vector<Contact>>(QString term)> searchCustomers;
    // The taxpayer lookup is available (true while the e-invoicing settings are unknown).
    std::function<bool()> satLookupEnabled;

    static CustomerServices live();
};

// What a NIT lookup found.
struct NitOutcome {
    std::optional<Contact> existing; // the customer whose code is this NIT
    std::vector<Contact> partials;   // other customers with a code (empty when existing is set)
    std::optional<NitResult> sat;    // none when the taxpayer lookup was not made
    bool satExact = false;           // the taxpayer found carries exactly this NIT
};

// The creation section's heading and its colour.
struct CreationHeading {
    enum class Tone { Exact, NotExact, Unknown };
    Tone tone = Tone::Unknown;
    QString text;
};

class CustomerPickerModel : public QObject {
    Q_OBJECT
public:
    explicit CustomerPickerModel(CustomerServices services, QString defaultDialPrefix,
                                 QObject* parent = nullptr);

    // The ticket's default final consumer, which a NIT without digits ("CF", "C/F") selects.
    void setFinalConsumer(std::optional<Contact> contact) { m_finalConsumer = std::move(contact); }

    // --- NIT ---------------------------------------------------------------------------------
    const QString& nit() const { return m_nit; }
    // Every change discards the last result; a lookup still running for the old text is dropped.
    void setNit(QString text);
    bool canLookup() const { return !m_nit.trimmed().isEmpty() && !m_lookingUp; }
    bool lookingUp() const { return m_lookingUp; }
    // "Buscar" (clears the error line first) and Enter in the field (does not).
    QCoro::Task<> lookup(bool clearError = true);
    const std::optional<NitOutcome>& outcome() const { return m_outcome; }
    // The creation section shows after a lookup without an existing customer, unless a later
    // lookup is running or failed.
    bool showsCreation() const {
        return m_outcome && !m_outcome->existing && !m_lookupFailed && !m_lookingUp;
    }
    CreationHeading creationHeading() const;
    // "Cliente registrado · {code}".
    QString existingCaption() const;

    // --- creation form -----------------------------------------------------------------------
    QString firstName, lastName, phone, email;
    QString dialPrefix;
    bool noPhone = false;
    bool canCreate() const { return !firstName.trimmed().isEmpty() && !m_creating; }
    bool creating() const { return m_creating; }
    // "Crear y usar" (clears the error line first).
    QCoro::Task<> create();
    QString noPhoneLabel() const; // "Sin teléfono — generar uno con {prefix}"

    // --- name search -------------------------------------------------------------------------
    void setNameSearch(QString text);
    const QString& nameSearch() const { return m_nameSearch; }
    bool nameSearchActive() const { return m_nameSearch.trimmed().size() >= 2; }
    const std::vector<Contact>& nameResults() const { return m_nameResults; }
    // "Sin coincidencias." shows once a search answered with nothing (or failed).
    bool nameSearchEmpty() const { return m_nameAnswered && m_nameResults.empty(); }

    const QString& error() const { return m_error; }

    // Hands the contact over and resets the dialog (the dial prefix stays).
    void pick(const Contact& contact);
    // Closing without a pick resets the same way.
    void close() { reset(); }

Q_SIGNALS:
    void changed();
    void picked(const vdr::Contact& contact);

private:
    static QCoro::Task<> runNameSearch(QPointer<CustomerPickerModel> self, quint64 generation, QString term);
    QCoro::Task<NitOutcome> findByNit(QString nit, QString key, bool withSat);
    void prefill(const NitResult& sat);
    void reset();
    void setError(QString text);

    CustomerServices m_services;
    std::optional<Contact> m_finalConsumer;
    QString m_nit;
    quint64 m_nitGeneration = 0;
    std::optional<NitOutcome> m_outcome;
    bool m_lookingUp = false;
    bool m_lookupFailed = false;
    bool m_creating = false;
    QString m_error;
    QString m_nameSearch;
    quint64 m_nameGeneration = 0;
    std::vector<Contact> m_nameResults;
    bool m_nameAnswered = false;
};

} // namespace vdr
