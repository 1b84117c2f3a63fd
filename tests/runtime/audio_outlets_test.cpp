// Audio and outlets: the "dsp64" set-up, block delivery with signal sources, removal from the
// engine, and the recording receivers behind outlets.
#include "tests/runtime/fixture.h"

namespace {

using zelk::atom_list;

// Drives a small class with two signal inlets and two outlets, then checks what reached it.
// Starting audio gives the object a "dsp64" call, which logs its arguments and adds perform to the
// chain; zelk::advance then runs perform once per block. Both routines append to one shared
// capture, which the fixture empties before each test and the tests read back. Outlets are tested
// apart from that: the last test calls them directly and reads the recorded messages.
struct audio_record {
    host_instance_header header;
    void* first_outlet;  // created first: the leftmost
    void* second_outlet; // created second
};

struct capture {
    std::vector<std::vector<int16_t>> counts; // per "dsp64" call
    std::vector<double> sample_rates;
    std::vector<int64_t> vector_sizes;
    std::vector<double> inlet[2];
    std::vector<void*> performed; // objects, per block
    void* user_data = nullptr;
};

// One capture serves the whole process, because the engine calls perform and dsp64 as plain
// functions that can't carry a test's own state.
capture& cap() {
    static capture c;
    return c;
}

// Only its address matters: dsp64 hands it over as user data, and the test checks that perform
// gets the same pointer back.
int marker;

void perform(void* object, void*, double** ins, int64_t num_ins, double**, int64_t, int64_t frames, int64_t,
             void* user_data) {
    cap().performed.push_back(object);
    cap().user_data = user_data;
    // Blocks are appended, so three blocks of 10 frames read back as one signal of 30 samples. The
    // bound of 2 matches the two vectors in capture.
    for (int64_t i = 0; i < num_ins && i < 2; ++i) cap().inlet[i].insert(cap().inlet[i].end(), ins[i], ins[i] + frames);
}

void dsp64(void* object, void* chain, int16_t* counts, double sample_rate, int64_t max_vector, int64_t) {
    // Reading two entries relies on the two inlets that new_audio declares.
    cap().counts.push_back({counts[0], counts[1]});
    cap().sample_rates.push_back(sample_rate);
    cap().vector_sizes.push_back(max_vector);
    host_symbol* add = host_symbol_intern("dsp_add64");
    // The method is looked up by name and comes back untyped, so this cast has to match its real
    // signature exactly.
    auto dsp_add64 = reinterpret_cast<void (*)(void*, void*, host_perform_routine, int64_t, void*)>(
        host_object_direct_method(chain, add));
    dsp_add64(host_object_direct_target(chain, add), object, &perform, 0, &marker);
}

host_class* audio_class();

void* new_audio(host_symbol*, int64_t, host_atom*) {
    auto* o = static_cast<audio_record*>(host_object_alloc(audio_class()));
    host_dsp_setup(o, 2);
    // Creation order sets the index: this outlet is read back as 0, the next as 1.
    o->first_outlet = host_outlet_new(o, "bang");
    o->second_outlet = host_outlet_new(o, nullptr);
    return o;
}

void free_audio(void* object) { host_dsp_free(object); }

host_class* audio_class() {
    // Built and registered once per process, since a second registration under the same name would
    // be refused.
    static host_class* cls = [] {
        host_class* c = host_class_new("zelktest.audio", &new_audio, &free_audio, sizeof(audio_record), nullptr, 8);
        host_class_add_method(c, probe::as_method(&dsp64), "dsp64", HOST_ARG_PRIVATE);
        host_class_register(host_symbol_intern("box"), c);
        return c;
    }();
    return cls;
}

class Audio : public runtime_test {
protected:
    void SetUp() override {
        runtime_test::SetUp();
        audio_class();
        cap() = capture{};
        // At 1000 frames per second a frame lasts one millisecond, so zelk::advance(30) is 30
        // frames, or three blocks of 10. Both values must be set before audio starts to take
        // effect.
        zelk::set_sample_rate(1000);
        zelk::set_vector_size(10);
    }
    void TearDown() override {
        runtime_test::TearDown();
        zelk::set_sample_rate(44100);
        zelk::set_vector_size(64);
    }
};

TEST_F(Audio, BlocksCarryTheConnectedSignalAndSilenceElsewhere) {
    void* o = make("zelktest.audio");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(zelk::inlet_count(o), 2);
    std::vector<double> ramp;
    for (int i = 1; i <= 25; ++i) ramp.push_back(i);
    zelk::connect_signal(o, 0, zelk::buffer_source(ramp));
    // The counter may already hold frames from earlier runs, so only the difference is compared.
    int64_t frames_before = zelk::frames_processed();
    zelk::dsp_start();
    ASSERT_TRUE(zelk::dsp_running());
    ASSERT_EQ(cap().counts.size(), 1u);
    EXPECT_EQ(cap().counts[0], (std::vector<int16_t>{1, 0}));
    EXPECT_EQ(cap().sample_rates[0], 1000.0);
    EXPECT_EQ(cap().vector_sizes[0], 10);
    EXPECT_EQ(host_sample_rate(), 1000.0f);
    EXPECT_EQ(host_vector_size(), 10);

    zelk::advance(30);
    EXPECT_EQ(cap().performed.size(), 3u);
    EXPECT_EQ(cap().user_data, &marker);
    EXPECT_EQ(zelk::frames_processed() - frames_before, 30);
    std::vector<double> expected = ramp;
    // The ramp ends halfway through the third block; the last five samples must be silence.
    expected.resize(30, 0.0);
    EXPECT_EQ(cap().inlet[0], expected);
    EXPECT_EQ(cap().inlet[1], std::vector<double>(30, 0.0));
}

TEST_F(Audio, PatchEditsRebuildARunningChainAndSettingsWaitForTheNextStart) {
    void* o = make("zelktest.audio");
    zelk::dsp_start();
    // The start made the first "dsp64" call; connecting while audio runs makes the second at once,
    // with the new connection flags.
    zelk::connect_signal(o, 1, zelk::buffer_source({0.5}));
    ASSERT_EQ(cap().counts.size(), 2u);
    EXPECT_EQ(cap().counts[1], (std::vector<int16_t>{0, 1}));
    zelk::disconnect_signal(o, 1);
    EXPECT_EQ(cap().counts.back(), (std::vector<int16_t>{0, 0}));
    zelk::set_sample_rate(2000);
    EXPECT_EQ(host_sample_rate(), 1000.0f); // the running rate until the next start
    // Starting again without a stop is enough to pick up the new rate.
    zelk::dsp_start();
    EXPECT_EQ(cap().sample_rates.back(), 2000.0);
    zelk::console_clear();
    // Four refusals, one error each: inlet 2 when only 0 and 1 exist, an object without signal
    // inlets, a negative rate and an empty vector.
    zelk::connect_signal(o, 2, zelk::buffer_source({1.0}));
    zelk::connect_signal(make("zelktest.plain"), 0, zelk::buffer_source({1.0}));
    zelk::set_sample_rate(-5);
    zelk::set_vector_size(0);
    EXPECT_EQ(probe::console_error_count(), 4u);
}

TEST_F(Audio, AnObjectMadeWhileAudioRunsJoinsOnceItIsMade) {
    zelk::dsp_start();
    void* o = make("zelktest.audio");
    EXPECT_TRUE(cap().counts.empty()); // not during its creation routine
    zelk::advance(10);
    EXPECT_EQ(cap().counts.size(), 1u);
    EXPECT_EQ(cap().performed, (std::vector<void*>{o}));
}

TEST_F(Audio, FreedObjectsLeaveTheEngine) {
    void* kept = make("zelktest.audio");
    void* freed = make("zelktest.audio");
    zelk::dsp_start();
    zelk::advance(10);
    EXPECT_EQ(cap().performed.size(), 2u);
    destroy(freed);
    // Cleared so that only blocks after the removal count: 20 frames give two, both for the
    // remaining object.
    cap().performed.clear();
    zelk::advance(20);
    EXPECT_EQ(cap().performed, (std::vector<void*>{kept, kept}));
    // Leaving the engine doesn't require freeing the object; this call alone ends its blocks while
    // audio keeps running.
    host_dsp_free(kept);
    cap().performed.clear();
    zelk::advance(20);
    EXPECT_TRUE(cap().performed.empty());
    zelk::dsp_stop();
    EXPECT_FALSE(zelk::dsp_running());
}

TEST_F(Audio, OutletsRecordWhatLeavesThemWithHostAndSampleTime) {
    auto* o = static_cast<audio_record*>(make("zelktest.audio"));
    ASSERT_EQ(zelk::outlet_count(o), 2);
    zelk::dsp_start();
    zelk::advance(20);
    host_atom args[2] = {zelk::long_atom(1), zelk::float_atom(2.5)};
    // A successful send returns the outlet itself, while the refused ones below return null.
    EXPECT_EQ(host_outlet_anything(o->first_outlet, host_symbol_intern("bang"), 0, nullptr), o->first_outlet);
    EXPECT_EQ(host_outlet_list(o->second_outlet, nullptr, 2, args), o->second_outlet);
    auto left = zelk::outlet_messages(o, 0); // each new outlet is appended at the right
    auto right = zelk::outlet_messages(o, 1);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(left[0].selector, "bang");
    EXPECT_TRUE(left[0].args.empty());
    // No time passes between sending and checking, so the stamps can be compared with the current
    // values.
    EXPECT_EQ(left[0].sample_time, zelk::frames_processed());
    EXPECT_DOUBLE_EQ(left[0].time_ms, zelk::now_ms());
    EXPECT_EQ(right[0].selector, "list");
    EXPECT_EQ(zelk::atoms_to_string(right[0].args), "1 2.5");
    zelk::clear_outlet_messages(o, 1);
    EXPECT_TRUE(zelk::outlet_messages(o, 1).empty());
    EXPECT_TRUE(zelk::outlet_messages(o, 5).empty());

    zelk::console_clear();
    // A null outlet, a null selector, a negative count and a null owner each return null and log
    // one error.
    EXPECT_EQ(host_outlet_anything(nullptr, host_symbol_intern("bang"), 0, nullptr), nullptr);
    EXPECT_EQ(host_outlet_anything(o->first_outlet, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(host_outlet_list(o->first_outlet, nullptr, -1, nullptr), nullptr);
    EXPECT_EQ(host_outlet_new(nullptr, "bang"), nullptr);
    EXPECT_EQ(probe::console_error_count(), 4u);
}

} // namespace
