// PDF through cairo: the paper a rectangle, each ink a transparency group
// filled in its colour and painted with the multiply blend mode. One unit is
// one source pixel drawn as one point; with a resolution the page is the
// picture's size at that resolution.
#include <cairo-pdf.h>
#include <cairo.h>

#include "vector-module/VectorScene.h"

namespace dwcli {

namespace {

cairo_status_t Append(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void AddPath(cairo_t *cr, const VectorPath &p) {
    if (p.circle) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, p.cx, p.cy, p.r, 0.0, 2.0 * 3.14159265358979);
        cairo_close_path(cr);
        return;
    }
    for (size_t k = 0; k < p.points.size(); ++k) {
        if (k == 0) {
            cairo_move_to(cr, p.points[k].x, p.points[k].y);
        } else {
            cairo_line_to(cr, p.points[k].x, p.points[k].y);
        }
    }
    cairo_close_path(cr);
}

}  // namespace

std::string WritePdf(const VectorScene &scene, std::string *bytes) {
    const double scale = scene.dpi > 0 ? 72.0 / scene.dpi : 1.0;
    cairo_surface_t *surface = cairo_pdf_surface_create_for_stream(
        Append, bytes, scene.width * scale, scene.height * scale);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Dotweaver");
    cairo_t *cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    if (scene.paper) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, 0, 0, scene.width, scene.height);
        cairo_fill(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (const InkLayer &layer : scene.layers) {
        cairo_push_group(cr);
        cairo_set_source_rgb(cr, layer.rgb[0], layer.rgb[1], layer.rgb[2]);
        for (const VectorPath &p : layer.paths) AddPath(cr, p);
        cairo_fill(cr);
        cairo_pop_group_to_source(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    }
    cairo_show_page(cr);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t finished = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (drawn != CAIRO_STATUS_SUCCESS) return std::string("cairo: ") + cairo_status_to_string(drawn);
    if (finished != CAIRO_STATUS_SUCCESS) {
        return std::string("cairo: ") + cairo_status_to_string(finished);
    }
    return "";
}

}  // namespace dwcli
