// The host getter routine when the host cannot give it an atom array. host_mem_alloc is
// interposed for this program only: it fails while `fail_allocations` is set and otherwise
// hands the call to the host's own.
#include "framework/attribute.h"
#include "framework/object.h"
#include "tests/framework_core/test_class.h"
#include "zelk/runtime/zelk.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {
bool fail_allocations = false;
}

extern "C" void* host_mem_alloc(size_t bytes) {
    using alloc_routine = void* (*)(size_t);
    static const auto host_alloc = reinterpret_cast<alloc_routine>(dlsym(RTLD_NEXT, "host_mem_alloc"));
    return fail_allocations ? nullptr : host_alloc(bytes);
}

namespace framework_core_test {
namespace {

using namespace quaddle::mirt;

struct pairs : object<pairs> {
    explicit pairs(const atoms& = {}) {}
    attribute<std::vector<double>> range{this, "range", {-1.0, 1.0}, "Range", "Two bounds"};
};

TEST(GetterAllocation, FailureIsReportedAndNothingIsWritten) {
    void* obj = hand_class<pairs>::create_object("framework_core.pairs");
    ASSERT_NE(obj, nullptr);
    void* host_attribute = host_class_attr_get(hand_class<pairs>::cls(), symbol{"range"});

    int32_t count = 0;
    host_atom* array = nullptr;
    fail_allocations = true;
    const host_err err = attribute_getter_callback(obj, host_attribute, &count, &array);
    fail_allocations = false;
    EXPECT_NE(err, 0);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(count, 0);

    // With memory to be had, the same call succeeds.
    ASSERT_EQ(attribute_getter_callback(obj, host_attribute, &count, &array), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(count, 2);
    host_mem_free(array);
    zelk::free_object(obj);
}

} // namespace
} // namespace framework_core_test
