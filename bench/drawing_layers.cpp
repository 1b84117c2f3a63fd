// drawing_layers.cpp -- what the reference host's layer cache and cairo drawing cost.
//
//   BM_LayerInvalidate       one host_layer_invalidate for all views (capturers call it per sample)
//   BM_WaveformLayer/<s>     start, a 2W+1-segment trace stroked, end: one waveform redraw at
//                            184 x 68, scale s (1 or 2)
//   BM_ViewPaintThreeLayers  one paint of a view whose three layers are cached: fresh frame,
//                            three composites, the finished picture kept
#include "host/host.h"
#include "zelk/runtime/zelk.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>

namespace {

constexpr double box_w = 184, box_h = 68;

struct bench_box {
    host_instance_header header;
    std::function<void(void*, void*)>* paint;
};

host_class* bench_class = nullptr;

void* create(host_symbol*, int64_t argc, host_atom* argv) {
    void* self = host_object_alloc(bench_class);
    if (self == nullptr) return nullptr;
    host_box_new(self, 0x247, argc, argv);
    return self;
}

void free_routine(void* self) { host_box_free(self); }

void paint(void* self, void* view) {
    if (auto* p = static_cast<bench_box*>(self)->paint; p != nullptr && *p) (*p)(self, view);
}

void* make_box(std::function<void(void*, void*)>* painter) {
    if (bench_class == nullptr) {
        bench_class = host_class_new("bench.box", &create, &free_routine, sizeof(bench_box),
                                     nullptr, HOST_ARG_VARARGS);
        host_class_box_init(bench_class, 0);
        host_class_attr_add_meta_parse(bench_class, "patching_rect", "default",
                                       host_symbol_intern("float64"), 0, "0. 0. 184 68");
        host_class_add_method(bench_class, reinterpret_cast<host_method>(&paint), "paint",
                              HOST_ARG_PRIVATE);
        host_class_register(host_symbol_intern("box"), bench_class);
    }
    auto* box = static_cast<bench_box*>(zelk::create_object("bench.box"));
    if (box != nullptr) box->paint = painter;
    return box;
}

// The trace of an "off"-smoothed scope: into each column at its near extreme, on to its far one,
// then one segment past the right edge.
void stroke_trace(host_gfx* g) {
    static const host_color line{0.2, 0.9, 0.4, 1.0};
    host_gfx_set_source_rgba(g, &line);
    host_gfx_set_line_width(g, 1.0);
    host_gfx_move_to(g, -1.0, box_h / 2);
    double near = 0, far = 0;
    for (int i = 0; i < static_cast<int>(box_w); ++i) {
        double centre = box_h / 2 + box_h * 0.4 * std::sin(i * 0.1);
        near = centre - 3;
        far = centre + 3;
        host_gfx_line_to(g, i, near);
        host_gfx_line_to(g, i, far);
    }
    host_gfx_line_to(g, box_w + 1.0, far + 2 * (far - near));
    host_gfx_stroke(g);
}

void BM_LayerInvalidate(benchmark::State& state) {
    std::function<void(void*, void*)> painter = [](void* self, void* view) {
        for (const char* name : {"background", "waveform", "decay"})
            if (host_layer_start(self, view, host_symbol_intern(name), box_w, box_h) != nullptr)
                host_layer_end(self, view, host_symbol_intern(name));
    };
    void* box = make_box(&painter);
    zelk::add_view(box, host_rect{0, 0, box_w, box_h}, 2.0);
    for (int v = 0; v < zelk::box_view_count(box); ++v) zelk::paint_view(zelk::box_view(box, v));
    host_symbol* waveform = host_symbol_intern("waveform");
    for (auto _ : state) benchmark::DoNotOptimize(host_layer_invalidate(box, nullptr, waveform));
    zelk::free_object(box);
}
BENCHMARK(BM_LayerInvalidate);

void BM_WaveformLayer(benchmark::State& state) {
    std::function<void(void*, void*)> painter;
    void* box = make_box(&painter);
    void* view = zelk::box_view(box, 0);
    zelk::set_view_scale(view, static_cast<double>(state.range(0)));
    host_symbol* waveform = host_symbol_intern("waveform");
    for (auto _ : state) {
        host_layer_invalidate(box, view, waveform);
        host_gfx* g = host_layer_start(box, view, waveform, box_w, box_h);
        stroke_trace(g);
        host_layer_end(box, view, waveform);
    }
    zelk::free_object(box);
}
BENCHMARK(BM_WaveformLayer)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ViewPaintThreeLayers(benchmark::State& state) {
    std::function<void(void*, void*)> painter = [](void* self, void* view) {
        static const host_color fill{0.1, 0.1, 0.1, 1.0};
        for (const char* text : {"background", "waveform", "decay"}) {
            host_symbol* name = host_symbol_intern(text);
            if (host_gfx* g = host_layer_start(self, view, name, box_w, box_h)) {
                host_gfx_set_source_rgba(g, &fill);
                host_gfx_rectangle_rounded(g, 0, 0, box_w, box_h, 9, 9);
                host_gfx_fill(g);
                stroke_trace(g);
                host_layer_end(self, view, name);
            }
            host_layer_paint(self, view, name, 0, 0);
        }
    };
    void* box = make_box(&painter);
    void* view = zelk::box_view(box, 0);
    zelk::set_view_scale(view, static_cast<double>(state.range(0)));
    for (auto _ : state) zelk::paint_view(view);
    zelk::free_object(box);
}
BENCHMARK(BM_ViewPaintThreeLayers)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
