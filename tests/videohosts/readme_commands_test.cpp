// The README's "Video tools" commands, with the same arguments, on small
// files: ffmpeg halftones a video and keeps its audio, GStreamer turns a PNG
// into the same PNG the command writes, melt renders a video with audio.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "frei0r/Frei0rModule.h"

namespace {

using f0rtest::Quote;

// The controls every README command sets.
const char kControls[] = "Shape=Heart;Cell Size=12";

struct Outcome {
    int code;
    std::string out, err;
};

Outcome Shell(const std::string &cmd) {
    const std::string out = f0rtest::TempPath("stdout.txt"), err = f0rtest::TempPath("stderr.txt");
    const int status = std::system((cmd + " >" + Quote(out) + " 2>" + Quote(err)).c_str());
    auto slurp = [](const std::string &p) {
        std::ifstream f(p);
        std::stringstream s;
        s << f.rdbuf();
        std::remove(p.c_str());
        return s.str();
    };
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
}

class ReadmeCommands : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef DOTWEAVER_SANITIZED_BUILD
        GTEST_SKIP() << "sanitizer build: ffmpeg, gst-launch-1.0 and melt are not instrumented "
                        "and cannot load a module built with the sanitizers";
#endif
        setenv("FREI0R_PATH",
               std::filesystem::path(DOTWEAVER_FREI0R_PATH).parent_path().string().c_str(), 1);
        dir_ = f0rtest::TempPath("");
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        dir_ += "/";
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
    }

    // A one-second H.264 clip with an AAC sound track.
    std::string VideoWithAudio() {
        const std::string file = dir_ + "input.mp4";
        const Outcome r = Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=128x72:rate=12 -f lavfi "
                            "-i sine=frequency=440:sample_rate=48000 -t 1 -c:v libx264 "
                            "-pix_fmt yuv420p -c:a aac " + Quote(file));
        EXPECT_EQ(r.code, 0) << r.err;
        return file;
    }

    // "codec_type,codec_name,frames" of every stream.
    std::string Streams(const std::string &file) {
        const Outcome r = Shell("ffprobe -v error -count_frames -show_entries "
                            "stream=codec_type,codec_name,nb_read_frames -of csv=p=0 " +
                            Quote(file));
        EXPECT_EQ(r.code, 0) << r.err;
        return r.out;
    }

    std::string dir_;
};

TEST_F(ReadmeCommands, FfmpegHalftonesAVideoAndKeepsItsAudio) {
    const std::string in = VideoWithAudio(), out = dir_ + "output.mp4";
    const Outcome r = Shell("ffmpeg -v error -y -i " + Quote(in) +
                        " -vf \"frei0r=filter_name=dotweaver:filter_params='" + kControls + "'\"" +
                        " -c:v libx264 -pix_fmt yuv420p -crf 18 -c:a copy " + Quote(out));
    ASSERT_EQ(r.code, 0) << r.err;
    // The same streams, codecs and frame counts as the input (H.264 and AAC).
    const std::string streams = Streams(in);
    EXPECT_NE(streams.find("h264,video,12"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac,audio,"), std::string::npos) << streams;
    EXPECT_EQ(Streams(out), streams);
    // The audio is the input's, packet for packet.
    const Outcome a = Shell("ffmpeg -v error -i " + Quote(in) + " -map 0:a -c copy -f md5 -");
    const Outcome b = Shell("ffmpeg -v error -i " + Quote(out) + " -map 0:a -c copy -f md5 -");
    EXPECT_EQ(a.out, b.out);
    // The picture has changed: halftoned, not passed through.
    const Outcome va = Shell("ffmpeg -v error -i " + Quote(in) + " -map 0:v -f md5 -");
    const Outcome vb = Shell("ffmpeg -v error -i " + Quote(out) + " -map 0:v -f md5 -");
    EXPECT_NE(va.out, vb.out);
}

TEST_F(ReadmeCommands, GstreamerWritesTheCommandsPicture) {
    const std::string in = dir_ + "input.png", out = dir_ + "output.png";
    const Outcome make = Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=80x45 -frames:v 1 "
                           "-pix_fmt rgba " + Quote(in));
    ASSERT_EQ(make.code, 0) << make.err;
    const Outcome r = Shell("gst-launch-1.0 -q filesrc location=" + Quote(in) +
                        " ! pngdec ! videoconvert ! video/x-raw,format=RGBA ! "
                        "frei0r-filter-dotweaver " + Quote(std::string("controls=\"") + kControls + "\"") +
                        " ! videoconvert ! pngenc ! filesink location=" + Quote(out));
    ASSERT_EQ(r.code, 0) << r.err;
    const Outcome ref = Shell(Quote(DOTWEAVER_CLI_PATH) + " render " + Quote(in) + " " +
                          Quote(dir_ + "command.png") +
                          " --depth 8 -q --set 'Shape=Heart' --set 'Cell Size=12'");
    ASSERT_EQ(ref.code, 0) << ref.err;
    const Outcome a = Shell("ffmpeg -v error -i " + Quote(out) + " -f rawvideo -pix_fmt rgba -f md5 -");
    const Outcome b = Shell("ffmpeg -v error -i " + Quote(dir_ + "command.png") +
                        " -f rawvideo -pix_fmt rgba -f md5 -");
    EXPECT_EQ(a.out, b.out);
    EXPECT_FALSE(a.out.empty());
}

TEST_F(ReadmeCommands, MeltRendersAVideoWithItsAudio) {
    const std::string in = VideoWithAudio(), out = dir_ + "output.mp4";
    const Outcome r = Shell("melt -silent " + Quote(in) + " -filter frei0r.dotweaver " +
                        Quote(std::string("controls=0=\"") + kControls + "\"") +
                        " -consumer " + Quote("avformat:" + out) + " vcodec=libx264 acodec=aac real_time=-1");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string streams = Streams(out);
    EXPECT_NE(streams.find("h264,video,12"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac,audio,"), std::string::npos) << streams;
}

}  // namespace
