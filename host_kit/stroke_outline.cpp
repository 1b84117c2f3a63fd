// stroke_outline.cpp -- rectangles, join wedges and the overlaps taken away between them.
#include "host_kit/stroke_outline.h"

#include <cmath>

namespace host_kit {

namespace {

struct vec {
    double x, y;
};

// cairo keeps the outline's vertices in 24.8 fixed point as well as the path's points; rounding
// them alike puts every edge where cairo's is, which moves an edge by up to 1/512 pixel.
inline double fixed(double v) { return std::nearbyint(v * 256.0) / 256.0; }

inline device_point offset(device_point p, vec v, double k) { return {fixed(p.x + k * v.x), fixed(p.y + k * v.y)}; }

inline double cross(vec a, vec b) { return a.x * b.y - a.y * b.x; }

// One segment: where it ends, its unit direction, and its normal scaled to the half width.
struct segment {
    device_point end;
    vec direction;
    vec normal;
    device_point corners[4];
};

// The part of convex `subject` inside convex `clip` (both of four vertices), into `out`; returns
// the vertex count. Sutherland-Hodgman: each of the clip's edges cuts what is left.
int intersect(const device_point (&subject)[4], const device_point (&clip)[4], device_point (&out)[12]) {
    double orientation = 0;
    for (int i = 0; i < 4; ++i) {
        const device_point &a = clip[i], &b = clip[(i + 1) % 4];
        orientation += a.x * b.y - b.x * a.y;
    }
    if (orientation == 0) return 0;
    device_point buffer[2][12];
    int count = 4;
    for (int i = 0; i < 4; ++i) buffer[0][i] = subject[i];
    int current = 0;
    for (int e = 0; e < 4 && count > 0; ++e) {
        const device_point &a = clip[e], &b = clip[(e + 1) % 4];
        auto side = [&](device_point p) {
            const double s = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
            return orientation > 0 ? s : -s;
        };
        const device_point* in = buffer[current];
        device_point* kept = buffer[1 - current];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            const device_point p = in[i], q = in[(i + 1) % count];
            const double sp = side(p), sq = side(q);
            if (sp >= 0) kept[n++] = p;
            if ((sp >= 0) != (sq >= 0)) {
                const double t = sp / (sp - sq);
                kept[n++] = {p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
            }
        }
        count = n;
        current = 1 - current;
    }
    for (int i = 0; i < count; ++i) out[i] = buffer[current][i];
    return count;
}

void add_join(const segment& in, const segment& out, double miter_limit, coverage_raster& raster) {
    const double turn = cross(in.direction, out.direction);
    const double dot = in.direction.x * out.direction.x + in.direction.y * out.direction.y;
    if (turn == 0 && dot > 0) return; // straight on: the rectangles meet edge to edge
    const device_point pivot = in.end;
    // The outer side is the one the path turns away from.
    const double outer = turn > 0 ? -1.0 : 1.0;
    const device_point from = offset(pivot, in.normal, outer);
    const device_point to = offset(pivot, out.normal, outer);
    // cairo's test: the miter's length over the line width, 1 / cos(turn / 2), within the limit.
    if (2 <= miter_limit * miter_limit * (1 + dot)) {
        const vec sum{in.normal.x + out.normal.x, in.normal.y + out.normal.y};
        const device_point tip = offset(pivot, sum, outer / (1 + dot));
        const device_point wedge[4] = {pivot, from, tip, to};
        raster.add_polygon(wedge, 4, 1);
    } else {
        const device_point wedge[3] = {pivot, from, to};
        raster.add_polygon(wedge, 3, 1);
    }
    device_point overlap[12];
    const int n = intersect(in.corners, out.corners, overlap);
    raster.add_polygon(overlap, n, -1);
}

} // namespace

void stroke_polyline(const device_point* points, size_t count, double half_width, double miter_limit,
                     coverage_raster& raster) {
    if (count < 2 || !(half_width > 0)) return;
    segment previous{};
    bool have_previous = false;
    device_point start = points[0];
    for (size_t i = 1; i < count; ++i) {
        const device_point end = points[i];
        const double dx = end.x - start.x, dy = end.y - start.y;
        if (dx == 0 && dy == 0) continue; // a zero-length segment is no segment
        const double length = std::hypot(dx, dy);
        segment s;
        s.end = end;
        s.direction = {dx / length, dy / length};
        s.normal = {-s.direction.y * half_width, s.direction.x * half_width};
        s.corners[0] = offset(start, s.normal, 1);
        s.corners[1] = offset(start, s.normal, -1);
        s.corners[2] = offset(end, s.normal, -1);
        s.corners[3] = offset(end, s.normal, 1);
        raster.add_polygon(s.corners, 4, 1);
        if (have_previous) add_join(previous, s, miter_limit, raster);
        previous = s;
        have_previous = true;
        start = end;
    }
}

} // namespace host_kit
