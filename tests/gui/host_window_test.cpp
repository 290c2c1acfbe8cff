#include "host/instance_lock.h"
#include "host/window/main_window.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

TEST(MainWindow, OpensAt1280By832AndCannotShrinkBelow1040By680) {
    host::MainWindow window;
    window.setContent(new QLabel(QStringLiteral("contenido")));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Vandoria"));
    EXPECT_EQ(window.size(), QSize(1280, 832));
    window.resize(800, 500);
    EXPECT_EQ(window.size(), QSize(1040, 680));
    window.resize(1600, 1000);
    EXPECT_EQ(window.size(), QSize(1600, 1000)); // no maximum
    // Automation and screen readers look for the application's window.
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&window);
    ASSERT_TRUE(a11y);
    EXPECT_EQ(a11y->role(), QAccessible::Window);
    EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("Vandoria"));
}

TEST(InstanceLock, ASecondCopyOnTheSameDataWakesTheFirst) {
    QTemporaryDir dir;
    host::InstanceLock first(dir.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy woken(&first, &host::InstanceLock::activated);

    host::InstanceLock second(dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(woken.wait(2000));
    EXPECT_TRUE(second.failureMessage().isEmpty()); // handed over: nothing to tell

    QTemporaryDir other;
    host::InstanceLock elsewhere(other.path()); // other data: runs on its own
    EXPECT_TRUE(elsewhere.acquire());
}

TEST(InstanceLock, SaysWhyWhenItCannotRunAtAll) {
    QTemporaryDir dir;
    // A data folder that cannot exist (its parent is a file): no lock, and no copy to wake.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    host::InstanceLock broken(dir.filePath("file/data"));
    EXPECT_FALSE(broken.acquire());
    EXPECT_TRUE(
        broken.failureMessage().startsWith(QStringLiteral("Vandoria no puede usar su carpeta de datos")))
        << broken.failureMessage().toStdString();

    // The lock held but nobody listening (the first copy is still starting): a clear message too.
    QTemporaryDir starting;
    QLockFile held(QDir(starting.path()).filePath("vandoria.lock"));
    ASSERT_TRUE(held.tryLock(0));
    host::InstanceLock late(starting.path());
    EXPECT_FALSE(late.acquire());
    EXPECT_TRUE(late.failureMessage().startsWith(QStringLiteral("Vandoria ya está abierto")))
        << late.failureMessage().toStdString();
}
