// The commands of docs/video-tools.md, with the same arguments, on small
// files: ffmpeg halftones a video of any width, keeps its colour matrix,
// range and tags and its audio; GStreamer turns a PNG into the same PNG the
// command writes, and halftones a video with its audio; melt renders a
// video keeping the audio's rate and channels.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frei0r/Frei0rModule.h"

namespace {

using f0rtest::Quote;

// The controls every one of those commands sets.
const char kControls[] = "Shape=Heart;Cell Size=12";

// The ffmpeg command of docs/video-tools.md (for BT.709 video, limited range): to RGB and
// back with the input's matrix and range, padded to a multiple of 16 pixels
// wide around the filter (white, centred: the padding reads as the paper
// the filter sees beyond the frame's edges) and laid back onto a frame of
// the input's size. `video` is the encoder's options.
std::string FfmpegCommand(const std::string &in, const std::string &out, const std::string &video) {
    return std::string("ffmpeg -v error -y -i ") + f0rtest::Quote(in) +
           " -filter_complex \"[0:v]scale=in_color_matrix=bt709:in_range=tv,format=rgba,split[src][pad];"
           "[pad]pad=ceil(iw/16)*16:ih:(ow-iw)/2:0:white,"
           "frei0r=filter_name=dotweaver:filter_params='" + kControls + "'[dots];"
           "[src][dots]overlay=(W-w)/2:0:format=rgb,"
           "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p[v]\""
           " -map '[v]' -map '0:a?' " + video +
           " -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv"
           " -c:a copy " + f0rtest::Quote(out);
}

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
    const Outcome r = Shell(FfmpegCommand(in, out, "-c:v libx264 -crf 18"));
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

// The ffmpeg command on BT.709 clips whose widths are and are not a
// multiple of 16 (portrait phone video among them). Each frame of the
// output is compared with the command's render of the same decoded frame:
//   reference = the input frame decoded to RGBA with BT.709 limited range
//               (the command's own first step), rendered by `dotweaver
//               render --depth 8`, converted back to 4:2:0 with BT.709
//               limited range (the command's own last step);
//   output    = the ffmpeg command with its encoder made lossless (-qp 0
//               for -crf 18, nothing else changed), decoded.
// They must be equal byte for byte, which a skewed frame or another matrix
// cannot be. The documented command itself, as written, must keep the colour
// tags and the audio packets.
class ReadmeFfmpegSizes : public ReadmeCommands,
                          public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(ReadmeFfmpegSizes, EveryFrameIsTheCommandsRenderWithTheInputsColour) {
    const int w = GetParam().first, h = GetParam().second;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string in = dir_ + "input.mp4";
    // Two frames at 25 frames/s, with an AAC track (44.1 kHz mono).
    Outcome r = Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -f lavfi "
                      "-i sine=frequency=440:sample_rate=44100 -t 0.08 "
                      "-vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
                      "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv "
                      "-c:v libx264 -crf 12 -c:a aac -ac 1 " + Quote(in));
    ASSERT_EQ(r.code, 0) << r.err;

    // As written: tags and audio kept.
    const std::string out = dir_ + "output.mp4";
    r = Shell(FfmpegCommand(in, out, "-c:v libx264 -crf 18"));
    ASSERT_EQ(r.code, 0) << r.err;
    const Outcome tags = Shell("ffprobe -v error -select_streams v:0 -show_entries "
                               "stream=width,height,color_space,color_range,color_transfer,color_primaries "
                               "-of csv=p=0 " + Quote(out));
    EXPECT_EQ(tags.out, std::to_string(w) + "," + std::to_string(h) + ",tv,bt709,bt709,bt709\n");
    const Outcome a = Shell("ffmpeg -v error -i " + Quote(in) + " -map 0:a -c copy -f md5 -");
    const Outcome b = Shell("ffmpeg -v error -i " + Quote(out) + " -map 0:a -c copy -f md5 -");
    EXPECT_FALSE(a.out.empty());
    EXPECT_EQ(a.out, b.out);

    // Lossless: frame for frame against the command.
    const std::string lossless = dir_ + "lossless.mp4";
    r = Shell(FfmpegCommand(in, lossless, "-c:v libx264 -qp 0"));
    ASSERT_EQ(r.code, 0) << r.err;
    r = Shell("ffmpeg -v error -y -i " + Quote(in) + " -map 0:v -vf scale=in_color_matrix=bt709:in_range=tv,"
              "format=rgba -f rawvideo " + Quote(dir_ + "decoded.rgba"));
    ASSERT_EQ(r.code, 0) << r.err;
    r = Shell("(" + Quote(DOTWEAVER_CLI_PATH) + " render - - --depth 8 -q --pix-fmt rgba --size " + size +
              " --set 'Shape=Heart' --set 'Cell Size=12' <" + Quote(dir_ + "decoded.rgba") + " >" +
              Quote(dir_ + "rendered.rgba") + ")");
    ASSERT_EQ(r.code, 0) << r.err;
    r = Shell("ffmpeg -v error -y -f rawvideo -pix_fmt rgba -s " + size + " -r 25 -i " +
              Quote(dir_ + "rendered.rgba") + " -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
              "-f rawvideo " + Quote(dir_ + "expected.yuv"));
    ASSERT_EQ(r.code, 0) << r.err;
    r = Shell("ffmpeg -v error -y -i " + Quote(lossless) + " -map 0:v -f rawvideo -pix_fmt yuv420p " +
              Quote(dir_ + "got.yuv"));
    ASSERT_EQ(r.code, 0) << r.err;
    auto bytes = [](const std::string &path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> got = bytes(dir_ + "got.yuv"), expected = bytes(dir_ + "expected.yuv");
    ASSERT_EQ(expected.size(), size_t(w) * h * 3 / 2 * 2);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(f0rtest::FirstDifference(got, expected), -1);
    // Not the input passed through.
    r = Shell("ffmpeg -v error -y -i " + Quote(in) + " -map 0:v -f rawvideo -pix_fmt yuv420p " +
              Quote(dir_ + "in.yuv"));
    EXPECT_NE(bytes(dir_ + "in.yuv"), got);
}

INSTANTIATE_TEST_SUITE_P(Widths, ReadmeFfmpegSizes,
                         ::testing::Values(std::make_pair(1080, 1920), std::make_pair(1278, 720),
                                           std::make_pair(1920, 1080)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>> &info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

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

// GStreamer's video example: the video halftoned, the sound passed through.
TEST_F(ReadmeCommands, GstreamerHalftonesAVideoAndKeepsItsAudio) {
    const std::string in = VideoWithAudio(), out = dir_ + "output.mp4";
    const Outcome r = Shell("gst-launch-1.0 -q -e filesrc location=" + Quote(in) + " ! qtdemux name=in "
                            "in.video_0 ! queue ! decodebin ! videoconvert ! video/x-raw,format=RGBA ! "
                            "frei0r-filter-dotweaver " + Quote(std::string("controls=\"") + kControls + "\"") +
                            " ! videoconvert ! openh264enc bitrate=8000000 ! h264parse ! queue ! out. "
                            "in.audio_0 ! queue ! aacparse ! out. "
                            "mp4mux name=out ! filesink location=" + Quote(out));
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string streams = Streams(out);
    EXPECT_NE(streams.find("h264,video,12"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac,audio,"), std::string::npos) << streams;
    // The sound is passed through, not encoded again: GStreamer's demuxer
    // trims the encoder's priming at the start (an edit list), so a packet
    // or two at the ends may differ; every other packet is the input's.
    auto packets = [&](const std::string &file) {
        const Outcome p = Shell("ffmpeg -v error -i " + Quote(file) + " -map 0:a -c copy -f framemd5 -");
        std::vector<std::string> hashes;
        std::istringstream lines(p.out);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line[0] != '#') hashes.push_back(line.substr(line.rfind(',') + 1));
        }
        return hashes;
    };
    const std::vector<std::string> a = packets(in), b = packets(out);
    ASSERT_GE(a.size(), 40u);
    EXPECT_GE(b.size() + 2, a.size());
    size_t same = 0;
    for (const std::string &h : b) same += std::find(a.begin(), a.end(), h) != a.end();
    EXPECT_GE(same + 2, a.size()) << same << " of " << b.size() << " packets are the input's";
}

// melt keeps the audio's rate and channels when told them: the documented command reads
// them with ffprobe first. The input here is 44.1 kHz mono, which melt
// would otherwise turn into 48 kHz stereo.
TEST_F(ReadmeCommands, MeltRendersAVideoKeepingItsAudioRateAndChannels) {
    const std::string in = dir_ + "input.mp4", out = dir_ + "output.mp4";
    const Outcome make = Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=128x72:rate=12 -f lavfi "
                               "-i sine=frequency=440:sample_rate=44100 -t 1 -c:v libx264 "
                               "-pix_fmt yuv420p -c:a aac -ac 1 " + Quote(in));
    ASSERT_EQ(make.code, 0) << make.err;
    const std::string probe = "ffprobe -v error -select_streams a:0 -show_entries stream=";
    const Outcome r = Shell("in=" + Quote(in) + "; out=" + Quote(out) + "\n"
                            "rate=$(" + probe + "sample_rate -of csv=p=0 \"$in\")\n"
                            "channels=$(" + probe + "channels -of csv=p=0 \"$in\")\n"
                            "melt -silent \"$in\" -filter frei0r.dotweaver " +
                            Quote(std::string("controls=0=\"") + kControls + "\"") +
                            " -consumer \"avformat:$out\" vcodec=libx264 acodec=aac "
                            "frequency=\"$rate\" channels=\"$channels\" real_time=-1");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string streams = Streams(out);
    EXPECT_NE(streams.find("h264,video,12"), std::string::npos) << streams;
    EXPECT_NE(streams.find("aac,audio,"), std::string::npos) << streams;
    const Outcome audio = Shell(probe + "sample_rate,channels -of csv=p=0 " + Quote(out));
    EXPECT_EQ(audio.out, "44100,1\n");
}

}  // namespace
