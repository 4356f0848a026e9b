/*
 * Computes each pixel from the position of its centre, in layers where later ones cover earlier
 * ones: shaded background, left strips, bottom bars, zone plate, gratings and last the face, which
 * blends over the colour already there. The shapes of the face are mostly signed distances in
 * pixels that Cover turns into coverage. Colours stay doubles until the final rounding to bytes.
 */
#include "dotweaver/testcard/TestCard.h"

#include <algorithm>
#include <cmath>

namespace dwcli {

namespace {

struct Rgb {
    double r, g, b;
};

// t is not clamped here; the callers pass 0..1.
Rgb Mix(const Rgb &a, const Rgb &b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double Clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Coverage of a shape whose signed distance (pixels, negative inside) is d,
// with a one-pixel soft edge.
double Cover(double d) { return Clamp01(0.5 - d); }

Rgb Hue(double h) {  // h in 0..1, full saturation
    const double k = h * 6.0;
    // Each channel is the same trapezoid over the six sextants, shifted by n. At h = 0, red has x
    // = 5, min(5, -1) = -1, clamped to 0, so 1; green (x = 3) and blue (x = 1) both reach 1 before
    // the subtraction, so 0: pure red.
    auto ch = [&](double n) {
        const double x = std::fmod(n + k, 6.0);
        return 1.0 - Clamp01(std::min(x, 4.0 - x));
    };
    return {ch(5.0), ch(3.0), ch(1.0)};
}

// Signed distance to an axis-aligned ellipse (approximate, good near the
// outline), in pixels.
double EllipseDistance(double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    const double k = std::sqrt(dx * dx + dy * dy);
    // k is 1 on the outline; the smaller radius turns it into pixels. With radii 17 and 10 the
    // centre gives -10. Along the longer axis the distance comes out too small.
    return (k - 1.0) * std::min(rx, ry);
}

Rgb Background(double u, double v) {
    const Rgb deep{0.06, 0.10, 0.28}, warm{0.95, 0.62, 0.30};
    Rgb c = Mix(deep, warm, Clamp01(0.55 * u + 0.45 * v));
    // Darkens towards the corners, where both squares are 0.25: 1 - 0.35 * 0.5 = 0.825.
    const double vignette = 1.0 - 0.35 * ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5));
    return {c.r * vignette, c.g * vignette, c.b * vignette};
}

// x and y are pixels from the face's centre, y pointing down, and s is the head's radius. The
// features scale with s, while the edges drawn through Cover stay one pixel soft at any size.
Rgb Face(double x, double y, double s, const Rgb &under) {
    // Head: a shaded sphere.
    const double hx = 0, hy = 0, hr = 1.0 * s;
    const double dist = std::sqrt((x - hx) * (x - hx) + (y - hy) * (y - hy));
    const double head = Cover(dist - hr);
    if (head <= 0) return under;
    const double nx = (x - hx) / hr, ny = (y - hy) / hr;
    // In the soft edge just outside the disc the difference is negative; the max keeps the square
    // root real.
    const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
    // The light comes from the upper left and the front; 0.25 is added everywhere so that the far
    // side is not black.
    const double light = Clamp01(0.25 + 0.75 * (-0.45 * nx - 0.55 * ny + 0.70 * nz));
    const Rgb skin{0.96, 0.78, 0.64};
    Rgb c{skin.r * light, skin.g * light, skin.b * light};

    // Hair: the top of the head above a wavy line.
    const double fringe = -0.35 * s + 0.07 * s * std::sin(x / s * 9.0);
    if (y < fringe) {
        const double t = Clamp01((fringe - y) / 2.0);
        const Rgb hair{0.22 * light + 0.05, 0.12 * light + 0.03, 0.06 * light + 0.02};
        c = Mix(c, hair, t);
    }
    // Brows: thick arcs.
    for (int side = -1; side <= 1; side += 2) {
        const double bx = side * 0.36 * s, by = -0.12 * s;
        const double ring = std::fabs(std::sqrt((x - bx) * (x - bx) + (y - by - 0.25 * s) *
                                                                        (y - by - 0.25 * s)) -
                                      0.33 * s);
        // The ring's centre lies 0.25 s below the brow and its radius is 0.33 s, so its top is
        // 0.08 s above by. These limits keep that top arc and drop the rest of the ring.
        if (y < by + 0.02 * s && std::fabs(x - bx) < 0.2 * s) {
            c = Mix(c, Rgb{0.18, 0.10, 0.05}, Cover(ring - 0.035 * s));
        }
    }
    // Eyes: white, iris, pupil, highlight.
    for (int side = -1; side <= 1; side += 2) {
        const double ex = side * 0.36 * s, ey = -0.02 * s;
        c = Mix(c, Rgb{0.97, 0.97, 0.95}, Cover(EllipseDistance(x, y, ex, ey, 0.17 * s, 0.10 * s)));
        const double r = std::sqrt((x - ex) * (x - ex) + (y - ey) * (y - ey));
        // Drawn from large to small, since each disc covers the one before.
        c = Mix(c, Rgb{0.15, 0.35, 0.60}, Cover(r - 0.075 * s));
        c = Mix(c, Rgb{0.02, 0.02, 0.03}, Cover(r - 0.035 * s));
        // The highlight sits up and to the left of the pupil's centre, on the side the light comes
        // from.
        const double hr2 = std::sqrt((x - ex + 0.025 * s) * (x - ex + 0.025 * s) +
                                     (y - ey + 0.025 * s) * (y - ey + 0.025 * s));
        c = Mix(c, Rgb{1, 1, 1}, Cover(hr2 - 0.015 * s));
    }
    // Nose: a soft shadow on one side.
    {
        const double d = EllipseDistance(x, y, 0.04 * s, 0.22 * s, 0.07 * s, 0.16 * s);
        // d is negative inside. The shade grows from 0 at the outline to 0.35 at a depth of 0.05
        // s; half that depth gives 0.175.
        const double shade = Clamp01(-d / (0.05 * s)) * 0.35;
        c = {c.r * (1 - shade), c.g * (1 - shade), c.b * (1 - shade)};
    }
    // Smile: the lower part of a ring.
    {
        const double mx = 0, my = 0.18 * s, mr = 0.42 * s;
        const double ring = std::fabs(std::sqrt((x - mx) * (x - mx) + (y - my) * (y - my)) - mr);
        if (y > my + 0.15 * s) c = Mix(c, Rgb{0.70, 0.12, 0.15}, Cover(ring - 0.04 * s));
    }
    // The head's coverage comes last, so that the features and the hair end at its outline.
    return Mix(under, c, head);
}

}  // namespace

Rgba DrawTestCard(int width, int height) {
    Rgba out(width, height, Sample::k8);
    const double W = width, H = height;
    const double face_cx = 0.47 * W, face_cy = 0.47 * H, face_s = 0.30 * H;
    // Zone plate and gratings on the right.
    const double zx0 = 0.76 * W, zy0 = 0.06 * H, zsize = 0.38 * H;
    const double gx0 = 0.76 * W, gy0 = 0.50 * H, gw = 0.20 * W, gh = 0.22 * H;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double u = px / W, v = py / H;
            Rgb c = Background(u, v);

            // Left: a grey ramp and a hue sweep, top to bottom.
            if (u < 0.05) {
                // Black down to v = 0.05, white from v = 0.80 on.
                const double g = Clamp01((v - 0.05) / 0.75);
                c = v < 0.82 ? Rgb{g, g, g} : c;
            } else if (u < 0.10 && v < 0.82) {
                const Rgb h = Hue(Clamp01((v - 0.05) / 0.75));
                const double sat = Clamp01((u - 0.05) / 0.05);
                c = Mix(Rgb{0.5, 0.5, 0.5}, h, sat);
            }

            // Bottom: colour bars and a grey step wedge.
            if (v >= 0.84) {
                static const Rgb bars[8] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                            {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
                if (v < 0.92) {
                    c = bars[std::min(7, static_cast<int>(u * 8.0))];
                } else {
                    // u stays below 1, so the floor runs from 0 to 10: eleven steps from 0 to 1.
                    // At u = 0.5 it is 5, a grey of 0.5.
                    const double step = std::floor(u * 11.0) / 10.0;
                    c = {step, step, step};
                }
            }

            // Right: zone plate.
            if (px >= zx0 && px < zx0 + zsize && py >= zy0 && py < zy0 + zsize) {
                const double dx = px - (zx0 + zsize / 2), dy = py - (zy0 + zsize / 2);
                const double r2 = dx * dx + dy * dy;
                // The rings get finer outwards: the phase grows by 2 * pi * r / (0.9 * zsize) per
                // pixel. At r = 0.45 * zsize that is pi, one cycle in two pixels, the finest a
                // pixel grid can show, just inside the square's edge at 0.5 * zsize.
                const double g = 0.5 + 0.5 * std::cos(3.14159265358979 * r2 / (zsize * 0.9));
                c = {g, g, g};
            }
            // Right: line gratings of 1, 2, 3 and 4 pixels, and a checkerboard.
            if (px >= gx0 && px < gx0 + gw && py >= gy0 && py < gy0 + gh) {
                const int col = static_cast<int>((px - gx0) / (gw / 5.0));
                const int lx = static_cast<int>(px - gx0), ly = static_cast<int>(py - gy0);
                int on;
                if (col < 4) {
                    const int period = col + 1;
                    // Horizontal lines as thick as the period: in column 2 rows 0 to 2 are dark
                    // and rows 3 to 5 light.
                    on = (ly / period) % 2;
                } else {
                    on = (lx + ly) % 2;
                }
                const double g = on ? 0.95 : 0.05;
                c = {g, g, g};
            }

            c = Face((px - face_cx), (py - face_cy), face_s, c);

            // Widened before the multiplication, so that the offset in a large picture does not
            // overflow an int.
            uint8_t *o = out.U8() + (static_cast<size_t>(y) * width + x) * 4;
            // Adding 0.5 rounds to nearest. The clamp keeps the sum at 255.5 or less, which still
            // fits a byte.
            o[0] = static_cast<uint8_t>(Clamp01(c.r) * 255.0 + 0.5);
            o[1] = static_cast<uint8_t>(Clamp01(c.g) * 255.0 + 0.5);
            o[2] = static_cast<uint8_t>(Clamp01(c.b) * 255.0 + 0.5);
            o[3] = 255;
        }
    }
    return out;
}

}  // namespace dwcli
