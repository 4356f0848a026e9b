// The raw-stream ffmpeg pipeline of the README's quick start, exactly as
// written there, on a short HD clip with sound made by ffmpeg itself: it
// succeeds twice in a row, keeps the audio, tags the video BT.709, and fails
// when the effect fails. docs/command.md carries the same block.

#ifndef _WIN32

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;

// The indented block of a document of the checkout (README.md, docs/...)
// that starts with "set -o pipefail", without its indent.
std::string PipelineBlock(const std::string &document) {
    std::ifstream f(std::string(DOTWEAVER_TEST_DATA_DIR) + "/../../" + document);
    std::string line, block;
    bool in = false;
    while (std::getline(f, line)) {
        if (line == "    set -o pipefail") in = true;
        if (!in) continue;
        if (line.rfind("    ", 0) != 0) break;
        block += line.substr(4) + "\n";
    }
    return block;
}

// The README's block, with the built command in place of ./build/bin/dotweaver.
std::string ReadmePipeline() {
    std::string block = PipelineBlock("README.md");
    const std::string from = "./build/bin/dotweaver";
    const size_t at = block.find(from);
    if (at != std::string::npos) block.replace(at, from.size(), Quote(DOTWEAVER_CLI_PATH));
    return block;
}

int Bash(const std::string &dir, const std::string &script, std::string *out) {
    Spit(dir + "run.sh", script);
    const std::string cmd = "cd " + Quote(dir) + " && bash run.sh >" + Quote(dir + "log.txt") +
                            " 2>&1";
    const int status = std::system(cmd.c_str());
    *out = Slurp(dir + "log.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliReadme, CommandManualCarriesTheReadmesPipeline) {
    const std::string readme = PipelineBlock("README.md");
    ASSERT_NE(readme.find("ffmpeg"), std::string::npos) << readme;
    EXPECT_EQ(PipelineBlock("docs/command.md"), readme);
}

TEST(CliReadme, RawStreamPipelineKeepsSoundTagsBt709AndFailsWithTheEffect) {
    if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    const std::string dir = TestDir();
    const std::string pipeline = ReadmePipeline();
    ASSERT_NE(pipeline.find("ffmpeg"), std::string::npos) << pipeline;
    ASSERT_NE(pipeline.find(DOTWEAVER_CLI_PATH), std::string::npos) << pipeline;
    std::string log;
    ASSERT_EQ(Bash(dir, "ffmpeg -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=24:duration=0.25 "
                        "-f lavfi -i sine=duration=0.25 -c:v libx264 -pix_fmt yuv420p "
                        "-c:a pcm_s16le -shortest input.mov\n",
                   &log),
              0)
        << log;
    for (int run = 0; run < 2; ++run) {  // the second run replaces the output
        SCOPED_TRACE(run);
        EXPECT_EQ(Bash(dir, pipeline, &log), 0) << log;
    }
    ASSERT_EQ(Bash(dir, "ffprobe -v error -show_entries stream=codec_type,color_space,"
                        "color_primaries,color_transfer -of compact output.mp4\n",
                   &log),
              0)
        << log;
    EXPECT_NE(log.find("codec_type=video|color_space=bt709|color_transfer=bt709|color_primaries=bt709"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("codec_type=audio"), std::string::npos) << log;

    // A failing effect fails the whole pipeline.
    std::string broken = pipeline;
    const size_t at = broken.find("--cell-size 12");
    ASSERT_NE(at, std::string::npos);
    broken.replace(at, 14, "--cell-size 999");
    EXPECT_NE(Bash(dir, broken, &log), 0) << log;
}

}  // namespace

#endif  // _WIN32
