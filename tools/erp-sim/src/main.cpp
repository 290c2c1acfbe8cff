// erp-sim: a development ERP server speaking the Vandoria wire contract, with a seeded demo
// business and fault injection for tests. See tools/erp-sim/README.md.
#include "app.h"
#include "store.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace fs = std::filesystem;

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: erp-sim --port PORT [--host 127.0.0.1] [--data DIR] [--seed N] [--catalog N]\n"
                 "               [--tls-cert FILE --tls-key FILE] [--exit-with-parent] [--verbose]\n"
                 "  --port 0 picks a free port; the first line printed is\n"
                 "  \"erp-sim listening on http://HOST:PORT\".\n"
                 "  Without --data the database lives in a temporary folder removed at exit.\n"
                 "  --catalog N: the central branch (location 1) sells N products (default 1200,\n"
                 "  more than one 1000-product page); e.g. 10000 for the benchmarks.\n");
}

} // namespace

int main(int argc, char** argv) {
    sim::Options options;
    bool havePort = false, exitWithParent = false;
    int catalog = 0; // products of the central branch; 0 keeps the demo's 1200
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moving i on makes the loop skip the argument just used: with "--port 0", i stands on
        // "--port", this returns "0" and the loop goes on behind it. An option that comes last
        // without its value ends the program with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        // std::stoi and std::stoull throw when the text has no number or the number is out of
        // range. Both cases end in the handler below as a usage error.
        try {
            if (a == "--port") {
                options.port = std::stoi(value());
                havePort = true;
            } else if (a == "--host")
                options.host = value();
            else if (a == "--data")
                options.dataDir = value();
            else if (a == "--seed")
                options.seed = std::stoull(value());
            else if (a == "--catalog")
                catalog = std::stoi(value());
            else if (a == "--tls-cert")
                options.certFile = value();
            else if (a == "--tls-key")
                options.keyFile = value();
            else if (a == "--exit-with-parent")
                exitWithParent = true;
            else if (a == "--verbose")
                options.verbose = true;
            else if (a == "--help" || a == "-h") {
                usage();
                return 0;
            } else {
                usage();
                return 2;
            }
        } catch (const std::exception&) {
            usage();
            return 2;
        }
    }
    // Port 0 is valid but has to be given, hence the separate flag. The two empty() results differ
    // exactly when only one of the TLS files was named.
    if (!havePort || options.port < 0 || options.port > 65535 ||
        options.certFile.empty() != options.keyFile.empty()) {
        usage();
        return 2;
    }

    // Answers of a megabyte or more are built per request; keeping freed memory in the process
    // instead of returning it to the system at once avoids page faults on every catalog read.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_ARENA_MAX, 2); // requests run one at a time on the database; shared arenas stay warm

#ifdef __linux__
    // Read before prctl, because the death signal covers only a parent that dies after that call.
    // If the parent went in between, getppid() has changed by the second look and the program
    // leaves at once.
    const pid_t parent = getppid();
    if (exitWithParent) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
#endif

    // Signals are taken by one thread so the server stops cleanly and the temporary folder goes.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Has to come before any thread starts, since threads inherit the mask. With a signal left
    // unblocked, its default action would end the process and skip the clean-up at the end of
    // main. A blocked signal stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection the client has closed then fails with an error instead of killing
    // the server.
    std::signal(SIGPIPE, SIG_IGN);

    bool temporary = false;
    if (options.dataDir.empty()) {
        std::string pattern = (fs::temp_directory_path() / "erp-sim-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs a writable buffer.
        if (!mkdtemp(pattern.data())) {
            std::perror("erp-sim: mkdtemp");
            return 1;
        }
        options.dataDir = pattern;
        temporary = true;
    }

    int status = 0;
    try {
        std::error_code ec;
        std::string exe = fs::read_symlink("/proc/self/exe", ec).string();
        if (ec)
            exe = argv[0];
        // Declared before app and so destroyed after it; both are gone when the try block ends,
        // before the temporary folder is removed.
        sim::Store store(options.dataDir, options.seed, exe, catalog);
        sim::App app(options, store);
        // With --port 0 the port really in use is known only from this result, so the printed line
        // uses it and not options.port.
        const int port = app.bind();
        if (port <= 0) {
            std::fprintf(stderr, "erp-sim: cannot listen on %s:%d%s\n", options.host.c_str(), options.port,
                         app.tls() ? " (check the certificate and key)" : "");
            status = 1;
        } else {
            std::string host = options.host == "0.0.0.0" ? "127.0.0.1" : options.host;
            if (host.find(':') != std::string::npos)
                host = "[" + host + "]";
            std::printf("erp-sim listening on %s://%s:%d\n", app.tls() ? "https" : "http", host.c_str(),
                        port);
            std::printf("erp-sim: tenant %s, seed %llu, data %s%s\n", app.tenant().c_str(),
                        (unsigned long long)options.seed, options.dataDir.c_str(),
                        temporary ? " (temporary)" : "");
            // Output to a pipe is buffered in blocks, and serve() comes next, so a test waiting
            // for the port would not see the line without this flush.
            std::fflush(stdout);
            // sigwait hands the signal to an ordinary thread, so stop() is not bound by the limits
            // of a signal handler. The thread is detached because a join would hang if serve()
            // ended without any signal.
            std::thread waiter([&app, signals] {
                int sig = 0;
                sigwait(&signals, &sig);
                app.stop();
            });
            waiter.detach();
            app.serve();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "erp-sim: %s\n", e.what());
        status = 1;
    }
    // Only a folder created above is removed, not one named with --data. The error_code overload
    // keeps a failed removal from throwing or changing the exit status.
    if (temporary) {
        std::error_code ec;
        fs::remove_all(options.dataDir, ec);
    }
    return status;
}
