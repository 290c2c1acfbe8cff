/*
 * Exercises the customer picker of the point-of-sale dialog against an in-memory server. `Desk`
 * provides the callbacks the model is built with, answers them from plain fields and logs what was
 * asked, so a test sets those fields, drives the model and then checks both the model's state and
 * the logs. Lookups and creations are awaited to their end, while the name search hands back no
 * task and has to be polled for. Contacts the model settles on arrive through its `picked` signal
 * and are collected in the fixture.
 */
#include "features/pos/customer_model.h"
#include "lib/errors.h"
#include "support/await_task.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <gtest/gtest.h>

using namespace vdr;
using namespace vdr::test;

namespace {

Contact contactRow(qint64 id, const char* name, const char* code = nullptr) {
    json::object o{{"id", id}, {"name", name}};
    // Without a code the key is left out altogether, which gives a contact that the search by code
    // skips.
    if (code)
        o["contact_id"] = code;
    return Contact(std::move(o));
}

// The server behind the dialog: contacts by code, the taxpayer register, creation and search.
struct Desk {
    std::vector<Contact> contacts;
    NitResult sat;
    bool satEnabled = true;
    // One switch for the search by code, the creation and the search by name; the taxpayer
    // register ignores it and still answers.
    bool fails = false;
    int delayMs = 0;
    std::vector<QString> byNitAsked, satAsked, searched;
    std::vector<NewContact> created;
    json::value createAnswer = json::object{{"data", json::object{{"id", 99}, {"name", "Nuevo"}}}};

    // The lambdas keep a pointer to this desk and read its fields when called, so a test can
    // change the answers after the model is built. The desk must stay at its address for as long
    // as the model may call.
    CustomerServices services() {
        CustomerServices s;
        s.contactsByNit = [this](QString nit) {
            return byNit(nit);
        };
        s.nitLookup = [this](QString nit) {
            return lookup(nit);
        };
        s.createContact = [this](NewContact c) {
            return create(std::move(c));
        };
        s.searchCustomers = [this](QString term) {
            return search(term);
        };
        s.satLookupEnabled = [this] {
            return satEnabled;
        };
        return s;
    }
    // Matches by substring, as a broad server search would: "1234567" returns both "CF-1234567"
    // and "12345678". Choosing the exact customer among them is left to the model.
    QCoro::Task<std::vector<Contact>> byNit(QString nit) {
        byNitAsked.push_back(nit);
        // The request is logged before the wait and `fails` is read after it, so a test can act
        // while the answer is still on its way.
        if (delayMs)
            co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (fails)
            throw OfflineError();
        std::vector<Contact> out;
        for (const Contact& c : contacts)
            if (c.contactId() && c.contactId()->contains(nit))
                out.push_back(c);
        co_return out;
    }
    QCoro::Task<NitResult> lookup(QString nit) {
        satAsked.push_back(nit);
        NitResult answer = sat; // QCoro moves what co_return names: hand over a copy
        co_return answer;
    }
    QCoro::Task<json::value> create(NewContact c) {
        created.push_back(c);
        if (fails)
            throw ApiError(422, "El código ya existe");
        // Copied for the same reason as in `lookup`: moving the member out would leave nothing for
        // a second creation.
        json::value answer = createAnswer;
        co_return answer;
    }
    QCoro::Task<std::vector<Contact>> search(QString term) {
        searched.push_back(term);
        if (fails)
            throw OfflineError();
        std::vector<Contact> found = contacts;
        co_return found;
    }
};

class CustomerModelTest : public ::testing::Test {
protected:
    // Must stay above `model`: members are built in this order and destroyed in reverse, so the
    // desk exists when `services()` is called and outlives the model that points to it.
    Desk desk;
    CustomerPickerModel model{desk.services(), QStringLiteral("+502")};
    std::vector<Contact> picks;
    void SetUp() override {
        QObject::connect(&model, &CustomerPickerModel::picked,
                         [this](const Contact& c) { picks.push_back(c); });
    }
    // The NIT goes in first because the model's lookup takes no argument and works on the field.
    // Returns once the whole lookup has finished.
    void lookup(const char* nit) {
        model.setNit(QString::fromUtf8(nit));
        awaitTask(model.lookup());
    }
};

} // namespace

TEST(Nit, DigitsAndAFinalCheckK) {
    // A K counts only as the last character after digits, in either case: "1234567k " becomes
    // "1234567K", but the leading K of "K1234567" is dropped. Text without a digit gives an empty
    // key, even a lone "K".
    const std::pair<const char*, const char*> cases[] = {
        {"1234567-K", "1234567K"},
        {"1234567-k", "1234567K"},
        {"1234567k ", "1234567K"},
        {"123456-7", "1234567"},
        {"CF-1234567", "1234567"},
        {"K1234567", "1234567"},
        {"12 345 678", "12345678"},
        {"CF", ""},
        {"C/F", ""},
        {"K", ""},
    };
    for (const auto& [typed, key] : cases)
        EXPECT_EQ(nitKey(QString::fromUtf8(typed)), QString::fromUtf8(key)) << typed;
    // The two taxpayers that reduced to the same digits no longer pick each other.
    const std::vector<Contact> both{contactRow(1, "Con K", "1234567K"), contactRow(2, "Sin K", "1234567")};
    // The keys must be equal, not merely contained: "1234567" is also part of "1234567K", which
    // comes first in the list, yet row 2 is the match.
    EXPECT_EQ(matchContactByNit(both, nitKey(QStringLiteral("123456-7")))->id(), 2);
    EXPECT_EQ(matchContactByNit(both, nitKey(QStringLiteral("1234567-K")))->id(), 1);
}

TEST_F(CustomerModelTest, LookupOutcomes) {
    desk.contacts = {contactRow(1, "Tienda CF", "CF-1234567"), contactRow(2, "Otro", "12345678"),
                     contactRow(3, "Sin código")};
    // The desk returns rows 1 and 2, as both codes contain these digits. Only "CF-1234567" reduces
    // to exactly this key, so it becomes the existing customer and the register is not asked.
    lookup("1234567");
    ASSERT_TRUE(model.outcome());
    EXPECT_EQ(model.outcome()->existing->id(), 1); // the code's digits equal the NIT
    EXPECT_EQ(model.existingCaption(), QStringLiteral("Cliente registrado · CF-1234567"));
    EXPECT_FALSE(model.showsCreation());
    EXPECT_TRUE(desk.satAsked.empty());

    // Nobody with the code: the taxpayer register is asked with the NIT as typed.
    desk.sat = NitResult{true,
                         QStringLiteral("PÉREZ, ANA"),
                         QStringLiteral("Ana"),
                         QStringLiteral("María"),
                         QStringLiteral("Pérez"),
                         {},
                         QStringLiteral("ana@example.test"),
                         {},
                         QStringLiteral("1234567-K")};
    // No stored code contains "1234567K", so the search comes back empty and the register is next.
    // Its answer counts as exact because "1234567-K" and the typed "1234567-k" share one key.
    lookup("1234567-k");
    EXPECT_EQ(desk.byNitAsked.back(), QStringLiteral("1234567K"));
    EXPECT_EQ(desk.satAsked.back(), QStringLiteral("1234567-k"));
    EXPECT_FALSE(model.outcome()->existing);
    EXPECT_TRUE(model.showsCreation());
    EXPECT_TRUE(model.outcome()->satExact);
    EXPECT_EQ(model.creationHeading().text, QStringLiteral("Datos del SAT: PÉREZ, ANA"));
    EXPECT_EQ(model.firstName, QStringLiteral("Ana"));
    // Two of the register's name parts, María and Pérez, are joined for the last name, while Ana
    // alone fills the first name.
    EXPECT_EQ(model.lastName, QStringLiteral("María Pérez"));
    EXPECT_EQ(model.email, QStringLiteral("ana@example.test"));

    // From here the register answers with another taxpayer's number whatever it is asked. With the
    // contacts cleared, 7654321 reaches it, and 12345678 differs from that key, hence the warning
    // tone.
    desk.sat.taxCode = QStringLiteral("12345678");
    lookup("1234567");
    desk.contacts.clear();
    lookup("7654321");
    EXPECT_EQ(model.creationHeading().tone, CreationHeading::Tone::NotExact);
    EXPECT_EQ(
        model.creationHeading().text,
        QStringLiteral(
            "NIT no exacto. El SAT devolvió PÉREZ, ANA (NIT 12345678). Verifica el número antes de crear."));

    desk.satEnabled = false;
    // Earlier lookups already filled the log, so the check is that it does not grow. `desk.sat`
    // still holds an answer, but with the register switched off it must not show up in the
    // heading.
    const size_t asked = desk.satAsked.size();
    lookup("5555555");
    EXPECT_EQ(desk.satAsked.size(), asked);
    EXPECT_EQ(model.creationHeading().text, QStringLiteral("No registrado ni en SAT. Crea el cliente:"));
}

TEST_F(CustomerModelTest, ANitWithoutDigitsIsTheFinalConsumerWithoutALookup) {
    model.setFinalConsumer(contactRow(7, "Consumidor Final", "CF"));
    // Both texts have an empty key, so the contact handed in above is picked directly and the
    // desk's logs stay empty.
    for (const char* nit : {"CF", "C/F"}) {
        lookup(nit);
        ASSERT_FALSE(picks.empty()) << nit;
        EXPECT_EQ(picks.back().id(), 7);
    }
    EXPECT_TRUE(desk.byNitAsked.empty());
    EXPECT_TRUE(desk.satAsked.empty());
    EXPECT_TRUE(desk.created.empty());
}

TEST_F(CustomerModelTest, AnAnswerForANitTheFieldNoLongerHoldsIsDropped) {
    desk.contacts = {contactRow(1, "Uno", "1234567")};
    desk.delayMs = 30;
    model.setNit(QStringLiteral("1234567"));
    // The task starts at once and is suspended in the desk's 30 ms wait, which leaves time to
    // change the field before the answer arrives.
    auto running = model.lookup();
    EXPECT_TRUE(model.lookingUp());
    model.setNit(QStringLiteral("12345678")); // one more digit typed
    awaitTask(std::move(running));
    EXPECT_FALSE(model.outcome());
    EXPECT_FALSE(model.lookingUp());
    EXPECT_TRUE(model.error().isEmpty());

    // A failed lookup keeps the earlier result of the same NIT and hides the creation section.
    desk.delayMs = 0;
    // This code contains 12345678 without being equal to it, so it is kept as a partial match and
    // creating a customer is still offered.
    desk.contacts = {contactRow(2, "Parcial", "123456789")};
    lookup("12345678");
    EXPECT_TRUE(model.showsCreation());
    desk.fails = true;
    awaitTask(model.lookup());
    EXPECT_EQ(model.error(), QStringLiteral("No se pudo consultar el NIT."));
    EXPECT_EQ(model.outcome()->partials.size(), 1u);
    EXPECT_FALSE(model.showsCreation());
}

TEST_F(CustomerModelTest, CreationSendsTheNitAsTheCodeAndPicksTheNewCustomer) {
    desk.satEnabled = false;
    lookup("1234567-K");
    // Names and email are trimmed before sending, and a last name of blanks alone goes out as no
    // value, not as an empty string.
    model.firstName = QStringLiteral("  Ana ");
    model.lastName = QStringLiteral("   ");
    model.email = QStringLiteral(" ana@x.test ");
    model.noPhone = true;
    EXPECT_EQ(model.noPhoneLabel(), QStringLiteral("Sin teléfono — generar uno con +502"));
    awaitTask(model.create());
    ASSERT_EQ(desk.created.size(), 1u);
    const NewContact& sent = desk.created[0];
    EXPECT_EQ(sent.type, QStringLiteral("customer"));
    EXPECT_EQ(sent.first_name, QStringLiteral("Ana"));
    EXPECT_FALSE(sent.last_name);
    EXPECT_EQ(sent.email, QStringLiteral("ana@x.test"));
    // Both fields carry the key, without the hyphen that was typed.
    EXPECT_EQ(sent.contact_id, QStringLiteral("1234567K"));
    EXPECT_EQ(sent.tax_number, QStringLiteral("1234567K"));
    // With `noPhone` set, the number is generated: the four characters of "+502" plus eight more
    // make twelve.
    EXPECT_TRUE(sent.mobile.startsWith(QStringLiteral("+502")));
    EXPECT_EQ(sent.mobile.size(), 12);
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].id(), 99);
    EXPECT_TRUE(model.nit().isEmpty()); // the dialog starts over
    EXPECT_EQ(model.dialPrefix, QStringLiteral("+502"));

    // A typed phone goes as typed; a refusal shows the server's message and keeps the form.
    lookup("5555555");
    model.firstName = QStringLiteral("Luis");
    model.phone = QStringLiteral(" 5555-1234 ");
    // Set only after the lookup, since the same switch would make the search by code throw too.
    desk.fails = true;
    awaitTask(model.create());
    EXPECT_EQ(desk.created.back().mobile, QStringLiteral("5555-1234"));
    EXPECT_FALSE(desk.created.back().contact_id.value_or(QString()).isEmpty());
    EXPECT_EQ(model.error(), QStringLiteral("El código ya existe"));
    EXPECT_EQ(model.firstName, QStringLiteral("Luis"));
    EXPECT_EQ(picks.size(), 1u);
}

TEST_F(CustomerModelTest, NameSearchFromTwoCharactersAndNoMatchesOnFailure) {
    desk.contacts = {contactRow(1, "Ana")};
    model.setNameSearch(QStringLiteral("A"));
    EXPECT_FALSE(model.nameSearchActive());
    EXPECT_TRUE(desk.searched.empty());
    model.setNameSearch(QStringLiteral("An"));
    // The search runs on its own after the text changes, so the event loop is spun until the
    // result is there, for at most two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.nameResults().size() == 1u; }, 2000));
    EXPECT_FALSE(model.nameSearchEmpty());
    desk.fails = true;
    model.setNameSearch(QStringLiteral("Ana"));
    // A failed search ends in the same state as one that found nobody, and the earlier match for
    // "An" is gone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.nameSearchEmpty(); }, 2000));
    model.close();
    EXPECT_TRUE(model.nameSearch().isEmpty());
}
