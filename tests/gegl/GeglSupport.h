// GEGL in the test process, with the built operation on its module path,
// and the float pictures the tests hand to the gegl and dotweaver commands.
//
// Pictures are 32-bit float TIFFs with unassociated (straight) alpha: GEGL
// loads and saves them as R'G'B'A float, the operation's own format, and the
// command reads and writes them as stored, so both render the same floats.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gegl.h>
#include <gegl-paramspecs.h>
#include <gtest/gtest.h>

#include "controls/ValueText.h"

namespace gegltest {

// A label as the operation names its property or choice: the naming rule
// the command's flags use too (its cases are pinned in the control-value
// tests).
inline std::string Kebab(const std::string &label) { return dwcore::valuetext::KebabName(label); }

constexpr const char *kOperation = "dotweaver:halftone";

// GEGL_PATH replaces GEGL's own folder of operations: the build's module
// folder, then the system's (for the loaders and savers).
inline std::string GeglPath() {
    const std::string folder = std::filesystem::path(DOTWEAVER_GEGL_MODULE).parent_path().string();
    return folder + ":" + DOTWEAVER_GEGL_SYSTEM_DIR;
}

// GEGL, initialised once with the build's module on its path.
inline void StartGegl() {
    static bool started = false;
    if (started) return;
    setenv("GEGL_PATH", GeglPath().c_str(), 1);
    gegl_init(nullptr, nullptr);
    started = true;
}

inline const Babl *FloatFormat() { return babl_format("R'G'B'A float"); }

struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgba;  // R'G'B'A, straight alpha
};

// A deterministic test picture: smooth ramps and blobs, with noise, so that
// every tone and every shape size shows up; alpha 1 unless `with_alpha`.
inline Picture TestPicture(int w, int h, bool with_alpha) {
    Picture p;
    p.width = w;
    p.height = h;
    p.rgba.resize(size_t(w) * h * 4);
    uint32_t seed = 0x9e3779b9u ^ uint32_t(w * 7919 + h);
    auto noise = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return float(seed & 0xffff) / 65535.0f;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float *px = &p.rgba[(size_t(y) * w + x) * 4];
            const float u = w > 1 ? float(x) / float(w - 1) : 0.5f;
            const float v = h > 1 ? float(y) / float(h - 1) : 0.5f;
            px[0] = 0.85f * u + 0.15f * noise();
            px[1] = 0.85f * v + 0.15f * noise();
            px[2] = 0.5f + 0.45f * std::sin(9.0f * u * v + 2.0f * u) * noise();
            px[3] = with_alpha ? (u < 0.2f ? 0.0f : (0.25f + 0.75f * noise())) : 1.0f;
        }
    }
    return p;
}

inline GeglBuffer *ToBuffer(const Picture &p) {
    const GeglRectangle r = {0, 0, p.width, p.height};
    GeglBuffer *b = gegl_buffer_new(&r, FloatFormat());
    gegl_buffer_set(b, &r, 0, FloatFormat(), p.rgba.data(), GEGL_AUTO_ROWSTRIDE);
    return b;
}

inline Picture FromBuffer(GeglBuffer *b) {
    Picture p;
    const GeglRectangle *r = gegl_buffer_get_extent(b);
    p.width = r->width;
    p.height = r->height;
    p.rgba.resize(size_t(p.width) * p.height * 4);
    gegl_buffer_get(b, r, 1.0, FloatFormat(), p.rgba.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    return p;
}

// Writes a float TIFF through GEGL's own saver.
inline void SaveTiff(const Picture &p, const std::string &path) {
    StartGegl();
    GeglBuffer *b = ToBuffer(p);
    GeglNode *graph = gegl_node_new();
    GeglNode *src = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer", b, nullptr);
    GeglNode *save = gegl_node_new_child(graph, "operation", "gegl:tiff-save", "path", path.c_str(), nullptr);
    gegl_node_link(src, save);
    gegl_node_process(save);
    g_object_unref(graph);
    g_object_unref(b);
}

// Reads a picture through GEGL's loader; `format` receives the format it
// loaded in (the pixels are R'G'B'A float in any case).
inline Picture LoadPicture(const std::string &path, std::string *format = nullptr) {
    StartGegl();
    GeglNode *graph = gegl_node_new();
    GeglBuffer *b = nullptr;
    GeglNode *load = gegl_node_new_child(graph, "operation", "gegl:load", "path", path.c_str(), nullptr);
    GeglNode *sink = gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer", &b, nullptr);
    gegl_node_link(load, sink);
    gegl_node_process(sink);
    Picture p;
    if (b) {
        if (format) *format = babl_get_name(gegl_buffer_get_format(b));
        p = FromBuffer(b);
        g_object_unref(b);
    }
    g_object_unref(graph);
    return p;
}

// Index of the first differing float (by bits), or -1 when identical.
inline long FirstDifference(const Picture &a, const Picture &b) {
    if (a.width != b.width || a.height != b.height) return 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        if (std::memcmp(&a.rgba[i], &b.rgba[i], sizeof(float)) != 0) return long(i);
    }
    return -1;
}

inline std::string Describe(const Picture &a, const Picture &b, long i) {
    std::ostringstream s;
    if (a.width != b.width || a.height != b.height) {
        s << "sizes differ: " << a.width << "x" << a.height << " and " << b.width << "x" << b.height;
        return s.str();
    }
    const long px = i / 4;
    s << "pixel (" << px % a.width << ", " << px / a.width << ") channel " << i % 4 << ": "
      << a.rgba[size_t(i)] << " and " << b.rgba[size_t(i)];
    return s.str();
}

inline std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Outcome {
    int code;
    std::string out, err;
};

// Runs a shell command line, with its output and errors kept.
inline Outcome Shell(const std::string &cmd, const std::string &dir) {
    const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
    const int status = std::system((cmd + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    auto slurp = [](const std::string &path) {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return o;
}

// A fresh folder of the test's own, removed at the end.
class TempDir {
public:
    explicit TempDir(const std::string &name) {
        path_ = (std::filesystem::temp_directory_path() /
                 ("dotweaver-gegl-" + name + "-" + std::to_string(getpid())))
                    .string();
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &file) const { return path_ + "/" + file; }

private:
    std::string path_;
};

}  // namespace gegltest
