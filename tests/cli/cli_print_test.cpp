// Print outputs of `dotweaver render`: SVG and PDF drawn from the render
// core's dots agree with the raster render of the same settings, block by
// block, once rasterised by independent renderers (rsvg-convert, pdftoppm);
// stages with no vector form are refused; ink plates recompose the
// composite; resolution tags and the ruling.
#ifdef DOTWEAVER_IMAGE_FILES

#include <cmath>
#include <regex>

#include "cli/CliImageFiles.h"
#include "cli/CliTestSupport.h"

namespace clitest {
namespace {

// Draws one synthetic picture, sends it through the command in several output forms and compares
// the results as ink coverage in 0..1, three values per source pixel. InkOf brings each file to
// that common form whatever its scale, RenderAll collects the raster, SVG and PDF versions, and
// Compare reduces a pair to two differences with fixed limits. The other tests read plates, tags
// and messages directly. This size is shared by all of them: 112 x 80 divides into 7 x 5 whole
// blocks of 16 pixels, so no block mean rests on a cut-off strip.
constexpr int kW = 112, kH = 80;

// An opaque source with ramps, a soft disc and a hard edge: every tone.
std::string WriteSource(const std::string &dir) {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t *p = &px[(static_cast<size_t>(y) * kW + x) * 4];
            // Distance from (70, 38) in units of the radius, 30 pixels, so the disc lies wholly
            // inside the picture. Blue climbs from 0 at the centre to nearly 255 at the rim; the d
            // < 1 test also keeps the value within a byte before the cast.
            const double d = std::hypot(x - 70.0, y - 38.0) / 30.0;
            // Dividing by kW - 1 rather than kW makes the last column reach exactly 255, so the
            // ramp covers both ends of the scale.
            p[0] = static_cast<uint8_t>(255.0 * x / (kW - 1));
            p[1] = static_cast<uint8_t>(255.0 * y / (kH - 1));
            p[2] = static_cast<uint8_t>(d < 1 ? 255.0 * d : (x < 20 ? 30 : 220));
            p[3] = 255;
        }
    }
    // No separator is added here, so dir has to end in one.
    const std::string path = dir + "source.png";
    WriteRgba(path, kW, kH, px);
    return path;
}

bool HaveTool(const char *name) {
    // The shell's own lookup exits with 0 only if it can resolve the name, so the tool itself is
    // never started.
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The renderers rasterise at this many times the source's size, averaged
// back to it: at 1:1 both shave their fills (measured on discs of radius 3
// px: rsvg-convert's coverage 4 % short, pdftoppm's 7 %), which is theirs,
// not the file's.
constexpr int kZoom = 8;
// pdftoppm's fills stay short by about a tenth of a device pixel at any
// size: 16 times makes that a hundredth of a source pixel.
constexpr int kPdfZoom = 16;

// Ink coverage per source pixel and channel (3 per pixel), from an 8-bit
// file `zoom` times the source's size, averaged over each zoom x zoom block:
// 1 - the channel over white, or (alpha_only) the alpha in every channel.
std::vector<double> InkOf(const std::string &path, bool alpha_only, int zoom = 1) {
    OIIO::ImageSpec spec;
    const std::vector<uint8_t> s = ReadSamples<uint8_t>(path, &spec);
    const int n = spec.nchannels;
    // A wrong size is recorded as a failure and gives an empty vector. Compare treats that as
    // total disagreement, so the caller can carry on without indexing past the samples.
    if (spec.width != kW * zoom || spec.height != kH * zoom) {
        ADD_FAILURE() << path << " is " << spec.width << "x" << spec.height;
        return {};
    }
    std::vector<double> ink(static_cast<size_t>(kW) * kH * 3, 0.0);
    // Each sample's part of a block's mean: at zoom 8 a source pixel sums 64 samples, each
    // weighing 1/64.
    const double share = 1.0 / (zoom * zoom);
    for (int y = 0; y < spec.height; ++y) {
        for (int x = 0; x < spec.width; ++x) {
            const uint8_t *p = &s[(static_cast<size_t>(y) * spec.width + x) * n];
            // With two or four channels the last one is alpha; grey and RGB files count as opaque.
            const double a = n == 4 || n == 2 ? p[n - 1] / 255.0 : 1.0;
            // Integer division finds the source pixel a sample belongs to: at zoom 8, sample (17,
            // 9) adds to pixel (2, 1).
            double *q = &ink[(static_cast<size_t>(y / zoom) * kW + x / zoom) * 3];
            for (int c = 0; c < 3; ++c) {
                const double v = p[n >= 3 ? c : 0] / 255.0;
                // The inner sum lays straight colour over white. With v = 0.25 and a = 0.5 the
                // result is 0.625, so the ink is 0.375. A grey file gives the same value to all
                // three channels.
                q[c] += share * (alpha_only ? a : 1.0 - (v * a + (1.0 - a)));
            }
        }
    }
    return ink;
}

// Both figures start at 1, complete disagreement, so a comparison that could not be made never
// passes.
struct Agreement {
    double worst_block = 1;  // largest difference of a 16 x 16 block's mean coverage
    double whole = 1;        // difference of the whole picture's mean coverage
    // Both limits are needed. Blocks that err in opposite directions cancel out in the whole,
    // while a bias of 1 % everywhere stays under the block limit and is caught only by the whole.
    // In a 256-pixel block, 2 % is about 5 pixels of full ink.
    bool Holds() const { return worst_block <= 0.02 && whole <= 0.005; }
};

std::ostream &operator<<(std::ostream &o, const Agreement &a) {
    return o << "worst block " << a.worst_block * 100 << " %, whole " << a.whole * 100 << " %";
}

// Each channel is judged separately and the worst one is kept, so an error in a single ink is not
// diluted by the other two.
Agreement Compare(const std::vector<double> &a, const std::vector<double> &b) {
    Agreement g;
    if (a.size() != b.size() || a.size() != static_cast<size_t>(kW) * kH * 3) return g;
    g.worst_block = 0;
    for (int c = 0; c < 3; ++c) {
        double sa = 0, sb = 0;
        for (int by = 0; by < kH; by += 16) {
            for (int bx = 0; bx < kW; bx += 16) {
                double ba = 0, bb = 0;
                int n = 0;
                // The bounds are clamped to the picture and n counts the pixels really visited, so
                // the mean would stay right for a size that is not a multiple of 16.
                for (int y = by; y < std::min(kH, by + 16); ++y) {
                    for (int x = bx; x < std::min(kW, bx + 16); ++x, ++n) {
                        const size_t i = (static_cast<size_t>(y) * kW + x) * 3 + c;
                        ba += a[i], bb += b[i];
                    }
                }
                sa += ba, sb += bb;
                // The difference is taken after summing, not pixel by pixel. Edges smoothed
                // differently within a block therefore cancel, and only ink that is missing, added
                // or moved to another block counts.
                g.worst_block = std::max(g.worst_block, std::fabs(ba - bb) / n);
            }
        }
        // Clears the initial 1 on the first channel only; later channels keep the maximum so far.
        // Without this the maximum below could never drop under 1.
        g.whole = c == 0 ? 0 : g.whole;
        g.whole = std::max(g.whole, std::fabs(sa - sb) / (static_cast<double>(kW) * kH));
    }
    return g;
}

// Three coverage arrays in InkOf's layout, comparable index by index; one is empty if its file had
// the wrong size.
struct Rendered {
    std::vector<double> raster, svg, pdf;
};

// The raster, the SVG and the PDF of one set of controls, rasterised.
Rendered RenderAll(const std::string &dir, const std::string &src, const std::string &controls,
                   bool transparent) {
    // The file names are fixed, so each call overwrites the previous outputs in dir. The files
    // stay there afterwards, and the oversized-circle test edits the dots.svg left by its own
    // call.
    Rendered r;
    const std::string q = " -q " + controls;
    CliRun run = Dotweaver("render " + Quote(src) + " " + Quote(dir + "raster.png") + q);
    // Non-fatal checks are used because the fatal ones cannot leave a function that returns a
    // value; a failed step is recorded and the remaining ones still run.
    EXPECT_EQ(run.code, 0) << run.err;
    run = Dotweaver("render " + Quote(src) + " " + Quote(dir + "dots.svg") + q);
    EXPECT_EQ(run.code, 0) << run.err;
    run = Dotweaver("render " + Quote(src) + " " + Quote(dir + "dots.pdf") + q);
    EXPECT_EQ(run.code, 0) << run.err;
    const std::string zoom = std::to_string(kZoom);
    run = Shell("rsvg-convert -z " + zoom + " " + Quote(dir + "dots.svg") + " -o " +
                    Quote(dir + "svg.png"),
                dir);
    EXPECT_EQ(run.code, 0) << run.err;
    // At 72 dpi a PDF point becomes one pixel, so 72 * 16 = 1152 dpi gives 16 pixels per source
    // pixel, provided the page is one point per pixel. InkOf's size check would expose any other
    // page size. With -singlefile the output is named pdf.ppm, without a page number.
    run = Shell("pdftoppm -r " + std::to_string(72 * kPdfZoom) + " -singlefile " +
                    Quote(dir + "dots.pdf") + " " + Quote(dir + "pdf"),
                dir);
    EXPECT_EQ(run.code, 0) << run.err;
    // With a transparent background the alpha channel is the coverage, so colour is ignored here
    // and for the SVG. The PDF side still measures darkness, which equals that coverage only where
    // the dots are black.
    r.raster = InkOf(dir + "raster.png", transparent);
    r.svg = InkOf(dir + "svg.png", transparent, kZoom);
    // A PDF page is white under everything: its ink is the coverage.
    r.pdf = InkOf(dir + "pdf.ppm", false, kPdfZoom);
    return r;
}

// The transparent flag has to match the controls: it chooses how the files are measured and does
// not itself change the render.
struct Case {
    const char *name;
    std::string controls;
    bool transparent = false;
};

TEST(CliPrint, VectorFilesAgreeWithTheRasterBlockByBlock) {
    // A missing renderer fails the test instead of skipping it, so the comparison cannot silently
    // go unrun.
    ASSERT_TRUE(HaveTool("rsvg-convert") && HaveTool("pdftoppm"))
        << "rsvg-convert (librsvg2-bin) and pdftoppm (poppler-utils) are needed: "
           "bash scripts/deps.sh";
    const std::string dir = TestDir();
    const std::string src = WriteSource(dir);
    // The trailing space lets further options be appended directly. An unrotated cell of 16 pixels
    // is as large as one comparison block.
    const std::string cell = "--set \"Cell Size=16\" ";
    std::vector<Case> cases;
    for (const char *shape : {"Circle", "Square", "Star", "Star 2", "Hexagon", "Flower", "Number",
                              "Triangle", "Heart", "Line"}) {
        cases.push_back({shape, cell + "--set \"Shape=" + shape + "\""});
    }
    cases.push_back({"mix of five", cell + "--set \"Shape 1=Circle\" --set \"Shape 2=Line\" "
                                           "--set \"Shape 3=Star 2\" --set \"Shape 4=Heart\" "
                                           "--set \"Shape 5=Number\""});
    cases.push_back({"RGB", cell + "--set \"Color Scheme=RGB\""});
    cases.push_back({"CMYK", cell + "--set \"Color Scheme=CMYK\" --set \"Shape=Hexagon\""});
    cases.push_back({"CMYK in two spot inks, slipped plates",
                     cell + "--set \"Color Scheme=CMYK\" --set \"Cyan Ink=0,120,191\" "
                            "--set \"Magenta Ink=255,72,176\" --set \"Yellow Ink=255,255,255\" "
                            "--set \"Black Generation=50\" --set \"Misregistration=4\""});
    cases.push_back({"rotation 30", cell + "--set \"Rotation=30\""});
    cases.push_back({"rotation 45", cell + "--set \"Rotation=45\" --set \"Shape=Square\""});
    cases.push_back({"invert", cell + "--set \"Invert=on\" --set \"Contrast=140\""});
    cases.push_back({"dots past their cells", cell + "--set \"Dot Scale=200\" --set \"Shape=Square\""});
    cases.push_back({"wave", cell + "--set \"Wave Amount=15\" --set \"Wave Scale=60\""});
    cases.push_back({"wave, Line", cell + "--set \"Wave Amount=15\" --set \"Shape=Line\""});
    cases.push_back({"Transparent BG", cell + "--set \"Transparent BG=on\"", true});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Rendered r = RenderAll(dir, src, c.controls, c.transparent);
        // The raster is the reference for both, so a failure tells which vector writer departs
        // from it.
        const Agreement svg = Compare(r.raster, r.svg), pdf = Compare(r.raster, r.pdf);
        EXPECT_TRUE(svg.Holds()) << "SVG: " << svg;
        EXPECT_TRUE(pdf.Holds()) << "PDF: " << pdf;
    }
}

// The check itself: the same circles drawn 5 % too big fail it.
TEST(CliPrint, ARadiusFivePercentTooBigFailsTheCheck) {
    // Growing the radius by 5 % grows a disc's area by 1.05 squared, about 10 %. A block half
    // covered would go from 0.50 to about 0.55, well over the 2 % limit.
    const std::string dir = TestDir();
    const std::string src = WriteSource(dir);
    const Rendered r = RenderAll(dir, src, "--set \"Cell Size=16\"", false);
    // The untouched file must agree first; otherwise the disagreement expected at the end would
    // prove nothing about the radius.
    ASSERT_TRUE(Compare(r.raster, r.svg).Holds());
    // Each circle is "M x y A r r 0 0 1 x' y A r r 0 0 1 x y Z" about (x - r, y).
    const std::string svg = Slurp(dir + "dots.svg");
    // Only the start point and the first radius are captured, which is enough to rebuild the
    // circle. The rest of the pattern makes sure that both arcs and the closing Z are replaced
    // together.
    const std::regex circle(
        "M(-?[0-9.]+) (-?[0-9.]+)A(-?[0-9.]+) [0-9.]+ 0 0 1 -?[0-9.]+ -?[0-9.]+A[0-9.]+ [0-9.]+ "
        "0 0 1 -?[0-9.]+ -?[0-9.]+Z");
    std::string grown;
    size_t circles = 0;
    // Marks the end of the text already copied, so everything between two circles passes through
    // unchanged.
    auto last = svg.cbegin();
    for (std::sregex_iterator it(svg.begin(), svg.end(), circle), end; it != end; ++it) {
        const double x = std::stod((*it)[1]), y = std::stod((*it)[2]), rr = std::stod((*it)[3]);
        // Ends exactly a diameter apart in the written decimals.
        const double cx = std::round((x - rr) * 1000) / 1000, big = std::round(rr * 1050) / 1000;
        char buf[200];
        std::snprintf(buf, sizeof buf, "M%.3f %.3fA%.3f %.3f 0 0 1 %.3f %.3fA%.3f %.3f 0 0 1 %.3f %.3fZ",
                      cx + big, y, big, big, cx - big, y, big, big, cx + big, y);
        grown.append(last, (*it)[0].first);
        grown += buf;
        last = (*it)[0].second;
        ++circles;
    }
    // Copies what follows the last circle, including the closing tags without which the SVG could
    // not be parsed.
    grown.append(last, svg.cend());
    // Shows that the pattern really matched the writer's path syntax; a 7 x 5 grid of cells has 35
    // places for a circle.
    ASSERT_GT(circles, 30u);
    Spit(dir + "grown.svg", grown);
    ASSERT_EQ(Shell("rsvg-convert -z " + std::to_string(kZoom) + " " + Quote(dir + "grown.svg") +
                        " -o " + Quote(dir + "grown.png"),
                    dir)
                  .code,
              0);
    const Agreement g = Compare(r.raster, InkOf(dir + "grown.png", false, kZoom));
    EXPECT_FALSE(g.Holds()) << g;
}

TEST(CliPrint, StagesWithNoVectorFormAreRefusedInOneLine) {
    const std::string dir = TestDir();
    const std::string src = WriteSource(dir);
    // Each row pairs one setting, enough by itself to cause the refusal, with the control name the
    // message must contain.
    const struct {
        const char *controls, *names;
    } cases[] = {
        {"--set \"Blend Style=Hard Mix\"", "Blend Style"},
        {"--set \"Grain=20\"", "Grain"},
        {"--set \"Black Wear=10\"", "Black Wear"},
        {"--set \"Paper Tint=30\"", "Paper Tint"},
        {"--set \"Mix=99\"", "Mix"},
        {"--set \"Gradient Amount=50\"", "Gradient Amount"},
    };
    for (const auto &c : cases) {
        for (const char *ext : {"svg", "pdf"}) {
            SCOPED_TRACE(std::string(c.names) + " " + ext);
            const std::string out = dir + "refused." + ext;
            // Plates are requested too, so files written before the refusal would show up in the
            // directory check at the end.
            const CliRun run =
                Dotweaver("render " + Quote(src) + " " + Quote(out) + " --separations " + c.controls);
            EXPECT_EQ(run.code, 2);
            EXPECT_TRUE(OneLine(run.err)) << run.err;
            EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
            // The message must also say what to set, not just which control is in the way.
            EXPECT_NE(run.err.find("set "), std::string::npos) << run.err;
        }
    }
    // Checked once after all twelve runs: only the source may remain, with no output, plate or
    // temporary file.
    EXPECT_EQ(FilesIn(dir), std::set<std::string>{"source.png"});
}

// Reads an 8- or 16-bit grey or RGB(A) file's first channel as 0..1.
std::vector<double> FirstChannel(const std::string &path, OIIO::ImageSpec *spec) {
    // The caller must pass a real spec: it is filled by the read and then used for the size and
    // the channel stride.
    const std::vector<float> s = ReadSamples<float>(path, spec);
    std::vector<double> v(static_cast<size_t>(spec->width) * spec->height);
    for (size_t i = 0; i < v.size(); ++i) v[i] = s[i * spec->nchannels];
    return v;
}

TEST(CliPrint, PlatesRecomposeTheCompositeAndCarryTheResolution) {
    const std::string dir = TestDir();
    const std::string src = WriteSource(dir);
    const std::string controls =
        " -q --set \"Cell Size=7\" --set \"Color Scheme=CMYK\" --dpi 300 --separations";
    for (const char *ext : {"png", "tif"}) {
        SCOPED_TRACE(ext);
        const std::string out = dir + "print." + ext;
        const CliRun run = Dotweaver("render " + Quote(src) + " " + Quote(out) + controls);
        ASSERT_EQ(run.code, 0) << run.err;
        OIIO::ImageSpec spec;
        const std::vector<uint8_t> composite = ReadSamples<uint8_t>(out, &spec);
        EXPECT_NEAR(spec.get_float_attribute("XResolution"), 300.0f, 0.01f);
        std::vector<std::vector<double>> plates;
        // The order matters to the check below: cyan, magenta and yellow stand at the indices of
        // the red, green and blue channels they darken, and black is at 3.
        for (const char *ink : {"cyan", "magenta", "yellow", "black"}) {
            OIIO::ImageSpec ps;
            plates.push_back(FirstChannel(dir + "print." + ink + "." + ext, &ps));
            EXPECT_EQ(ps.nchannels, 1);
            EXPECT_EQ(ps.width, kW);
            EXPECT_NEAR(ps.get_float_attribute("XResolution"), 300.0f, 0.01f);
            EXPECT_NEAR(ps.get_float_attribute("YResolution"), 300.0f, 0.01f);
            // Either spelling of the unit is accepted, so the check does not depend on which one a
            // format's reader reports.
            const std::string unit = ps.get_string_attribute("ResolutionUnit");
            EXPECT_TRUE(unit == "in" || unit == "inch") << unit;
        }
        // Ideal inks: each channel is its plate's paper times the black's.
        int worst = 0;
        double inked = 0;
        for (size_t i = 0; i < plates[0].size(); ++i) {
            for (int c = 0; c < 3; ++c) {
                // Plate values are bare paper, 1 meaning no ink. Cyan at 0.5 and black at 0.8
                // leave 0.4 of the light, so red should be 102. One level of difference is allowed
                // for rounding.
                const double v = plates[c][i] * plates[3][i] * 255.0;
                worst = std::max(worst, std::abs(composite[i * spec.nchannels + c] -
                                                 static_cast<int>(std::lround(v))));
                // Sums the ink of the three colour plates, leaving black out. Blank plates beside
                // a white composite would satisfy the product test, so this total must also exceed
                // a tenth of the pixel count, 896.
                inked += 1.0 - plates[c][i];
            }
        }
        EXPECT_LE(worst, 1);
        EXPECT_GT(inked, 0.1 * plates[0].size());  // the plates are not blank
    }
}

TEST(CliPrint, OneBitPlatesHoldOnlyZeroAndOne) {
    const std::string dir = TestDir();
    const std::string src = WriteSource(dir);
    const CliRun run = Dotweaver("render " + Quote(src) + " " + Quote(dir + "film.tif") +
                                 " -q --set \"Cell Size=7\" --separations --separation-bits 1");
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char *name : {"film.black.tif"}) {
        auto in = OIIO::ImageInput::open(dir + name);
        ASSERT_TRUE(in);
        // The stored depth has to be read from this attribute, because OpenImageIO presents
        // one-bit samples as bytes.
        EXPECT_EQ(in->spec().get_int_attribute("oiio:BitsPerSample"), 1);
        std::vector<uint8_t> px(static_cast<size_t>(kW) * kH);
        // Reads channel 0 alone, which fits the one byte per pixel in px; converted to 8 bits, the
        // two stored values become 0 and 255.
        ASSERT_TRUE(in->read_image(0, 0, 0, 1, OIIO::TypeDesc::UINT8, px.data()));
        size_t black = 0, white = 0;
        size_t other = 0;
        for (uint8_t v : px) {
            if (v == 0) {
                ++black;
            } else if (v == 255) {
                ++white;
            } else {
                ++other;
            }
        }
        EXPECT_EQ(other, 0u);
        // At least a tenth of each value is required, since a plate of one solid tone would also
        // hold nothing in between.
        EXPECT_GT(black, px.size() / 10);
        EXPECT_GT(white, px.size() / 10);
    }
    // JPEG cannot store one-bit samples, so the combination is refused as a usage error.
    EXPECT_EQ(Dotweaver("render " + Quote(src) + " " + Quote(dir + "film.jpg") +
                        " --separations --separation-bits 1")
                  .code,
              2);
}

TEST(CliPrint, VectorPlatesAndPageSize) {
    const std::string dir = TestDir();
    const std::string src = WriteSource(dir);
    // Run without -q, because the ruling message is looked for on the error stream.
    const CliRun run =
        Dotweaver("render " + Quote(src) + " " + Quote(dir + "poster.svg") +
                  " --set \"Color Scheme=RGB\" --dpi 600 --lpi 85 --separations");
    ASSERT_EQ(run.code, 0) << run.err;
    // 600 / 85 is 7.06: Cell Size 7, a ruling of 85.71 said once.
    EXPECT_NE(run.err.find("Cell Size 7 px gives 85.71"), std::string::npos) << run.err;
    const std::string svg = Slurp(dir + "poster.svg");
    char size[80];
    // The physical size is pixels over dpi: 112 / 600 gives 0.186667 in and 80 / 600 gives
    // 0.133333 in. The file must write them with the same six significant digits.
    std::snprintf(size, sizeof size, "width=\"%.6gin\" height=\"%.6gin\"", kW / 600.0, kH / 600.0);
    EXPECT_NE(svg.find(size), std::string::npos);
    // Each ink has to appear twice: as a labelled layer in the combined file, and in a file of its
    // own where it is filled with black whatever its colour.
    for (const char *ink : {"red", "green", "blue"}) {
        EXPECT_NE(svg.find(std::string("inkscape:label=\"") + ink + "\""), std::string::npos);
        const std::string plate = Slurp(dir + "poster." + ink + ".svg");
        EXPECT_NE(plate.find(std::string("inkscape:label=\"") + ink + "\" fill=\"#000000\""),
                  std::string::npos);
    }
    // Usage errors, before any work.
    for (const char *args : {"x.svg --lpi 85", "x.svg --downsample 2", "x.png --separations --downsample 2",
                             "x.svg --dpi -3"}) {
        SCOPED_TRACE(args);
        // Each args entry begins with the output name and continues with options, so it is joined
        // to dir without quoting the whole.
        const CliRun bad = Dotweaver("render " + Quote(src) + " " + dir + args);
        EXPECT_EQ(bad.code, 2);
        EXPECT_TRUE(OneLine(bad.err)) << bad.err;
    }
    EXPECT_EQ(FilesIn(dir).count("x.svg") + FilesIn(dir).count("x.png"), 0u);
}

}  // namespace
}  // namespace clitest

#endif  // DOTWEAVER_IMAGE_FILES
