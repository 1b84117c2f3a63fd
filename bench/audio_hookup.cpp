// The framework's own cost per audio block: building the two signal blocks and the virtual call
// into perform(), with a perform that does nothing, against the same call made directly.
#include "framework/mirt.h"
#include "zelk/runtime/zelk.h"

#include <array>
#include <benchmark/benchmark.h>

using namespace quaddle::mirt;

namespace {

// Both benchmarks drive the one object that voice() makes, with the same two 64-frame inputs and
// no outputs, so the gap between their times is what perform_trampoline adds around the call.
class bench_voice : public object<bench_voice>, public vector_operator<> {
public:
    int32_t skip_reference_page = 1;
    explicit bench_voice(const atoms& = {}) {}

    // Reading one field of each block keeps the compiler from dropping their construction as dead
    // work.
    void perform(signal_block& in, signal_block& out) override {
        benchmark::DoNotOptimize(in.frame_count);
        benchmark::DoNotOptimize(out.channel_count);
    }

    inlet<> left{this, "(signal) left"};
    inlet<> right{this, "(signal) right"};
};

void* voice() {
    // Runs once, on the first call, registering the class before creating by the same name; a null
    // result is kept too, so both benchmarks then skip.
    static void* const object = [] {
        wrap_class<bench_voice>("bench_voice", "bench_voice.cpp", nullptr, nullptr);
        return zelk::create_object("bench_voice");
    }();
    return object;
}

// Must hold at least the 64 frames that both benchmarks pass as the block length.
std::array<double, 64> left_frames{};
std::array<double, 64> right_frames{};
std::array<double*, 2> inputs{left_frames.data(), right_frames.data()};

void perform_through_trampoline(benchmark::State& state) {
    void* const object = voice();
    if (object == nullptr) {
        state.SkipWithError("the reference host did not create the object");
        return;
    }
    for (auto _ : state) perform_trampoline<bench_voice>(object, nullptr, inputs.data(), 2, nullptr, 0, 64, 0, nullptr);
}
BENCHMARK(perform_through_trampoline);

void perform_called_directly(benchmark::State& state) {
    void* const object = voice();
    if (object == nullptr) {
        state.SkipWithError("the reference host did not create the object");
        return;
    }
    vector_operator_base& v = instance_block<bench_voice>::object(object);
    for (auto _ : state) {
        // Built inside the loop so that their cost counts here as well.
        signal_block in{inputs.data(), 2, 64};
        signal_block out{nullptr, 0, 64};
        // Lets the address escape on each pass, which hinders the compiler from resolving the
        // virtual call ahead of the loop.
        benchmark::DoNotOptimize(&v);
        v.perform(in, out);
    }
}
BENCHMARK(perform_called_directly);

} // namespace

BENCHMARK_MAIN();
