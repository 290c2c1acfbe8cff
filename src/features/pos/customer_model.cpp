/*
 * Finds or creates the customer behind the picker dialog, by NIT or by name. A NIT lookup asks the
 * registered contacts first and SAT only when none matches exactly; what SAT finds prefills the
 * form that create later sends. Requests are coroutines that may outlive the model or the text
 * they were started for, so lookups and name searches compare a generation counter after waiting
 * and drop late answers. A pick, whatever led to it, clears the model before picked is emitted,
 * and changed tells the view to read the state again.
 */
#include "features/pos/customer_model.h"

#include "lib/auth.h"
#include "lib/error_text.h"
#include "lib/errors.h"
#include "lib/logger.h"

namespace vdr {

namespace {

const QString kLookupFailed = QStringLiteral("No se pudo consultar el NIT.");
const QString kCreateFailed = QStringLiteral("No se pudo guardar.");

QCoro::Task<std::vector<Contact>> liveByNit(QString nit) {
    co_return co_await contactsByNit(std::move(nit));
}
QCoro::Task<NitResult> liveNitLookup(QString nit) {
    co_return co_await nitLookup(std::move(nit));
}
QCoro::Task<json::value> liveCreateContact(NewContact contact) {
    co_return co_await createContact(std::move(contact));
}
QCoro::Task<std::vector<Contact>> liveSearch(QString term) {
    co_return co_await searchContacts(QStringLiteral("customer"), std::move(term));
}

// "  Ana " gives "Ana"; spaces alone give nullopt, so the field counts as absent rather than
// empty.
std::optional<QString> unlessBlank(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

} // namespace

CustomerServices CustomerServices::live() {
    CustomerServices s;
    s.contactsByNit = liveByNit;
    s.nitLookup = liveNitLookup;
    s.createContact = liveCreateContact;
    s.searchCustomers = liveSearch;
    // A session without FEL settings counts as enabled; only settings that say no switch the SAT
    // lookup off.
    s.satLookupEnabled = [] {
        const std::optional<AuthFel>& fel = useAuth().state().fel;
        return !fel || fel->nitLookupEnabled();
    };
    return s;
}

CustomerPickerModel::CustomerPickerModel(CustomerServices services, QString defaultDialPrefix,
                                         QObject* parent)
    : QObject(parent), dialPrefix(std::move(defaultDialPrefix)), m_services(std::move(services)) {
}

// New text makes earlier results void. A lookup still running returns early once it sees the
// changed generation and never clears m_lookingUp itself, so that happens here. Setting the same
// text again keeps the outcome.
void CustomerPickerModel::setNit(QString text) {
    if (text == m_nit)
        return;
    m_nit = std::move(text);
    ++m_nitGeneration;
    m_outcome.reset();
    m_lookupFailed = false;
    m_lookingUp = false;
    Q_EMIT changed();
}

// Takes both the trimmed text and its key: contacts are asked by key, SAT by the text. An
// exception from either request passes through to lookup.
QCoro::Task<NitOutcome> CustomerPickerModel::findByNit(QString nit, QString key, bool withSat) {
    // The dialog may be gone when the answers come: work on our own copy of the services.
    const CustomerServices services = m_services;
    NitOutcome outcome;
    const std::vector<Contact> found = co_await services.contactsByNit(key);
    // The stored code goes through nitKey as well, so both sides are compared in one form. The
    // first exact match ends the search before SAT is asked.
    for (const Contact& c : found)
        if (const auto code = c.contactId(); code && nitKey(*code) == key) {
            outcome.existing = c;
            co_return outcome;
        }
    // No exact match: the contacts that carry a code are offered as near matches, and those
    // without one are left out.
    for (const Contact& c : found)
        if (const auto code = c.contactId(); code && !code->isEmpty())
            outcome.partials.push_back(c);
    if (!withSat)
        co_return outcome;
    NitResult sat = co_await services.nitLookup(nit);
    // Must be worked out before sat is moved into the outcome on the next line.
    outcome.satExact = sat.found && sat.taxCode && nitKey(*sat.taxCode) == key;
    outcome.sat = std::move(sat);
    co_return outcome;
}

// Runs one NIT search and stores its outcome. Calling it with clearError false leaves an error
// already shown in place while the search runs.
QCoro::Task<> CustomerPickerModel::lookup(bool clearError) {
    QPointer<CustomerPickerModel> self(this);
    if (!canLookup())
        co_return;
    if (clearError)
        m_error.clear();
    const QString nit = m_nit.trimmed();
    const QString key = nitKey(nit);
    // "CF", "C/F": the final consumer, without asking anyone and without creating a customer.
    if (key.isEmpty()) {
        if (m_finalConsumer)
            pick(*m_finalConsumer);
        else
            setError(QStringLiteral("No hay un cliente Consumidor Final para este NIT."));
        co_return;
    }
    // Remembered before the wait; setNit and reset both raise the counter, which marks this search
    // as outdated.
    const quint64 generation = m_nitGeneration;
    m_lookingUp = true;
    Q_EMIT changed();
    std::optional<NitOutcome> outcome;
    try {
        outcome = co_await findByNit(nit, key, m_services.satLookupEnabled());
    } catch (...) {
        // Either request failed (unreachable, refused): the error line below says so.
    }
    // A result for a NIT the field no longer holds would offer the wrong customer: drop it.
    if (!self || m_nitGeneration != generation)
        co_return;
    m_lookingUp = false;
    if (!outcome) {
        m_lookupFailed = true;
        setError(kLookupFailed);
        co_return;
    }
    m_lookupFailed = false;
    // The form is filled before the outcome is moved away, since prefill reads from it.
    if (outcome->sat && outcome->sat->found)
        prefill(*outcome->sat);
    m_outcome = std::move(outcome);
    Q_EMIT changed();
}

// Overwrites whatever the form held. Without a first name the whole tax name goes into firstName;
// middle name "Luis" and last name "Paz" give lastName "Luis Paz". The phone is emptied because
// nothing here supplies one.
void CustomerPickerModel::prefill(const NitResult& sat) {
    firstName = sat.firstName.value_or(sat.taxName.value_or(QString()));
    QStringList rest;
    if (sat.middleName)
        rest << *sat.middleName;
    if (sat.lastName)
        rest << *sat.lastName;
    lastName = rest.join(QLatin1Char(' '));
    phone.clear();
    email = sat.email.value_or(QString());
}

// Three cases: SAT gave nothing, SAT's code equals the typed NIT, or SAT answered with a different
// code, which is then shown so the cashier can compare the two.
CreationHeading CustomerPickerModel::creationHeading() const {
    const NitResult* sat = m_outcome && m_outcome->sat ? &*m_outcome->sat : nullptr;
    if (!sat || !sat->found)
        return {CreationHeading::Tone::Unknown, QStringLiteral("No registrado ni en SAT. Crea el cliente:")};
    const QString name = sat->taxName.value_or(QString());
    if (m_outcome->satExact)
        return {CreationHeading::Tone::Exact, QStringLiteral("Datos del SAT: %1").arg(name)};
    return {CreationHeading::Tone::NotExact,
            QStringLiteral("NIT no exacto. El SAT devolvió %1 (NIT %2). Verifica el número antes de crear.")
                .arg(name, sat->taxCode.value_or(QString()))};
}

// Empty unless the lookup found an exact match; a contact without a code shows the typed NIT's key
// instead.
QString CustomerPickerModel::existingCaption() const {
    if (!m_outcome || !m_outcome->existing)
        return {};
    const std::optional<QString> code = m_outcome->existing->contactId();
    return QStringLiteral("Cliente registrado · ") + (code && !code->isEmpty() ? *code : nitKey(m_nit));
}

QString CustomerPickerModel::noPhoneLabel() const {
    return QStringLiteral("Sin teléfono — generar uno con ") + dialPrefix;
}

// Sends the form as a new customer and picks the contact the server answers with. On failure the
// form keeps its values, so the cashier can correct and retry.
QCoro::Task<> CustomerPickerModel::create() {
    QPointer<CustomerPickerModel> self(this);
    if (!canCreate())
        co_return;
    m_error.clear();
    NewContact contact;
    contact.type = QStringLiteral("customer");
    contact.first_name = firstName.trimmed();
    contact.last_name = unlessBlank(lastName);
    // An empty phone field is treated like the "no phone" choice: both send a generated number
    // with the dial prefix.
    contact.mobile = noPhone || phone.trimmed().isEmpty() ? randomPhone(dialPrefix) : phone.trimmed();
    contact.email = unlessBlank(email);
    // The code is the NIT, so the server's own duplicate check on codes catches a second creation.
    if (const QString key = nitKey(m_nit); !key.isEmpty()) {
        contact.tax_number = key;
        contact.contact_id = key;
    }
    m_creating = true;
    Q_EMIT changed();
    std::optional<json::value> answer;
    QString failure = kCreateFailed;
    try {
        answer = co_await m_services.createContact(std::move(contact));
    } catch (const ApiError&) {
        failure = actionErrorText(std::current_exception(), kCreateFailed);
    } catch (const std::exception& e) {
        // Anything but the server's own refusal shows the fixed text; the detail goes to the log.
        logger().warn(QStringLiteral("pos"),
                      QStringLiteral("No se pudo crear el cliente: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    // Cleared before pick, because reset does not touch this flag.
    m_creating = false;
    if (!answer) {
        setError(failure);
        co_return;
    }
    // Only an object under "data" can be picked; with any other answer the form stays and the view
    // just learns that creating has ended.
    const json::value* data = member(*answer, "data");
    if (data && data->is_object())
        pick(Contact(*data));
    else
        Q_EMIT changed();
}

void CustomerPickerModel::setNameSearch(QString text) {
    if (text == m_nameSearch)
        return;
    m_nameSearch = std::move(text);
    // Raised even when the new text starts no search, so an answer to the earlier text cannot fill
    // the emptied list.
    const quint64 generation = ++m_nameGeneration;
    m_nameResults.clear();
    m_nameAnswered = false;
    if (nameSearchActive())
        runNameSearch(QPointer<CustomerPickerModel>(this), generation, m_nameSearch);
    Q_EMIT changed();
}

// Static with a guarded pointer, so nothing touches the model after the wait until self is
// checked. A failed search still counts as answered, with an empty list.
QCoro::Task<> CustomerPickerModel::runNameSearch(QPointer<CustomerPickerModel> self, quint64 generation,
                                                 QString term) {
    std::vector<Contact> results;
    try {
        results = co_await self->m_services.searchCustomers(term);
    } catch (...) {
        // Unreachable or refused: the list reads "Sin coincidencias.", and the cashier can still
        // sell to the customer already chosen.
    }
    if (!self || self->m_nameGeneration != generation)
        co_return;
    self->m_nameResults = std::move(results);
    self->m_nameAnswered = true;
    Q_EMIT self->changed();
}

void CustomerPickerModel::pick(const Contact& contact) {
    const Contact chosen = contact; // the dialog's own copies go in the reset
    // Listeners of picked therefore find the model already empty and ready for the next customer.
    reset();
    Q_EMIT picked(chosen);
}

// Both counters go up so that searches still running cannot write into the cleared model. The
// final consumer and the dial prefix stay, as they do not belong to one search.
void CustomerPickerModel::reset() {
    m_nit.clear();
    ++m_nitGeneration;
    ++m_nameGeneration;
    m_outcome.reset();
    m_lookingUp = false;
    m_lookupFailed = false;
    firstName.clear();
    lastName.clear();
    phone.clear();
    email.clear();
    noPhone = false;
    m_error.clear();
    m_nameSearch.clear();
    m_nameResults.clear();
    m_nameAnswered = false;
    Q_EMIT changed();
}

void CustomerPickerModel::setError(QString text) {
    m_error = std::move(text);
    Q_EMIT changed();
}

} // namespace vdr
