/*
 * Checks a per-type registry for one shared object. An Owner puts its instance where
 * SharedInstance<T>::owned() finds it, and takes it away again when the Owner is destroyed. An
 * owner built from a ready object is found at once. An owner built from a factory calls that
 * factory on the first owned() only, while ownedIfMade() returns null until then. Service counts
 * its constructions through the pointer it is given.
 */
#include "Foundation/System/SharedInstance.h"

#include <QtTest>

#include <memory>

namespace {

struct Service
{
    explicit Service(int *made)
    {
        ++*made;
    }
};

} // namespace

class SharedInstanceTests : public QObject
{
    Q_OBJECT

private slots:
    void anOwnedInstanceIsFoundWhileItsOwnerLives()
    {
        QCOMPARE(SharedInstance<Service>::owned(), nullptr);
        int made = 0;
        {
            SharedInstance<Service>::Owner owner(std::make_unique<Service>(&made));
            QCOMPARE(SharedInstance<Service>::owned(), owner.ifMade());
            QCOMPARE(SharedInstance<Service>::ownedIfMade(), owner.ifMade());
        }
        QCOMPARE(SharedInstance<Service>::owned(), nullptr);
        // A later owner (the next test's shell) is found in turn.
        SharedInstance<Service>::Owner next(std::make_unique<Service>(&made));
        QCOMPARE(SharedInstance<Service>::owned(), next.ifMade());
        QCOMPARE(made, 2);
    }

    void aLazyInstanceIsMadeAtItsFirstUseOnly()
    {
        int made = 0;
        // The lambda captures made by reference, so the count shows whether the factory ran and
        // how often.
        SharedInstance<Service>::Owner owner([&made] { return std::make_unique<Service>(&made); });
        QCOMPARE(SharedInstance<Service>::ownedIfMade(), nullptr);
        QCOMPARE(made, 0);
        Service *first = SharedInstance<Service>::owned();
        QVERIFY(first);
        QCOMPARE(SharedInstance<Service>::owned(), first);
        QCOMPARE(SharedInstance<Service>::ownedIfMade(), first);
        QCOMPARE(made, 1);
    }
};

QTEST_GUILESS_MAIN(SharedInstanceTests)
#include "SharedInstanceTests.moc"
