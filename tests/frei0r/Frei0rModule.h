// The built frei0r module, loaded as a host loads it, and the reference
// frames of the dotweaver command for the same controls.
#pragma once

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" {
#include <frei0r.h>
}

namespace f0rtest {

struct Module {
    void *handle = nullptr;
    int (*init)();
    void (*deinit)();
    void (*get_plugin_info)(f0r_plugin_info_t *);
    void (*get_param_info)(f0r_param_info_t *, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*set_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*get_param_value)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *);
    void (*update2)(f0r_instance_t, double, const uint32_t *, const uint32_t *, const uint32_t *,
                    uint32_t *);

    int ParamCount() {
        f0r_plugin_info_t info{};
        get_plugin_info(&info);
        return info.num_params;
    }
    // Index of the parameter with this name, or -1.
    int IndexOf(const std::string &name) {
        for (int i = 0; i < ParamCount(); ++i) {
            f0r_param_info_t p{};
            get_param_info(&p, i);
            if (p.name && name == p.name) return i;
        }
        return -1;
    }
};

// A settings case: controls as the command's --set takes them.
struct Control {
    std::string label;
    std::string text;  // as the command's --set takes it
};

struct Case {
    const char *name;
    std::vector<Control> controls;
};

// Opens the module at `path` as a host opens it and calls f0r_init.
inline Module Open(const std::string &path) {
    Module mod;
    mod.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!mod.handle) {
        ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
        return mod;
    }
    auto sym = [&](const char *name) {
        void *p = dlsym(mod.handle, name);
        if (!p) ADD_FAILURE() << "module lacks " << name;
        return p;
    };
    mod.init = reinterpret_cast<int (*)()>(sym("f0r_init"));
    mod.deinit = reinterpret_cast<void (*)()>(sym("f0r_deinit"));
    mod.get_plugin_info =
        reinterpret_cast<void (*)(f0r_plugin_info_t *)>(sym("f0r_get_plugin_info"));
    mod.get_param_info =
        reinterpret_cast<void (*)(f0r_param_info_t *, int)>(sym("f0r_get_param_info"));
    mod.construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(sym("f0r_construct"));
    mod.destruct = reinterpret_cast<void (*)(f0r_instance_t)>(sym("f0r_destruct"));
    mod.set_param_value = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(
        sym("f0r_set_param_value"));
    mod.get_param_value = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(
        sym("f0r_get_param_value"));
    mod.update = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t *,
                                           uint32_t *)>(sym("f0r_update"));
    mod.update2 = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t *,
                                            const uint32_t *, const uint32_t *, uint32_t *)>(
        sym("f0r_update2"));
    if (mod.init) mod.init();
    return mod;
}

// Loads the module once for the whole program (a host keeps it loaded).
inline Module &Load() {
    static Module m = Open(DOTWEAVER_FREI0R_PATH);
    return m;
}

// An RGBA8888 picture with every kind of pixel: ramps, hues, a soft alpha
// edge and fully transparent corners.
inline std::vector<uint8_t> TestPicture(int w, int h) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>((x * 255) / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<uint8_t>((y * 255) / (h > 1 ? h - 1 : 1));
            p[2] = static_cast<uint8_t>(((x + y) * 37) & 255);
            const int edge = x + y - (w + h) / 4;
            p[3] = static_cast<uint8_t>(edge < 0 ? 0 : (edge > 40 ? 255 : edge * 6));
        }
    }
    return px;
}

inline std::string TempPath(const std::string &name) {
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string part = std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
    for (char &c : part) {
        if (c == '/') c = '_';
    }
    // The process id keeps runs of other build trees on this machine apart.
    return ::testing::TempDir() + "dotweaver_frei0r_" + std::to_string(getpid()) + "_" + part;
}

// Runs `body` with standard error going to a file; returns what it wrote.
template <class F>
std::string CaptureStderr(F body) {
    const std::string path = TempPath("stderr.txt");
    std::fflush(stderr);
    const int saved = dup(2);
    FILE *f = std::fopen(path.c_str(), "w");
    dup2(fileno(f), 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(f);
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::remove(path.c_str());
    return s.str();
}

inline std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// The command's render of a raw RGBA picture with these --set items.
inline std::vector<uint8_t> CommandRender(const std::vector<uint8_t> &rgba, int w, int h,
                                          const std::vector<std::string> &sets) {
    static int runs = 0;
    const std::string tag = std::to_string(++runs);
    const std::string in = TempPath("in" + tag + ".rgba"), out = TempPath("out" + tag + ".rgba");
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char *>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    }
    std::string cmd = Quote(DOTWEAVER_CLI_PATH) + " render - - -q --pix-fmt rgba --size " +
                      std::to_string(w) + "x" + std::to_string(h);
    for (const std::string &s : sets) cmd += " --set " + Quote(s);
    cmd += " <" + Quote(in) + " >" + Quote(out);
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(status, 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    const std::string bytes = s.str();
    std::remove(in.c_str());
    std::remove(out.c_str());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Index of the first differing byte, or -1.
inline long FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return static_cast<long>(i);
    }
    return -1;
}

}  // namespace f0rtest
