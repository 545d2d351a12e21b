#pragma once

#include <QByteArray>
#include <QString>

namespace kovra::test {

// Integration tests need real services. Under scripts/test-services they are always there, and a missing
// one is a failure; run by hand without them, the test is skipped with the reason.
bool servicesRequired();

// Empty when the service is available, else why not.
QString missingDisplay();
QString missingSessionBus();
QString missingAvahi();

}  // namespace kovra::test

#define KOVRA_REQUIRE(why)                                                                      \
    do {                                                                                        \
        const QString kovraWhy = (why);                                                         \
        if (!kovraWhy.isEmpty()) {                                                              \
            if (::kovra::test::servicesRequired())                                              \
                FAIL() << "required service missing: " << kovraWhy.toStdString();               \
            else                                                                                \
                GTEST_SKIP() << kovraWhy.toStdString();                                         \
        }                                                                                       \
    } while (0)
