/*
 * Uses Qt Widgets, Network, Concurrent, Test, QCoro and QtKeychain just enough to need each at
 * link time. The event loop is never entered and the keychain job is never started, so the exit
 * code depends only on the concurrent sum.
 */
#include <QApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest/QSignalSpy>
#include <qcorocore.h>
#include <qcoronetwork.h>
#include <qt6keychain/keychain.h>

static QCoro::Task<int> probe(QNetworkAccessManager& nam) {
    QNetworkReply* reply = co_await nam.get(QNetworkRequest(QUrl(QStringLiteral("https://localhost/"))));
    reply->deleteLater();
    co_return reply->error();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel label(QSslSocket::activeBackend());
    QNetworkAccessManager nam;
    auto job = new QKeychain::ReadPasswordJob(QStringLiteral("org.vandoria.desktop"));
    QSignalSpy spy(job, &QKeychain::Job::finished);
    auto sum = QtConcurrent::run([] { return 2 + 2; });
    auto task = probe(nam);
    label.show();
    // result() blocks until the worker thread has finished, so it needs no event loop.
    return sum.result() == 4 ? 0 : 1;
}
