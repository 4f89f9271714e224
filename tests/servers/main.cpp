/*
 * Runs each registered factory's test object in turn under one QApplication and exits with 1 on
 * any failure.
 */
#include "TestRegistry.h"

#include <QApplication>
#include <QtTest>
#include <memory>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    for (const auto &make : TestRegistry::factories()) {
        std::unique_ptr<QObject> test(make());
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
