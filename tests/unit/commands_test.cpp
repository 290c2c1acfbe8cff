/*
 * Invokes host commands by name with a recording printer in place of a real one, then checks the
 * JSON answers, the exact bytes handed to the printer and the texts of rejections. Each test makes
 * its own Fixture, so its list of jobs starts empty.
 */
#include "host/commands.h"
#include "support/await_task.h"
#include "support/recording_printer.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace json = boost::json;

namespace {

struct Fixture {
    // Has to stay above commands, which is initialised from it. The shared pointer lets a test
    // inspect the printer that the commands use.
    std::shared_ptr<vdr::test::RecordingPrinter> printer = std::make_shared<vdr::test::RecordingPrinter>();
    host::Commands commands{printer};

    json::value call(std::string_view name, json::object args = {}) {
        return vdr::test::awaitTask(commands.invoke(name, args));
    }
    std::string rejection(std::string_view name, json::object args = {}) {
        try {
            call(name, std::move(args));
        } catch (const host::CommandError& e) {
            return e.what();
        }
        // Empty means the command was accepted, so a search for an expected text in it fails the
        // test.
        return {};
    }
};

} // namespace

TEST(Commands, AnswerTheFixedOnesAtOnce) {
    Fixture f;
    EXPECT_EQ(f.call("printer_available"), json::value(true));
    EXPECT_EQ(f.call("biometric_available"), json::value(false));
    EXPECT_EQ(f.call("biometric_authenticate", {{"reason", "Desbloquea Vandoria"}}), json::value(false));
    // The missing argument is refused even though the answer would have been false anyway.
    EXPECT_NE(f.rejection("biometric_authenticate").find("`reason`"), std::string::npos);
    EXPECT_NE(f.rejection("open_shell").find("not found"), std::string::npos);
}

TEST(Commands, PrintTextFramesTheTextForTheNamedOrDefaultPrinter) {
    Fixture f;
    EXPECT_TRUE(f.call("print_text", {{"content", "ABCD"}}).is_null());
    // A null printer counts as none given, and empty content is still printed.
    f.call("print_text", {{"content", ""}, {"printer", nullptr}});
    f.call("print_text", {{"content", "ñ"}, {"printer", "Caja 1"}});
    const auto jobs = f.printer->jobs();
    ASSERT_EQ(jobs.size(), 3u);
    // The length 13 is 2 + 4 + 4 + 3 bytes and must be given, because the data ends in a zero byte
    // at which a plain C string would stop. The literal is split after \x40 since the A, B, C and
    // D would otherwise be read as more hex digits.
    EXPECT_EQ(jobs[0].data, QByteArray("\x1B\x40"
                                       "ABCD"
                                       "\n\n\n\n"
                                       "\x1D\x56\x00",
                                       13));
    // The same frame without text: 2 + 0 + 4 + 3.
    EXPECT_EQ(jobs[1].data.size(), 9);
    EXPECT_TRUE(jobs[0].printer.isEmpty());
    EXPECT_TRUE(jobs[1].printer.isEmpty());
    EXPECT_EQ(jobs[2].printer, QStringLiteral("Caja 1"));
    // Skips the two leading bytes; ñ is sent as its two UTF-8 bytes.
    EXPECT_EQ(jobs[2].data.mid(2, 2), QByteArray("\xC3\xB1"));
}

TEST(Commands, BadArgumentsPrintNothingAndNameTheArgument) {
    Fixture f;
    const struct {
        json::object args;
        const char* argument;
    } cases[] = {
        {{}, "`content`"},
        {{{"content", 5}}, "`content`"},
        {{{"content", nullptr}}, "`content`"},
        {{{"content", "x"}, {"printer", 3}}, "`printer`"},
    };
    for (const auto& c : cases) {
        const std::string message = f.rejection("print_text", c.args);
        EXPECT_NE(message.find(c.argument), std::string::npos) << message;
        EXPECT_NE(message.find("`print_text`"), std::string::npos) << message;
    }
    EXPECT_TRUE(f.printer->jobs().empty());
}

TEST(Commands, PrinterFailuresAndListingFailures) {
    Fixture f;
    f.printer->failWith(QStringLiteral("La impresora rechazo el trabajo (RAW)."));
    EXPECT_EQ(f.rejection("print_text", {{"content", "x"}}), "La impresora rechazo el trabajo (RAW).");
    // A blank reason would leave the user with an empty message, so a fixed text takes its place.
    f.printer->failWith(QStringLiteral("  "));
    EXPECT_EQ(f.rejection("print_text", {{"content", "x"}}),
              "La impresora rechazó el trabajo (¿está encendida y en línea?).");
    // An exception from the printer also becomes a rejection, with its text after a fixed prefix.
    f.printer->throwWith("cola dañada");
    EXPECT_EQ(f.rejection("print_text", {{"content", "x"}}), "no se pudo ejecutar la impresión: cola dañada");
    f.printer->setPrinters(QStringList{"A", "B"});
    EXPECT_EQ(f.call("list_printers"), json::value(json::array{"A", "B"}));
    f.printer->setPrinters(std::nullopt);
    // A listing that fails answers with an empty list, not a rejection.
    EXPECT_EQ(f.call("list_printers"), json::value(json::array{}));
}
