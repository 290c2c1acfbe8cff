// The soak: sales and payments charged through the real outbox and sync engine, held sales
// finished through the checkout, the register closed with its counted cash and opened again, and
// purchases and stock transfers sent as their forms send them, against two erp-sim servers in bad
// weather (down, 5xx, 429, maintenance pages, answers lost after commit, stalled bodies, slow
// answers), the cashier now and then signing in at the other server, and the
// client killed (SIGKILL) mid-pass and started again on the same data. In the end each server's
// own records are compared with what the cashier was told:
//
//   vdr_soak --n 1000 --kills 20 [--seed 7] [--verbose]
//
// prints lost / doubled / misrouted counts and items/s, and exits 1 on any of them.
//
// The same binary is the client run (hidden modes "--child charge" and "--child drain"): the
// coordinator starts it, kills it and starts it again on the same folders.

#include "soak_run.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vandoria-soak"));
    vdr::soak::Options options;
    const QStringList args = QCoreApplication::arguments();
    auto usage = [] {
        std::fprintf(stderr, "usage: vdr_soak [--n ITEMS] [--kills K] [--seed S] [--verbose]\n");
        return 2;
    };
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&]() -> QString {
            return i + 1 < args.size() ? args[++i] : QString();
        };
        bool ok = true;
        if (a == QLatin1String("--n"))
            options.n = value().toInt(&ok);
        else if (a == QLatin1String("--kills"))
            options.kills = value().toInt(&ok);
        else if (a == QLatin1String("--seed"))
            options.seed = value().toULongLong(&ok);
        else if (a == QLatin1String("--verbose"))
            options.verbose = true;
        else if (a == QLatin1String("--child"))
            options.child = value();
        else if (a == QLatin1String("--root"))
            options.root = value();
        else if (a == QLatin1String("--a"))
            options.originA = value();
        else if (a == QLatin1String("--b"))
            options.originB = value();
        else if (a == QLatin1String("--from"))
            options.from = value().toInt(&ok);
        else if (a == QLatin1String("--product"))
            options.product = value().toLongLong(&ok);
        else if (a == QLatin1String("--variation"))
            options.variation = value().toLongLong(&ok);
        else if (a == QLatin1String("--due"))
            for (const QString& id : value().split(QLatin1Char(','), Qt::SkipEmptyParts))
                options.dueSales.push_back(id.toLongLong());
        else if (a == QLatin1String("--held-a") || a == QLatin1String("--held-b"))
            for (const QString& id : value().split(QLatin1Char(','), Qt::SkipEmptyParts))
                (a.endsWith(QLatin1Char('a')) ? options.heldA : options.heldB).push_back(id.toLongLong());
        else if (a == QLatin1String("--supplier"))
            options.supplier = value().toLongLong(&ok);
        else if (a == QLatin1String("--transfer-product"))
            options.transferProduct = value().toLongLong(&ok);
        else if (a == QLatin1String("--transfer-variation"))
            options.transferVariation = value().toLongLong(&ok);
        else if (a == QLatin1String("--drain-ms"))
            options.drainMs = value().toInt(&ok);
        else
            return usage();
        if (!ok || options.n < 1 || options.kills < 0)
            return usage();
    }
    if (!options.child.isEmpty())
        return vdr::soak::runClient(options);
    return vdr::soak::runCoordinator(options);
}
