#pragma once

#include <QTest>

// Several test classes share one program, so that a folder's tests link the
// layers once instead of once per class. Each test file registers how it runs
// under its file name ("tst_batch"); the program's first argument names the one
// to run, and CTest keeps one entry per test file.

using TTestRun = int (*)(int argc, char *argv[]);

// Registers run under the base name of the file at path; returns true so that
// it can initialise a static.
bool RegisterTest(const char *path, TTestRun run);

// Runs the test named by the first argument with the program name and the
// remaining arguments, as if it were a program of its own.
int RunRegisteredTest(int argc, char *argv[]);

// The name the running test was started under: a test that starts its own
// program again passes it first.
const char *RunningTest();

// Registers a test file's own main function, for tests that set up more than
// an application before their class runs.
#define OMBRELLE_TEST_ENTRY(run) [[maybe_unused]] static const bool TestRegistered = RegisterTest(__FILE__, run);

// What QTEST_MAIN does, with the application class named: QApplication for
// window tests, QGuiApplication for painting without widgets,
// QCoreApplication for the rest.
#define OMBRELLE_TEST_MAIN(TestObject, Application) \
    static int RunTest(int argc, char *argv[])      \
    {                                               \
        Application app(argc, argv);                \
        app.setAttribute(Qt::AA_Use96Dpi, true);    \
        TestObject tc;                              \
        QTEST_SET_MAIN_SOURCE_PATH                  \
        return QTest::qExec(&tc, argc, argv);       \
    }                                               \
    OMBRELLE_TEST_ENTRY(RunTest)
