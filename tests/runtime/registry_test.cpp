// The registry's index by kind must list exactly the live objects of a kind through every add,
// removal and re-use of an address, and a freed object must leave every listener list it was
// on, and take its own listeners' links with it.
#include "host_kit/registry.h"
#include "tests/runtime/fixture.h"

#include <algorithm>
#include <vector>

namespace {

using host_kit::object_kind;

std::vector<void*> sorted(std::vector<void*> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class Registry : public runtime_test {};

TEST_F(Registry, ObjectsOfAKindAreTheLiveOnesOfThatKindOnly) {
    int a = 0, b = 0, c = 0;
    std::lock_guard lock(host_kit::registry_mutex());
    const size_t clocks_before = host_kit::count_of_kind_locked(object_kind::clock);
    const std::vector<void*> queues_before = host_kit::objects_of_kind_locked(object_kind::queue);
    host_kit::add_entry_locked(&a, object_kind::clock);
    host_kit::add_entry_locked(&b, object_kind::clock);
    host_kit::add_entry_locked(&c, object_kind::queue);
    auto clocks = host_kit::objects_of_kind_locked(object_kind::clock);
    EXPECT_EQ(std::count(clocks.begin(), clocks.end(), &a), 1);
    EXPECT_EQ(std::count(clocks.begin(), clocks.end(), &b), 1);
    EXPECT_EQ(std::count(clocks.begin(), clocks.end(), &c), 0);
    EXPECT_EQ(host_kit::count_of_kind_locked(object_kind::clock), clocks_before + 2);

    // A freed address taken again by an object of another kind moves to that kind.
    host_kit::remove_entry_locked(&a);
    host_kit::add_entry_locked(&b, object_kind::queue);
    EXPECT_EQ(host_kit::count_of_kind_locked(object_kind::clock), clocks_before);
    EXPECT_EQ(host_kit::find_entry_locked(&b, object_kind::clock), nullptr);
    ASSERT_NE(host_kit::find_entry_locked(&b, object_kind::queue), nullptr);
    std::vector<void*> queues = queues_before;
    queues.push_back(&b);
    queues.push_back(&c);
    EXPECT_EQ(sorted(host_kit::objects_of_kind_locked(object_kind::queue)), sorted(queues));

    host_kit::remove_entry_locked(&b);
    host_kit::remove_entry_locked(&c);
    host_kit::remove_entry_locked(&c); // twice: nothing there any more
    EXPECT_EQ(sorted(host_kit::objects_of_kind_locked(object_kind::queue)), sorted(queues_before));
}

TEST_F(Registry, AFreedObjectLeavesEveryListItWasOn) {
    void* first = make("zelktest.plain");
    void* second = make("zelktest.plain");
    void* listener = make("zelktest.probe");
    void* other = make("zelktest.probe");
    for (void* subject : {first, second}) {
        host_object_attach_register(probe::s("box"), listener, subject);
        host_object_attach_register(probe::s("box"), listener, subject); // once is enough
        host_object_attach_register(probe::s("box"), other, subject);
    }
    int data = 0;
    destroy(listener);
    probe::reset();
    host_object_notify(first, probe::s("changed"), &data);
    host_object_notify(second, probe::s("changed"), &data);
    ASSERT_EQ(probe::saw().notifications.size(), 2u);
    EXPECT_EQ(probe::saw().notifications[0].receiver, other);
    EXPECT_EQ(probe::saw().notifications[1].receiver, other);

    // A subject that goes first takes the other side's link with it: the listener's later free
    // touches nothing that is gone.
    destroy(first);
    destroy(other);
    probe::reset();
    host_object_notify(second, probe::s("changed"), &data);
    EXPECT_TRUE(probe::saw().notifications.empty());
    destroy(second);
}

} // namespace
