// stroke_outline.cpp -- runs traced as one outline; sharp joins as wedges and overlaps taken away.
#include "host_kit/stroke_outline.h"

#include <cmath>
#include <cstddef>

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

// The corner on `side` (+1 or -1 times the normal) where two segments' offset lines meet: the
// miter's tip on the outer side of a turn, the point the inner edges cross on the inner side.
device_point crossing_of_offsets(const segment& in, const segment& out, double side) {
    const double dot = in.direction.x * out.direction.x + in.direction.y * out.direction.y;
    const vec sum{in.normal.x + out.normal.x, in.normal.y + out.normal.y};
    return offset(in.end, sum, side / (1 + dot));
}

bool within_miter_limit(const segment& in, const segment& out, double miter_limit) {
    // cairo's test: the miter's length over the line width, 1 / cos(turn / 2), within the limit.
    const double dot = in.direction.x * out.direction.x + in.direction.y * out.direction.y;
    return 2 <= miter_limit * miter_limit * (1 + dot);
}

// A join on its own: its wedge on the outer side, and the overlap of the two rectangles taken
// away, for turns too sharp for the outline to pass through the inner crossing.
void add_separate_join(const segment& in, const segment& out, double miter_limit, coverage_raster& raster) {
    const double turn = cross(in.direction, out.direction);
    const device_point pivot = in.end;
    const double outer = turn > 0 ? -1.0 : 1.0;
    const device_point from = offset(pivot, in.normal, outer);
    const device_point to = offset(pivot, out.normal, outer);
    if (within_miter_limit(in, out, miter_limit)) {
        const device_point wedge[4] = {pivot, from, crossing_of_offsets(in, out, outer), to};
        raster.add_polygon(wedge, 4, 1);
    } else {
        const device_point wedge[3] = {pivot, from, to};
        raster.add_polygon(wedge, 3, 1);
    }
    device_point overlap[12];
    const int n = intersect(in.corners, out.corners, overlap);
    raster.add_polygon(overlap, n, -1);
}

// The outline of a run of segments whose joins all pass through their inner crossing, traced as
// one closed polygon: along the -normal side forwards, along the +normal side backwards (so that
// it runs as each segment's rectangle does), with butt caps at the ends of the run. Its edges go
// to the raster as they are found; nothing is kept but the two sides' last points.
class run_outline {
public:
    explicit run_outline(coverage_raster& raster) : raster_(raster) {}

    void begin(const segment& first, device_point start) {
        left_ = offset(start, first.normal, 1);
        right_ = offset(start, first.normal, -1);
        raster_.add_edge(left_, right_);
    }
    // Extends a side to `p`.
    void to(double side, device_point p) {
        if (side > 0) {
            raster_.add_edge(p, left_);
            left_ = p;
        } else {
            raster_.add_edge(right_, p);
            right_ = p;
        }
    }
    void end(const segment& last) {
        const device_point left = offset(last.end, last.normal, 1), right = offset(last.end, last.normal, -1);
        to(-1, right);
        raster_.add_edge(right, left);
        to(1, left);
    }

private:
    coverage_raster& raster_;
    device_point left_{}, right_{};
};

} // namespace

void stroke_polyline(const device_point* points, size_t count, double half_width, double miter_limit,
                     coverage_raster& raster) {
    if (count < 2 || !(half_width > 0)) return;
    run_outline outline(raster);
    segment previous{};
    double previous_length = 0;
    // How far along the previous segment, from its start, each side has been taken by the inner
    // crossing of the join before it: [0] the -normal side, [1] the +normal side.
    double taken[2] = {0, 0};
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
        if (!have_previous) {
            outline.begin(s, start);
        } else {
            const double turn = cross(previous.direction, s.direction);
            const double dot = previous.direction.x * s.direction.x + previous.direction.y * s.direction.y;
            if (turn == 0 && dot > 0) {
                // Straight on: both sides simply continue.
                taken[0] = taken[1] = 0;
            } else {
                const double outer = turn > 0 ? -1.0 : 1.0, inner = -outer;
                const int inner_side = inner > 0 ? 1 : 0;
                // The inner crossing lies this far back along the previous segment and on along
                // this one: half the width times tan(turn / 2).
                const double reach = dot > -1 ? half_width * std::fabs(turn) / (1 + dot) : INFINITY;
                if (reach + taken[inner_side] <= previous_length && reach <= length) {
                    outline.to(inner, crossing_of_offsets(previous, s, inner));
                    if (within_miter_limit(previous, s, miter_limit)) {
                        outline.to(outer, crossing_of_offsets(previous, s, outer));
                    } else {
                        outline.to(outer, offset(previous.end, previous.normal, outer));
                        outline.to(outer, offset(previous.end, s.normal, outer));
                    }
                    taken[inner_side] = reach;
                    taken[1 - inner_side] = 0;
                } else {
                    outline.end(previous);
                    add_separate_join(previous, s, miter_limit, raster);
                    outline.begin(s, start);
                    taken[0] = taken[1] = 0;
                }
            }
        }
        previous = s;
        previous_length = length;
        have_previous = true;
        start = end;
    }
    if (have_previous) outline.end(previous);
}

} // namespace host_kit
