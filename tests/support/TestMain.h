#pragma once

#include "support/ChildProcess.h"

#include <QtTest>

// Like QTEST_GUILESS_MAIN / QTEST_MAIN, but a test executable started by ChildProcess
// runs the named child body instead of its test functions.
#define TARNWELL_TEST_MAIN_IMPL(AppType, TestObject)                                      \
    int main(int argc, char *argv[])                                                       \
    {                                                                                      \
        if (auto child = Tarnwell::Testing::ChildProcess::runIfChild(argc, argv))          \
            return *child;                                                                 \
        AppType app(argc, argv);                                                           \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                           \
        TestObject tc;                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return QTest::qExec(&tc, argc, argv);                                              \
    }

#define TARNWELL_TEST_MAIN(TestObject) TARNWELL_TEST_MAIN_IMPL(QCoreApplication, TestObject)
#define TARNWELL_GUI_TEST_MAIN(TestObject) TARNWELL_TEST_MAIN_IMPL(QGuiApplication, TestObject)
