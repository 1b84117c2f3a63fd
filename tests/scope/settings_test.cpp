// Attribute values as users set them: clamping, enumeration names, and the values the scope
// refuses with a console error while keeping what it had.

#include "tests/scope/scope_host.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace scope_test {
namespace {

using SettingsTest = ScopeTest;

struct setting_case {
    const char* attribute;
    const char* set_to;
    std::vector<double> reads_back;
};

TEST_F(SettingsTest, ValuesAreClampedAndNamesMapped) {
    const setting_case cases[] = {
        {"samples", "0.5", {1}},
        {"samples", "2.5", {2.5}},
        {"interval", "-5", {0}},
        {"rounded", "11", {10}},
        {"rounded", "-1", {0}},
        {"horizonal_divisions", "0", {1}},
        {"vertical_divisions", "150", {100}},
        {"mode", "7", {1}},
        {"mode", "history", {0}},
        {"grid", "vertical", {2}},
        {"grid", "-1", {0}},
        {"smooth", "average", {2}},
        {"trigger_direction", "down", {1}},
        {"active", "5", {1}},
        {"range", "2 -2 7", {2, -2}},
        {"decay_time", "-3", {-3}},
    };
    for (const setting_case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + c.set_to);
        scope_box scope;
        scope.set(c.attribute, c.set_to);
        EXPECT_EQ(scope.numbers(c.attribute), c.reads_back);
        EXPECT_TRUE(zelk::console_lines().empty());
    }
}

TEST_F(SettingsTest, UnknownEnumerationNameKeepsTheValue) {
    scope_box scope("norv.scope~ @grid horizontal");
    scope.set("grid", "diagonal");
    EXPECT_EQ(scope.number("grid"), 1);
}

std::vector<std::string> errors_about(void* object) {
    std::vector<std::string> out;
    for (const auto& line : zelk::console_lines())
        if (line.level == zelk::console_level::error && line.object == object) out.push_back(line.text);
    return out;
}

TEST_F(SettingsTest, RangeWithFewerThanTwoValuesKeepsThePreviousRange) {
    for (const char* values : {"0.5", "lo"}) {
        SCOPED_TRACE(values);
        scope_box scope("norv.scope~ @range -2 2");
        zelk::console_clear();
        zelk::attr_set(scope.object(), "range", zelk::parse_atoms(values));
        EXPECT_EQ(scope.numbers("range"), (std::vector<double>{-2, 2}));
        EXPECT_EQ(errors_about(scope.object()),
                  std::vector<std::string>{"range needs two values: minimum and maximum"});
    }
}

// Keeps this process's address space within `headroom_bytes` of what it uses now, while it
// lives: an allocation past that fails as on a machine without the memory, however much the
// kernel would overcommit. The sanitizers' allocators abort on a failed allocation instead of
// throwing, so the tests that use it do not run under them.
class address_space_limit {
public:
    explicit address_space_limit(std::uint64_t headroom_bytes) {
        getrlimit(RLIMIT_AS, &previous_);
        std::uint64_t pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%" SCNu64, &pages) != 1) pages = 0;
            std::fclose(f);
        }
        rlimit limited = previous_;
        limited.rlim_cur = pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + headroom_bytes;
        active_ = pages > 0 && setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~address_space_limit() { setrlimit(RLIMIT_AS, &previous_); }
    address_space_limit(const address_space_limit&) = delete;
    address_space_limit& operator=(const address_space_limit&) = delete;
    bool active() const { return active_; }

private:
    rlimit previous_{};
    bool active_ = false;
};

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

constexpr double most_samples = 134217728.0; // 2^27
constexpr std::uint64_t mib = 1024 * 1024;

TEST_F(SettingsTest, SamplesThatCannotBeAllocatedKeepThePreviousCapture) {
    if (sanitized) GTEST_SKIP() << "the sanitizers' allocators abort on a failed allocation";
    scope_box scope("norv.scope~ @samples 441");
    scope.make_plain();
    scope.feed(0, constant(0.5));
    zelk::dsp_start();
    zelk::advance(20);
    zelk::console_clear();

    {
        // Too little room for the 1 GiB a capture of the most samples takes.
        address_space_limit limit{256 * mib};
        ASSERT_TRUE(limit.active());
        zelk::attr_set(scope.object(), "samples", zelk::parse_atoms("1e12"));
    }
    EXPECT_EQ(scope.number("samples"), 441);
    const std::vector<std::string> errors = errors_about(scope.object());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("samples"), std::string::npos) << errors[0];

    // Still capturing, and still drawn.
    zelk::advance(20);
    EXPECT_NEAR(trace_y(scope.paint(), 92), 51.0, 0.05);

    // Also when the capture is switched to the other kind.
    scope.set("mode", "trigger");
    zelk::advance(20);
    EXPECT_NEAR(trace_y(scope.paint(), 92), 51.0, 0.05);
}

TEST_F(SettingsTest, SamplesTooLargeAtCreationKeepTheDefault) {
    if (sanitized) GTEST_SKIP() << "the sanitizers' allocators abort on a failed allocation";
    address_space_limit limit{256 * mib};
    ASSERT_TRUE(limit.active());
    scope_box scope("norv.scope~ @samples 1e15");
    ASSERT_NE(scope.object(), nullptr);
    EXPECT_EQ(scope.number("samples"), 44100);
    EXPECT_EQ(errors_about(scope.object()).size(), 1u);
}

// "samples" has an upper end, 2^27, where the attribute clamps whatever it is given, as it does at
// the lower end, before the setter sizes anything: larger requests used to be taken under
// overcommit and filled page by page until the kernel ended the host. Within an address space that
// holds one capture of the most samples (the history keeps one buffer) but not a larger one, every
// huge value, however spelled, is stored as the upper end and captured without an error.
TEST_F(SettingsTest, HugeSamplesAreClampedToTheUpperEndBeforeAnythingIsAllocated) {
    if (sanitized) GTEST_SKIP() << "the sanitizers' allocators abort on a failed allocation";
    const zelk::atom_list cases[] = {
        {zelk::long_atom(2147483648)},
        {zelk::long_atom(std::numeric_limits<int64_t>::max())},
        {zelk::float_atom(1e9)},
        {zelk::float_atom(44100480.0 * 10)},
        {zelk::float_atom(std::numeric_limits<double>::infinity())},
        {zelk::float_atom(most_samples + 1)},
    };
    for (const zelk::atom_list& value : cases) {
        SCOPED_TRACE(zelk::atoms_to_string(value));
        scope_box scope("norv.scope~ @samples 441");
        zelk::console_clear();
        {
            address_space_limit limit{1536 * mib};
            ASSERT_TRUE(limit.active());
            EXPECT_TRUE(zelk::attr_set(scope.object(), "samples", value));
        }
        EXPECT_EQ(scope.number("samples"), most_samples);
        EXPECT_TRUE(errors_about(scope.object()).empty());
    }
    // The lower end still holds against the most negative values.
    for (const zelk::atom_list& value : {zelk::atom_list{zelk::float_atom(-std::numeric_limits<double>::infinity())},
                                         zelk::atom_list{zelk::long_atom(std::numeric_limits<int64_t>::min())}}) {
        scope_box scope("norv.scope~");
        EXPECT_TRUE(zelk::attr_set(scope.object(), "samples", value));
        EXPECT_EQ(scope.number("samples"), 1) << zelk::atoms_to_string(value);
    }
}

TEST_F(SettingsTest, NaNSamplesAreRefusedAndTheTraceFollowsAGrowingBox) {
    // A NaN passes the clamp. Taken, it left no capture to draw, so the waveform layer kept its old
    // size while the decay layer grew with the box, and the fade read past the smaller one.
    scope_box scope("norv.scope~ @samples 441 @range 0 68");
    scope.make_plain();
    scope.set("decay_time", "100");
    scope.feed(0, constant(20.25));
    zelk::dsp_start();
    zelk::advance(30);
    scope.paint();
    zelk::console_clear();

    zelk::atom_list nan = zelk::parse_atoms("0");
    host_atom_set_float(&nan[0], std::numeric_limits<double>::quiet_NaN());
    zelk::attr_set(scope.object(), "samples", nan);
    EXPECT_EQ(scope.number("samples"), 441);
    EXPECT_EQ(errors_about(scope.object()), std::vector<std::string>{"samples must be a number; keeping 441."});

    zelk::set_box_size(scope.object(), 400, 136);
    zelk::advance(40);
    const zelk::image img = scope.paint();
    for (int x : {10, 200, 390}) EXPECT_NEAR(trace_y(img, x), 40.5, 0.05) << "column " << x;
}

} // namespace
} // namespace scope_test
