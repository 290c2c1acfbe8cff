#include "host/instance_lock.h"
#include "host/main_window.h"

#include <QLabel>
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
}

TEST(InstanceLock, ASecondCopyOnTheSameDataWakesTheFirst) {
    QTemporaryDir dir;
    host::InstanceLock first(dir.path());
    ASSERT_TRUE(first.acquire());
    QSignalSpy woken(&first, &host::InstanceLock::activated);

    host::InstanceLock second(dir.path());
    EXPECT_FALSE(second.acquire());
    EXPECT_TRUE(woken.wait(2000));

    QTemporaryDir other;
    host::InstanceLock elsewhere(other.path()); // other data: runs on its own
    EXPECT_TRUE(elsewhere.acquire());
}
