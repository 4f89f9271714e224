#pragma once
// The servers test program runs several Qt Test classes; each file registers
// its class here with QM_REGISTER_TEST and main() runs them in turn.

#include <QList>
#include <QObject>
#include <functional>

namespace TestRegistry {

using Factory = std::function<QObject *()>;

inline QList<Factory> &factories()
{
    static QList<Factory> list;
    return list;
}

struct Registration {
    explicit Registration(Factory f) { factories().append(std::move(f)); }
};

} // namespace TestRegistry

#define QM_REGISTER_TEST(Class) \
    static const TestRegistry::Registration registration##Class([] { return new Class; })
