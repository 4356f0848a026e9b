// The controls list reads values exactly as the command's --set does: the
// same texts are refused with the same reason, and the same texts are
// accepted with the same meaning (checked through the rendered frame).
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/Frei0rModule.h"

namespace {

using f0rtest::CaptureStderr;
using f0rtest::Module;
using f0rtest::Quote;

TEST(Frei0rSyntax, RefusesWhatTheCommandRefusesForTheSameReason) {
    // A private copy of the module: its messages are printed once per
    // process, and earlier tests of this program may have printed some.
    const std::string copy = f0rtest::TempPath("dotweaver.so");
    {
        std::ifstream from(DOTWEAVER_FREI0R_PATH, std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        to << from.rdbuf();
        ASSERT_TRUE(to.good()) << copy;
    }
    Module m = f0rtest::Open(copy);
    std::remove(copy.c_str());  // stays mapped while loaded
    ASSERT_NE(m.handle, nullptr);
    const char *items[] = {
        "Cell Size=301",       "Cell Size=abc",     "Cell Size=0x10",     "Cell Size=",
        "Shape=Hart",          "Shape=11",          "Shape 3=0",          "Rotation=nan",
        "Rotation=40000",      "Offset X=1e3",      "Start Color=1,2,300", "End Color=1,2",
        "Gradient End=1,2,3",  "Invert=maybe",       "Pre Exposure=-101",
    };
    for (const char *item : items) {
        SCOPED_TRACE(item);
        const std::string err_file = f0rtest::TempPath("command_err.txt");
        const std::string cmd = Quote(DOTWEAVER_CLI_PATH) +
                                " render - - --size 4x4 --pix-fmt rgba --set " + Quote(item) +
                                " </dev/null >/dev/null 2>" + Quote(err_file);
        const int status = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        std::ifstream in(err_file);
        std::string command_line;
        std::getline(in, command_line);
        std::remove(err_file.c_str());
        // "dotweaver: control "Label": reason"
        const std::string reason = command_line.substr(std::strlen("dotweaver: "));

        // A list of its own, so the message is new to the filter.
        const std::string list = std::string(item) + ";Cell Size=30;" + std::string(item);
        const std::string err = CaptureStderr([&] {
            f0r_instance_t inst = m.construct(16, 16);
            const char *text = list.c_str();
            m.set_param_value(inst, &text, 0);
            m.destruct(inst);
        });
        // One line (the item appears twice), with the command's reason.
        EXPECT_EQ(err, "dotweaver: controls: " + reason + "\n");
    }
}

TEST(Frei0rSyntax, AcceptsWhatTheCommandAcceptsWithTheSameMeaning) {
    Module &m = f0rtest::Load();
    ASSERT_NE(m.handle, nullptr);
    const std::vector<std::vector<std::string>> lists = {
        {"Shape=star_2", "Cell Size= 6 ", "Invert=YES"},
        {"Shape=5", "Color Scheme=rgb", "Rotation=-0.0001", "Cell Size=8"},
        {"Shape 1=heart", "Shape 2=STAR-2", "Shape 3=1", "Cell Size=5", "Transparent BG=true"},
        {"Gradient Amount=100", "Gradient Start=-3.25, 2", "Gradient End=20.5,9",
         "Start Color= 0 ,10,255", "Shape=line", "Cell Size=4"},
        {"Blend Style=hard_mix", "Pre Exposure=-100", "Threshold=0", "Mix=0"},
    };
    constexpr int kW = 23, kH = 11;
    const std::vector<uint8_t> picture = f0rtest::TestPicture(kW, kH);
    for (const std::vector<std::string> &items : lists) {
        std::string list;
        for (const std::string &i : items) list += (list.empty() ? "" : "\n") + i;
        SCOPED_TRACE(list);
        const std::vector<uint8_t> expected = f0rtest::CommandRender(picture, kW, kH, items);
        ASSERT_EQ(expected.size(), picture.size());
        f0r_instance_t inst = m.construct(kW, kH);
        const char *text = list.c_str();
        const std::string err = CaptureStderr([&] { m.set_param_value(inst, &text, 0); });
        EXPECT_EQ(err, "");
        std::vector<uint32_t> src(kW * kH), out(kW * kH);
        std::memcpy(src.data(), picture.data(), picture.size());
        m.update(inst, 0.0, src.data(), out.data());
        EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size()), 0);
        m.destruct(inst);
    }
}

}  // namespace
