// SVG: the paper a rectangle, each ink a layer (a group Inkscape shows as a
// layer, named for the ink) blended with multiply, its dots and lines in
// paths filled by the nonzero rule. One user unit is one source pixel; with
// a resolution the page's width and height are in inches.
//
// Written as text rather than through cairo's SVG surface: the cairo of
// Debian 12 (1.16) writes multiply as the SVG 1.2 draft's comp-op, which
// renderers ignore, and cannot name a group.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "vector-module/VectorScene.h"

namespace dwcli {

namespace {

// A coordinate to a hundredth of a pixel, without trailing zeros.
void Number(float v, std::string *out) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    char *end = r.ptr;
    while (end > buf && end[-1] == '0') --end;
    if (end > buf && end[-1] == '.') --end;
    if (end - buf == 2 && buf[0] == '-' && buf[1] == '0') buf[0] = '0', end = buf + 1;
    out->append(buf, end);
}

// A number of hundredths, as a decimal without trailing zeros.
void Hundredths(long v, std::string *out) {
    if (v < 0) out->push_back('-'), v = -v;
    out->append(std::to_string(v / 100));
    const long f = v % 100;
    if (f == 0) return;
    out->push_back('.');
    out->push_back(static_cast<char>('0' + f / 10));
    if (f % 10) out->push_back(static_cast<char>('0' + f % 10));
}

void Path(const VectorPath &p, std::string *out) {
    if (p.circle) {
        // Two half arcs, in the direction the polygons go. The ends are
        // exactly a diameter apart in the written decimals: a chord even a
        // hundredth short of 2r would be drawn as a flatter arc.
        const long x = std::lround(p.cx * 100.0f), y = std::lround(p.cy * 100.0f);
        const long r = std::max(1L, std::lround(p.r * 100.0f));
        out->push_back('M');
        Hundredths(x + r, out), out->push_back(' '), Hundredths(y, out);
        for (int half = 0; half < 2; ++half) {
            out->append("A");
            Hundredths(r, out), out->push_back(' '), Hundredths(r, out);
            out->append(" 0 0 1 ");
            Hundredths(half ? x + r : x - r, out), out->push_back(' '), Hundredths(y, out);
        }
        out->push_back('Z');
        return;
    }
    for (size_t k = 0; k < p.points.size(); ++k) {
        out->push_back(k == 0 ? 'M' : 'L');
        Number(p.points[k].x, out), out->push_back(' '), Number(p.points[k].y, out);
    }
    out->push_back('Z');
}

std::string Colour(const float rgb[3]) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", (int)(rgb[0] * 255.0f + 0.5f),
                  (int)(rgb[1] * 255.0f + 0.5f), (int)(rgb[2] * 255.0f + 0.5f));
    return buf;
}

}  // namespace

std::string WriteSvg(const VectorScene &scene, std::string *bytes) {
    std::string &s = *bytes;
    char buf[256];
    const std::string w = std::to_string(scene.width), h = std::to_string(scene.height);
    std::string size = "width=\"" + w + "\" height=\"" + h + "\"";
    if (scene.dpi > 0) {
        std::snprintf(buf, sizeof buf, "width=\"%.6gin\" height=\"%.6gin\"",
                      scene.width / scene.dpi, scene.height / scene.dpi);
        size = buf;
    }
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" " +
         size + " viewBox=\"0 0 " + w + " " + h + "\">\n";
    if (scene.paper) {
        s += "<rect id=\"paper\" x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
             "\" fill=\"#ffffff\"/>\n";
    }
    for (const InkLayer &layer : scene.layers) {
        s += "<g id=\"" + layer.name + "\" inkscape:groupmode=\"layer\" inkscape:label=\"" +
             layer.name + "\" fill=\"" + Colour(layer.rgb) +
             "\" fill-rule=\"nonzero\" style=\"mix-blend-mode:multiply\">\n";
        // Paths of a thousand outlines each, so that no line is very long.
        for (size_t k = 0; k < layer.paths.size(); k += 1000) {
            s += "<path d=\"";
            for (size_t m = k; m < layer.paths.size() && m < k + 1000; ++m) Path(layer.paths[m], &s);
            s += "\"/>\n";
        }
        s += "</g>\n";
    }
    s += "</svg>\n";
    return "";
}

}  // namespace dwcli
