// drawing_layers.cpp -- what the reference host's layer cache and cairo drawing cost.
//
//   BM_LayerInvalidate       one host_layer_invalidate for all views (capturers call it per sample)
//   BM_WaveformLayer/<s>     start, a 2W+1-segment trace stroked, end: one waveform redraw at
//                            184 x 68, scale s (1 or 2)
//   BM_ViewPaintThreeLayers  one paint of a view whose three layers are cached: fresh frame,
//                            three composites, the finished picture kept
//   BM_DefaultTrace/<s>/<w>  the trace of a default scope (a 4 Hz sine of amplitude 0.8 at 48 kHz,
//                            44100 samples in 184 columns, "farthest") drawn into a cleared
//                            184 x 68 surface at scale s, a second of consecutive paints in turn:
//                            w = 0 with cairo's default antialiasing called directly, as the host
//                            drew every stroke before; w = 1 through the host's layer and drawing
//                            calls, as a scope draws it now
//
// With --trace-pictures=DIR it writes DIR/trace-scale-1.png and DIR/trace-scale-2.png instead:
// each trace the two ways side by side (cairo's default on the left, the host's on the right) on
// the scope's dark background, enlarged without smoothing so that each device pixel shows.
#include "host/host.h"
#include "zelk/runtime/zelk.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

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
        bench_class = host_class_new("bench.box", &create, &free_routine, sizeof(bench_box), nullptr, HOST_ARG_VARARGS);
        host_class_box_init(bench_class, 0);
        host_class_attr_add_meta_parse(bench_class, "patching_rect", "default", host_symbol_intern("float64"), 0,
                                       "0. 0. 184 68");
        host_class_add_method(bench_class, reinterpret_cast<host_method>(&paint), "paint", HOST_ARG_PRIVATE);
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

// The points of a default scope's trace, as its waveform layer computes them from its columns,
// when the capture ends at `last_frame`.
struct point {
    double x, y;
};

using trace = std::vector<point>;

trace default_trace_points(int64_t last_frame) {
    constexpr int samples = 44100, columns = static_cast<int>(box_w);
    std::vector<double> high(columns, -INFINITY), low(columns, INFINITY);
    for (int i = 0; i < samples; ++i) {
        const int64_t frame = last_frame - samples + 1 + i;
        const double value = 0.8 * std::sin(2 * std::numbers::pi * 4.0 * static_cast<double>(frame) / 48000.0);
        const double norm = (value + 1.0) / 2.0;
        const auto k = static_cast<size_t>(i * (static_cast<double>(columns) / samples));
        high[k] = std::max(high[k], norm);
        low[k] = std::min(low[k], norm);
    }
    trace path;
    double prev = 0.0;
    for (int i = 0; i < columns; ++i) {
        const double a = box_h * high[i], b = box_h * low[i];
        const bool high_is_near = std::fabs(b - prev) >= std::fabs(a - prev);
        if (i == 0) path.push_back({-1.0, high_is_near ? a : b});
        prev = high_is_near ? b : a;
        path.push_back({static_cast<double>(i), prev});
    }
    path.push_back({box_w + 1.0, prev});
    return path;
}

// The traces of a second of paints, one every 40 ms: a redraw in a running scope meets a trace
// it has not drawn before, so the benchmarks go through these in turn rather than drawing one
// path over and over, whose branches the processor would learn.
const std::vector<trace>& consecutive_traces() {
    static const std::vector<trace> traces = [] {
        std::vector<trace> made;
        for (int paint = 0; paint < 25; ++paint) made.push_back(default_trace_points(48000 + paint * 1920));
        return made;
    }();
    return traces;
}

constexpr host_color trace_colour{0.36, 0.92, 0.62, 1.0};

void host_default_trace(host_gfx* g, const trace& points) {
    host_gfx_set_source_rgba(g, &trace_colour);
    host_gfx_set_line_width(g, 1.0);
    host_gfx_move_to(g, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) host_gfx_line_to(g, points[i].x, points[i].y);
    host_gfx_stroke(g);
}

// The host's drawing before thin strokes had a way of their own: every stroke with cairo's
// default antialiasing, into a surface cleared as a layer's is.
void cairo_default_trace(cairo_surface_t* surface, const trace& points) {
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_source_rgba(cr, trace_colour.red, trace_colour.green, trace_colour.blue, 1.0);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, points[0].x, points[0].y);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].x, points[i].y);
    cairo_stroke(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

cairo_surface_t* layer_surface(int scale) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(box_w) * scale,
                                                          static_cast<int>(box_h) * scale);
    cairo_surface_set_device_scale(surface, scale, scale);
    return surface;
}

void BM_DefaultTrace(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const std::vector<trace>& traces = consecutive_traces();
    size_t next = 0;
    if (state.range(1) == 0) {
        cairo_surface_t* surface = layer_surface(scale);
        for (auto _ : state) {
            cairo_default_trace(surface, traces[next]);
            next = (next + 1) % traces.size();
        }
        cairo_surface_destroy(surface);
        return;
    }
    std::function<void(void*, void*)> painter;
    void* box = make_box(&painter);
    void* view = zelk::box_view(box, 0);
    zelk::set_view_scale(view, scale);
    host_symbol* waveform = host_symbol_intern("waveform");
    for (auto _ : state) {
        host_layer_invalidate(box, view, waveform);
        host_gfx* g = host_layer_start(box, view, waveform, box_w, box_h);
        host_default_trace(g, traces[next]);
        host_layer_end(box, view, waveform);
        next = (next + 1) % traces.size();
    }
    zelk::free_object(box);
}
BENCHMARK(BM_DefaultTrace)->ArgNames({"scale", "host"})->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

// The same trace through the host as 256 boxes draw it: each stroke in another box's layer, in
// turn, so that whatever the stroke keeps per layer has left the cache since that box last drew.
void BM_DefaultTraceManyBoxes(benchmark::State& state) {
    constexpr size_t boxes = 256;
    const int scale = static_cast<int>(state.range(0));
    const std::vector<trace>& traces = consecutive_traces();
    std::function<void(void*, void*)> painter;
    std::vector<void*> made;
    for (size_t b = 0; b < boxes; ++b) {
        void* box = make_box(&painter);
        if (box == nullptr) {
            state.SkipWithError("no box");
            break;
        }
        zelk::set_view_scale(zelk::box_view(box, 0), scale);
        made.push_back(box);
    }
    host_symbol* waveform = host_symbol_intern("waveform");
    size_t next = 0;
    for (auto _ : state) {
        void* box = made[next % made.size()];
        void* view = zelk::box_view(box, 0);
        host_layer_invalidate(box, view, waveform);
        host_gfx* g = host_layer_start(box, view, waveform, box_w, box_h);
        host_default_trace(g, traces[next % traces.size()]);
        host_layer_end(box, view, waveform);
        ++next;
    }
    for (void* box : made) zelk::free_object(box);
}
BENCHMARK(BM_DefaultTraceManyBoxes)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The host's trace as a cairo surface of device pixels.
cairo_surface_t* host_trace_surface(int scale) {
    std::function<void(void*, void*)> painter = [](void* self, void* view) {
        host_symbol* name = host_symbol_intern("waveform");
        if (host_gfx* g = host_layer_start(self, view, name, box_w, box_h)) {
            host_default_trace(g, consecutive_traces().front());
            host_layer_end(self, view, name);
        }
        host_layer_paint(self, view, name, 0, 0);
    };
    void* box = make_box(&painter);
    void* view = zelk::box_view(box, 0);
    zelk::set_view_scale(view, scale);
    zelk::paint_view(view);
    const zelk::image picture = zelk::view_image(view);
    zelk::free_object(box);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < picture.height; ++row)
        std::memcpy(data + static_cast<size_t>(row) * stride, &picture.pixels[static_cast<size_t>(row) * picture.width],
                    static_cast<size_t>(picture.width) * sizeof(uint32_t));
    cairo_surface_mark_dirty(surface);
    return surface;
}

bool write_trace_pictures(const std::string& folder) {
    for (int scale : {1, 2}) {
        cairo_surface_t* before = layer_surface(scale);
        cairo_default_trace(before, consecutive_traces().front());
        cairo_surface_set_device_scale(before, 1, 1);
        cairo_surface_t* after = host_trace_surface(scale);
        const int zoom = 4 / scale, gap = 8;
        const int w = static_cast<int>(box_w) * scale * zoom, h = static_cast<int>(box_h) * scale * zoom;
        cairo_surface_t* sheet = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 2 * w + 3 * gap, h + 2 * gap);
        cairo_t* cr = cairo_create(sheet);
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
        cairo_paint(cr);
        int left = gap;
        for (cairo_surface_t* trace : {before, after}) {
            cairo_rectangle(cr, left, gap, w, h);
            cairo_set_source_rgb(cr, 0.07, 0.08, 0.09);
            cairo_fill(cr);
            cairo_save(cr);
            cairo_translate(cr, left, gap);
            cairo_scale(cr, zoom, zoom);
            cairo_set_source_surface(cr, trace, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
            cairo_paint(cr);
            cairo_restore(cr);
            left += w + gap;
        }
        cairo_destroy(cr);
        const std::string path = folder + "/trace-scale-" + std::to_string(scale) + ".png";
        const cairo_status_t status = cairo_surface_write_to_png(sheet, path.c_str());
        for (cairo_surface_t* made : {sheet, before, after}) cairo_surface_destroy(made);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), cairo_status_to_string(status));
            return false;
        }
        std::printf("wrote %s\n", path.c_str());
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const std::string flag = "--trace-pictures=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], flag.c_str(), flag.size()) == 0)
            return write_trace_pictures(argv[i] + flag.size()) ? 0 : 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
