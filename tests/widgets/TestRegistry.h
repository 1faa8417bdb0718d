// The Qt Test classes of this executable, registered by name so that CTest can run each class
// as its own test.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <string>

using TestFactory = std::function<QObject*()>;

std::map<std::string, TestFactory>& testRegistry();

struct TestRegistration {
    TestRegistration(const char* name, TestFactory factory) {
        testRegistry()[name] = std::move(factory);
    }
};

// name: the class under test, as in the file name tst_<name>.cpp.
#define TESSARON_REGISTER_TEST(name, Class) \
    static const TestRegistration registration##Class(#name, [] { return new Class; })
