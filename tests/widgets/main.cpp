// Runs one registered Qt Test class (named by the first argument) or all of them, on one
// QApplication. Further arguments go to QTest (e.g. a test function name).
#include <QApplication>
#include <QTest>
#include <cstdio>
#include <memory>

#include "TestRegistry.h"

std::map<std::string, TestFactory>& testRegistry() {
    static std::map<std::string, TestFactory> registry;
    return registry;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    std::string only;
    if (args.size() > 1 && !args[1].startsWith(QLatin1Char('-'))) {
        only = args[1].toStdString();
        args.removeAt(1);
        if (testRegistry().find(only) == testRegistry().end()) {
            std::fprintf(stderr, "no test class %s\n", only.c_str());
            return 2;
        }
    }
    int failures = 0;
    for (const auto& [name, factory] : testRegistry()) {
        if (!only.empty() && name != only) continue;
        std::unique_ptr<QObject> test(factory());
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}
