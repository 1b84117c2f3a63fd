// pd_canvas.cpp -- the box on a Pd canvas: its picture as a Tk photo image, its inlets and
// outlets, selection, moving and deleting as every Pd box has them.
//
// The kit paints a view when the box's redraw falls due (at the object's own interval); the
// finished frame goes to Tk only when the box is shown and the frame differs from what Tk shows,
// as a PNG in base64 of the band of rows that differ, put in place: Tk decodes and the socket
// carries only what changed. The PNG is deflated as runs alone (a noisy trace changes every row
// of every frame, and zlib's search for matches cost Pd's thread more than the extra bytes cost
// the socket and Tk) unless so many bytes go to Tk that they are its bottleneck.
#include "host_kit/boxes.h"
#include "host_kit/objects.h"
#include "host_kit/view_frame.h"
#include "hosts/pd/pd_box.h"
#include "hosts/pd/pd_scheduler.h"
#include "hosts/pd/png_memory.h"
#include "hosts/pd/send_rate.h"

#include <g_canvas.h>
extern "C" {
#include <m_imp.h>
}

#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace norv_pd {

namespace {

using host_kit::view;

// Tk's names for the box's items and image.
std::string tag_of(const pd_box* x) {
    char text[64];
    std::snprintf(text, sizeof text, "norv%lx", reinterpret_cast<unsigned long>(x));
    return text;
}

std::string image_of(const pd_box* x) { return "::" + tag_of(x) + "img"; }

std::string canvas_of(t_glist* glist) {
    char text[64];
    std::snprintf(text, sizeof text, ".x%lx.c", reinterpret_cast<unsigned long>(glist_getcanvas(glist)));
    return text;
}

host_kit::view* patching_view(pd_box* x) {
    host_kit::box* b = host_kit::box_of(x->state->instance);
    return b != nullptr && !b->views.empty() ? b->views[0].get() : nullptr;
}

// The box's size in Pd's (unzoomed) canvas units: the patching view's rectangle.
void box_size(pd_box* x, int& width, int& height) {
    host_rect rect{0, 0, 184, 68};
    if (x->state->instance != nullptr) host_kit::box_patching_rect(x->state->instance, &rect);
    width = static_cast<int>(std::lround(rect.width));
    height = static_cast<int>(std::lround(rect.height));
}

// Rows [first, first + rows) of the picture to Tk: the whole image replaced when they are all of
// it, else only that band put in place (a PNG replaces every pixel it covers, transparent ones
// too). What Tk was given is kept for the next comparison.
void send_rows(pd_box* x, const host_kit::picture& picture, int first, int rows) {
    // Kept between frames (Pd's one thread sends them all): no allocation per frame once grown.
    static std::vector<unsigned char> png;
    static std::string command;
    static send_rate rate;
    canvas_state& c = x->state->canvas;
    const bool runs = rate.prefer_runs(now_ms());
    if (!(runs ? encode_png_rows_by_runs(picture, first, rows, png) : encode_png_rows(picture, first, rows, 1, png)))
        return;
    const bool whole = first == 0 && rows == picture.height;
    command = c.image_name;
    command += whole ? " configure -format png -data {" : " put {";
    append_base64(png, command);
    if (whole) {
        command += "}\n";
    } else {
        char place[64];
        std::snprintf(place, sizeof place, "} -format png -to 0 %d\n", first);
        command += place;
    }
    sys_gui(command.c_str());
    rate.sent(command.size());
    if (whole) {
        c.shown = picture;
    } else {
        const size_t w = static_cast<size_t>(picture.width);
        std::memcpy(c.shown.pixels.data() + static_cast<size_t>(first) * w,
                    picture.pixels.data() + static_cast<size_t>(first) * w,
                    static_cast<size_t>(rows) * w * sizeof(uint32_t));
    }
    c.image_current = true;
}

void send_picture(pd_box* x, const host_kit::picture& picture) { send_rows(x, picture, 0, picture.height); }

// The rows that differ between two pictures of one size, as [first, first + count); count 0 when
// none does. A trace that moves changes a band of rows, the flat rest stays as it was.
void changed_rows(const host_kit::picture& a, const host_kit::picture& b, int& first, int& count) {
    const size_t row_bytes = static_cast<size_t>(a.width) * sizeof(uint32_t);
    auto same_row = [&](int r) {
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(a.width);
        return std::memcmp(a.pixels.data() + at, b.pixels.data() + at, row_bytes) == 0;
    };
    int top = 0, bottom = a.height;
    while (top < bottom && same_row(top)) ++top;
    while (bottom > top && same_row(bottom - 1)) --bottom;
    first = top;
    count = bottom - top;
}

void draw_items(pd_box* x, t_glist* glist) {
    canvas_state& c = x->state->canvas;
    const int zoom = glist_getzoom(glist);
    const int x1 = text_xpix(&x->obj, glist), y1 = text_ypix(&x->obj, glist);
    int width = 0, height = 0;
    box_size(x, width, height);
    c.drawn_width = width;
    c.drawn_height = height;
    const int x2 = x1 + width * zoom, y2 = y1 + height * zoom;
    const std::string canvas = canvas_of(glist), tag = tag_of(x);
    c.image_name = image_of(x);
    char line[512];
    std::string command = "image create photo " + c.image_name + "\n";
    std::snprintf(line, sizeof line, "%s create image %d %d -anchor nw -image %s -tags {%s}\n", canvas.c_str(), x1, y1,
                  c.image_name.c_str(), tag.c_str());
    command += line;
    std::snprintf(line, sizeof line, "%s create rectangle %d %d %d %d -outline %s -width %d -tags {%s %soutline}\n",
                  canvas.c_str(), x1, y1, x2, y2, c.selected ? "blue" : "black", zoom, tag.c_str(), tag.c_str());
    command += line;
    // Inlets along the top and outlets along the bottom, spaced as Pd spaces its own.
    const int iow = IOWIDTH * zoom, ih = IHEIGHT * zoom, oh = OHEIGHT * zoom;
    auto ports = [&](int n, bool inlets) {
        for (int i = 0; i < n; ++i) {
            int onset = n > 1 ? x1 + (x2 - x1 - iow) * i / (n - 1) : x1;
            bool signal = inlets ? obj_issignalinlet(&x->obj, i) : obj_issignaloutlet(&x->obj, i);
            int top = inlets ? y1 : y2 - oh + zoom, bottom = inlets ? y1 + ih - zoom : y2;
            std::snprintf(line, sizeof line, "%s create rectangle %d %d %d %d -fill %s -outline black -tags {%s}\n",
                          canvas.c_str(), onset, top, onset + iow, bottom, signal ? "black" : "white", tag.c_str());
            command += line;
        }
    };
    ports(obj_ninlets(&x->obj), true);
    ports(obj_noutlets(&x->obj), false);
    sys_gui(command.c_str());
    c.visible = true;
    c.image_current = false;
    // The picture already painted, at once; what follows comes with the object's own redraws.
    if (view* v = patching_view(x)) {
        if (v->scale != zoom) {
            v->scale = zoom; // every layer is redrawn at the new density at its next start
            host_box_redraw(x->state->instance);
        } else if (v->paints > 0) {
            send_picture(x, v->last_frame);
        }
    }
}

void erase_items(pd_box* x, t_glist* glist) {
    std::string command = canvas_of(glist) + " delete " + tag_of(x) + "\nimage delete " + image_of(x) + "\n";
    sys_gui(command.c_str());
    x->state->canvas.visible = false;
    x->state->canvas.image_current = false;
}

void box_getrect(t_gobj* z, t_glist* glist, int* x1, int* y1, int* x2, int* y2) {
    auto* x = reinterpret_cast<pd_box*>(z);
    const int zoom = glist_getzoom(glist);
    int width = 0, height = 0;
    box_size(x, width, height);
    *x1 = text_xpix(&x->obj, glist);
    *y1 = text_ypix(&x->obj, glist);
    *x2 = *x1 + width * zoom;
    *y2 = *y1 + height * zoom;
}

void box_displace(t_gobj* z, t_glist* glist, int dx, int dy) {
    auto* x = reinterpret_cast<pd_box*>(z);
    x->obj.te_xpix += dx;
    x->obj.te_ypix += dy;
    if (x->state->canvas.visible) {
        const int zoom = glist_getzoom(glist);
        char line[256];
        std::snprintf(line, sizeof line, "%s move %s %d %d\n", canvas_of(glist).c_str(), tag_of(x).c_str(), dx * zoom,
                      dy * zoom);
        sys_gui(line);
        canvas_fixlinesfor(glist, &x->obj);
    }
}

void box_select(t_gobj* z, t_glist* glist, int state) {
    auto* x = reinterpret_cast<pd_box*>(z);
    x->state->canvas.selected = state != 0;
    if (!x->state->canvas.visible) return;
    char line[256];
    std::snprintf(line, sizeof line, "%s itemconfigure %soutline -outline %s\n", canvas_of(glist).c_str(),
                  tag_of(x).c_str(), state ? "blue" : "black");
    sys_gui(line);
}

void box_delete(t_gobj* z, t_glist* glist) { canvas_deletelinesfor(glist, &reinterpret_cast<pd_box*>(z)->obj); }

void box_vis(t_gobj* z, t_glist* glist, int on) {
    auto* x = reinterpret_cast<pd_box*>(z);
    if (x->state == nullptr) return;
    if (on && !x->state->canvas.visible)
        draw_items(x, glist);
    else if (!on && x->state->canvas.visible)
        erase_items(x, glist);
}

} // namespace

const t_widgetbehavior box_widget = {
    box_getrect, box_displace, box_select, nullptr, box_delete, box_vis, nullptr,
};

void paint_view(view& v) {
    host_kit::box* b = v.owner;
    if (!host_kit::paint_view_frame(v)) return;
    pd_box* x = pd_box_of_console_object(b->object);
    if (x != nullptr && b->views.size() > 0 && b->views[0].get() == &v) show_new_picture(x, v.last_frame);
}

void show_new_picture(pd_box* x, const host_kit::picture& picture) {
    canvas_state& c = x->state->canvas;
    if (!c.visible) return;
    const host_kit::picture& shown = c.shown;
    if (!c.image_current || shown.width != picture.width || shown.height != picture.height ||
        shown.pixels.size() != picture.pixels.size()) {
        send_picture(x, picture);
        return;
    }
    int first = 0, count = 0;
    changed_rows(shown, picture, first, count);
    if (count > 0) send_rows(x, picture, first, count);
}

void refresh_geometry(pd_box* x) {
    canvas_state& c = x->state->canvas;
    if (!c.visible || x->state->glist == nullptr) return;
    int width = 0, height = 0;
    box_size(x, width, height);
    if (width == c.drawn_width && height == c.drawn_height) return;
    erase_items(x, x->state->glist);
    draw_items(x, x->state->glist);
    canvas_fixlinesfor(x->state->glist, &x->obj);
}

// Written under a temporary name and renamed, so that a failed write leaves no partial file.
void write_picture_file(pd_box* x, const char* path) {
    view* v = patching_view(x);
    if (v == nullptr) return;
    paint_view(*v); // as it is now, as zelk paints the box at the end of a render
    std::vector<unsigned char> png;
    if (!encode_png(v->last_frame, 6, png)) {
        pd_error(x, "writepicture: the box has no picture to write");
        return;
    }
    std::string target = path;
    if (!target.empty() && target[0] != '/' && x->state->glist != nullptr)
        target = std::string(canvas_getdir(x->state->glist)->s_name) + "/" + target;
    std::string staged = target + ".part" + std::to_string(::getpid());
    std::FILE* f = std::fopen(staged.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    std::error_code error;
    if (ok) std::filesystem::rename(staged, target, error);
    if (!ok || error) {
        std::remove(staged.c_str());
        pd_error(x, "writepicture: cannot write %s", target.c_str());
    }
}

} // namespace norv_pd
