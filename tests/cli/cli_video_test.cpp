// Video files through the command: clips shaped like what people have, made
// here with ffmpeg's test sources (a few frames, small sizes where size is
// not the point), rendered with `dotweaver render clip out.EXT`, and read
// back with ffprobe: size upright, frame count, timestamps, aspect, colour
// tags and every audio track (their packets identical where copied). Frame
// N of a lossless output equals the command's still render of frame N of
// the input, converted by the documented chain (docs/video-files.md), as
// ffmpeg's own command applies it. The faults: a cut-short input, a codec
// the libraries lack, a full disk and an interrupt mid-video each end
// non-zero with one line and leave nothing.

#if !defined(_WIN32) && defined(DOTWEAVER_VIDEO_MODULE_PATH)

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cli/CliTestSupport.h"

namespace {

using namespace clitest;
using json = nlohmann::json;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// FFmpeg's libraries (and x264's) run threads of their own that
// ThreadSanitizer cannot see into: their hand-offs read as races.
class CliVideo : public ::testing::Test {
protected:
    void SetUp() override {
        if (kThreadSanitizer) {
            GTEST_SKIP() << "FFmpeg's libraries are not instrumented for ThreadSanitizer";
        }
    }
};

const char *const kFlags = "flags=bitexact";

CliRun Ffmpeg(const std::string &dir, const std::string &args) {
    return Shell("ffmpeg -nostdin -hide_banner -v error -y " + args, dir);
}

bool HaveEncoder(const std::string &dir, const std::string &name) {
    const std::string list = Shell("ffmpeg -hide_banner -encoders", dir).out;
    return list.find(" " + name + " ") != std::string::npos;
}

// ffprobe's view of a file: streams (frames counted), format, chapters.
json Probe(const std::string &dir, const std::string &file) {
    const CliRun r = Shell("ffprobe -v error -count_frames -show_streams -show_format "
                           "-show_chapters -of json " + Quote(file), dir);
    EXPECT_EQ(r.code, 0) << r.err;
    return r.code == 0 ? json::parse(r.out) : json::object();
}

std::vector<json> StreamsOf(const json &probe, const std::string &type) {
    std::vector<json> found;
    for (const json &s : probe.value("streams", json::array())) {
        if (s.value("codec_type", "") == type) found.push_back(s);
    }
    return found;
}

std::string Field(const json &stream, const std::string &key) {
    if (!stream.contains(key)) return "";
    const json &v = stream[key];
    return v.is_string() ? v.get<std::string>() : v.dump();
}

// The presentation times of the picture's frames, in seconds.
std::vector<double> FrameTimes(const std::string &dir, const std::string &file) {
    const CliRun r = Shell("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
                           "-of csv=p=0 " + Quote(file), dir);
    std::vector<double> times;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) times.push_back(std::atof(line.c_str()));
    }
    return times;
}

// The MD5 of a stream's packets as stored.
std::string PacketsMd5(const std::string &dir, const std::string &file, const std::string &spec) {
    return Ffmpeg(dir, "-i " + Quote(file) + " -map 0:" + spec + " -c copy -f md5 -").out;
}

// Frame n of a file, decoded to raw samples of `pix`.
std::string RawFrame(const std::string &dir, const std::string &file, int n,
                     const std::string &pix) {
    return Ffmpeg(dir, "-i " + Quote(file) + " -vf \"select=eq(n\\," + std::to_string(n) +
                           ")\" -fps_mode passthrough -frames:v 1 -f rawvideo -pix_fmt " + pix +
                           " -")
        .out;
}

// A clip as the table makes it, and what the command's output must show.
struct Clip {
    std::string name;         // the clip's file
    std::string make;         // ffmpeg's arguments that make it
    std::string then;         // a second pass over it (stream copy), or ""
    std::string needs;        // an encoder it needs, or ""
    std::string out;          // the output's extension
    int width = 0, height = 0;  // of the output, upright
    int frames = 0;
    std::string sar;          // "64:45"
    std::string matrix;       // the output's color_space tag
    std::string pix_fmt;      // the output's pixel format
    std::vector<std::string> audio;  // the output's audio codecs, in order
    std::vector<std::string> languages;
    bool copied = false;      // the audio packets are the input's
    std::string chain;        // the input's frames to RGBA, as documented
    bool deep = false;        // rendered at 16 bits
    std::string note;         // a note the run must print, or ""
    bool alpha_mode = false;  // WebM's alpha tag
    std::string srt;          // subs.srt written beside the clip first, or ""
    std::vector<std::string> subtitles;  // the output's subtitle codecs
};

std::string Scale(const std::string &matrix, bool deep) {
    return "scale=in_color_matrix=" + matrix + ":in_range=tv:" + kFlags +
           (deep ? ",format=rgba64le" : ",format=rgba");
}

std::vector<Clip> Clips() {
    std::vector<Clip> c;
    const std::string src = "-f lavfi -i testsrc2=";
    {
        Clip k;  // ProRes 422 HQ, 10-bit, PCM: into MP4 the sound becomes AAC
        k.name = "hq.mov";
        k.make = src + "s=96x64:r=24:d=0.25 -f lavfi -i sine=d=0.25 -c:v prores_ks -profile:v hq "
                       "-pix_fmt yuv422p10le -c:a pcm_s24le";
        k.needs = "prores_ks";
        k.out = "mp4", k.width = 96, k.height = 64, k.frames = 6, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuv420p", k.audio = {"aac"};
        k.chain = Scale("bt601", true), k.deep = true;
        k.note = "re-encoded to aac";
        c.push_back(k);
        k.out = "mov", k.pix_fmt = "yuv422p10le", k.audio = {"pcm_s24le"}, k.copied = true;
        k.note = "";
        c.push_back(k);
    }
    {
        Clip k;  // ProRes 4444 with alpha, transparent at the left
        k.name = "alpha.mov";
        k.make = src + "s=64x48:r=25:d=0.2 -vf \"format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                       "b='b(X,Y)':a='if(lt(X,16),0,255*Y/H)'\" -c:v prores_ks -profile:v 4444 "
                       "-pix_fmt yuva444p10le";
        k.needs = "prores_ks";
        k.out = "mov", k.width = 64, k.height = 48, k.frames = 5, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuva444p12le";  // as FFmpeg decodes 4444
        k.chain = Scale("bt601", true), k.deep = true;
        c.push_back(k);
        // VP9 carries alpha beside the picture, which ffprobe's decoder leaves out.
        k.out = "webm", k.pix_fmt = "yuv420p", k.alpha_mode = true, k.needs = "libvpx-vp9";
        c.push_back(k);
        k.out = "mp4", k.pix_fmt = "yuv420p", k.alpha_mode = false, k.needs = "prores_ks";
        k.note = "put over black";
        c.push_back(k);
    }
    {
        Clip k;  // odd sizes: kept, in 4:4:4
        k.name = "tiny.mp4";
        k.make = "-f lavfi -i \"testsrc2=s=16x16,scale=7:5,setsar=1\" -t 0.2 -c:v libx264 -pix_fmt yuv444p";
        k.needs = "libx264";
        k.out = "mp4", k.width = 7, k.height = 5, k.frames = 5, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuv444p";
        k.chain = Scale("bt601", false);
        k.note = "yuv444p at the same size";
        c.push_back(k);
        k.name = "cropped.mp4";
        k.make = "-f lavfi -i \"testsrc2=s=1280x720,scale=1279:719,setsar=1\" -t 0.08 -c:v libx264 "
                 "-pix_fmt yuv444p";
        k.width = 1279, k.height = 719, k.frames = 2, k.matrix = "bt709";
        k.chain = Scale("bt709", false);
        c.push_back(k);
    }
    {
        Clip k;  // a phone's clip: landscape samples shown portrait
        k.name = "phone.mp4";
        k.make = src + "s=64x36:r=30:d=0.2 -c:v libx264 -pix_fmt yuv420p";
        k.then = "-metadata:s:v:0 rotate=270";
        k.needs = "libx264";
        k.out = "mp4", k.width = 36, k.height = 64, k.frames = 6, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuv420p";
        k.chain = "transpose=clock," + Scale("bt601", false);
        c.push_back(k);
    }
    {
        Clip k;  // variable frame rate
        k.name = "vfr.mkv";
        k.make = src + "s=64x48:r=30:d=0.5 -vf \"select='not(mod(n\\,3))+eq(n\\,4)'\" "
                       "-fps_mode vfr -c:v libx264";
        k.needs = "libx264";
        k.out = "mp4", k.width = 64, k.height = 48, k.frames = 6, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuv420p";
        k.chain = Scale("bt601", false);
        c.push_back(k);
    }
    {
        Clip k;  // interlaced, top field first: deinterlaced frame for frame
        k.name = "fields.mkv";
        k.make = src + "s=64x48:r=25:d=0.2 -c:v mpeg2video -flags +ilme+ildct -top 1 -q:v 2";
        k.out = "mp4", k.width = 64, k.height = 48, k.frames = 5, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuv420p", k.needs = "libx264";
        k.chain = "bwdif=mode=send_frame:parity=auto:deint=all," + Scale("bt601", false);
        k.note = "deinterlaced";
        c.push_back(k);
    }
    {
        Clip k;  // two audio tracks with their languages, copied
        k.name = "two.mp4";
        k.make = src + "s=64x48:r=25:d=0.2 -f lavfi -i sine=f=440:d=0.2 -f lavfi -i "
                       "sine=f=880:d=0.2 -map 0 -map 1 -map 2 -c:v libx264 -c:a aac "
                       "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fra";
        k.needs = "libx264";
        k.out = "mp4", k.width = 64, k.height = 48, k.frames = 5, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuv420p", k.audio = {"aac", "aac"};
        k.languages = {"eng", "fra"}, k.copied = true;
        k.chain = Scale("bt601", false);
        c.push_back(k);
    }
    {
        Clip k;  // SubRip subtitles: copied into MKV, converted into MP4
        k.name = "subs.mkv";
        k.srt = "1\n00:00:00,000 --> 00:00:00,100\nhello\n";
        k.make = src + "s=64x48:r=25:d=0.2 -i subs.srt -map 0 -map 1 -c:v libx264 -c:s srt";
        k.needs = "libx264";
        k.out = "mp4", k.width = 64, k.height = 48, k.frames = 5, k.sar = "1:1";
        k.matrix = "smpte170m", k.pix_fmt = "yuv420p", k.subtitles = {"mov_text"};
        k.chain = Scale("bt601", false);
        k.note = "converted to mov_text";
        c.push_back(k);
        k.out = "mkv", k.subtitles = {"subrip"}, k.note = "";
        c.push_back(k);
    }
    {
        Clip k;  // PAL SD: BT.601, 64:45 pixels
        k.name = "sd.mp4";
        k.make = src + "s=720x576:r=25:d=0.12 -vf setsar=64/45 -c:v libx264 -pix_fmt yuv420p "
                       "-colorspace bt470bg -color_primaries bt470bg -color_trc smpte170m "
                       "-color_range tv";
        k.needs = "libx264";
        k.out = "mp4", k.width = 720, k.height = 576, k.frames = 3, k.sar = "64:45";
        k.matrix = "bt470bg", k.pix_fmt = "yuv420p";
        k.chain = Scale("bt601", false);
        c.push_back(k);
    }
    return c;
}

// Makes the clip in `dir`; false (and the reason) when this ffmpeg cannot.
bool Make(const std::string &dir, const Clip &k, std::string *why) {
    if (!k.needs.empty() && !HaveEncoder(dir, k.needs)) {
        *why = "ffmpeg has no " + k.needs + " encoder";
        return false;
    }
    if (std::filesystem::exists(dir + k.name)) return true;
    if (!k.srt.empty()) Spit(dir + "subs.srt", k.srt);
    const std::string made = k.then.empty() ? dir + k.name : dir + "first." + k.name;
    CliRun r = Shell("cd " + Quote(dir) + " && ffmpeg -nostdin -hide_banner -v error -y " +
                         k.make + " " + Quote(made), dir);
    EXPECT_EQ(r.code, 0) << k.name << ": " << r.err;
    if (!k.then.empty()) {
        r = Ffmpeg(dir, "-i " + Quote(made) + " -c copy " + k.then + " " + Quote(dir + k.name));
        EXPECT_EQ(r.code, 0) << k.name << ": " << r.err;
    }
    return r.code == 0;
}

// Every clip into its output: what ffprobe shows of it.
TEST_F(CliVideo, EachClipKeepsWhatItIs) {
    const std::string dir = TestDir();
    for (const Clip &k : Clips()) {
        SCOPED_TRACE(k.name + " -> ." + k.out);
        std::string why;
        if (!Make(dir, k, &why)) {
            std::cout << "skipped " << k.name << " -> ." << k.out << ": " << why << "\n";
            continue;
        }
        const std::string out = dir + "out." + k.name + "." + k.out;
        const CliRun r = Dotweaver("render " + Quote(dir + k.name) + " " + Quote(out) +
                                   " --cell-size 6");
        ASSERT_EQ(r.code, 0) << r.err;
        if (!k.note.empty()) {
            EXPECT_NE(r.err.find(k.note), std::string::npos) << r.err;
        }
        const json in = Probe(dir, dir + k.name), got = Probe(dir, out);
        const std::vector<json> video = StreamsOf(got, "video");
        ASSERT_EQ(video.size(), 1u);
        const json &v = video[0];
        EXPECT_EQ(v.value("width", 0), k.width);
        EXPECT_EQ(v.value("height", 0), k.height);
        EXPECT_EQ(Field(v, "nb_read_frames"), std::to_string(k.frames));
        EXPECT_EQ(Field(v, "sample_aspect_ratio"), k.sar);
        EXPECT_EQ(Field(v, "color_space"), k.matrix);
        EXPECT_EQ(Field(v, "pix_fmt"), k.pix_fmt);
        EXPECT_FALSE(v.contains("side_data_list")) << "upright: no display rotation left";
        if (k.out == "webm") {
            EXPECT_EQ(v.value("tags", json::object()).value("alpha_mode", ""), k.alpha_mode ? "1" : "");
        }
        const json iv = StreamsOf(in, "video")[0];
        for (const char *tag : {"color_primaries", "color_transfer"}) {
            EXPECT_EQ(Field(v, tag), Field(iv, tag)) << tag;
        }
        // The frames keep their times (variable rate included).
        const std::vector<double> tin = FrameTimes(dir, dir + k.name), tout = FrameTimes(dir, out);
        ASSERT_EQ(tout.size(), tin.size());
        for (size_t i = 0; i < tin.size(); ++i) EXPECT_NEAR(tout[i], tin[i], 0.0015) << i;
        // Every audio track, in order, with its language.
        const std::vector<json> audio = StreamsOf(got, "audio");
        ASSERT_EQ(audio.size(), k.audio.size());
        for (size_t i = 0; i < audio.size(); ++i) {
            EXPECT_EQ(Field(audio[i], "codec_name"), k.audio[i]);
            if (i < k.languages.size()) {
                EXPECT_EQ(audio[i]["tags"].value("language", ""), k.languages[i]);
            }
            if (k.copied) {
                const std::string spec = "a:" + std::to_string(i);
                EXPECT_EQ(PacketsMd5(dir, out, spec), PacketsMd5(dir, dir + k.name, spec));
            }
        }
        const std::vector<json> subtitles = StreamsOf(got, "subtitle");
        ASSERT_EQ(subtitles.size(), k.subtitles.size());
        for (size_t i = 0; i < subtitles.size(); ++i) {
            EXPECT_EQ(Field(subtitles[i], "codec_name"), k.subtitles[i]);
        }
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    }
}

// Frame n of a lossless output is the still render of frame n of the
// input, converted by the documented chain.
TEST_F(CliVideo, FramesEqualTheStillRenderOfTheConvertedInputFrame) {
    const std::string dir = TestDir();
    std::set<std::string> done;
    for (const Clip &k : Clips()) {
        if (!done.insert(k.name).second) continue;  // one check per clip
        SCOPED_TRACE(k.name);
        std::string why;
        if (!Make(dir, k, &why)) {
            std::cout << "skipped " << k.name << ": " << why << "\n";
            continue;
        }
        const std::string depth = k.deep ? "16" : "8";
        const std::string pix = k.deep ? "rgba64le" : "rgba";
        const std::string out = dir + "eq." + k.name + ".mov";
        CliRun r = Dotweaver("render " + Quote(dir + k.name) + " " + Quote(out) +
                             " --codec png --pix-fmt " + (k.deep ? "rgba64be" : "rgba") +
                             " --depth " + depth + " --cell-size 6 --rotation 20 --color-scheme RGB -q");
        ASSERT_EQ(r.code, 0) << r.err;
        for (int n : {1, k.frames - 1}) {
            SCOPED_TRACE(n);
            const std::string ref = dir + "ref.png", ref_out = dir + "ref.out.png";
            r = Ffmpeg(dir, "-noautorotate -i " + Quote(dir + k.name) + " -vf \"" + k.chain +
                                ",select=eq(n\\," + std::to_string(n) +
                                ")\" -fps_mode passthrough -frames:v 1 " + Quote(ref));
            ASSERT_EQ(r.code, 0) << r.err;
            r = Dotweaver("render " + Quote(ref) + " " + Quote(ref_out) + " --depth " + depth +
                          " --cell-size 6 --rotation 20 --color-scheme RGB -q");
            ASSERT_EQ(r.code, 0) << r.err;
            const std::string want = RawFrame(dir, ref_out, 0, pix);
            const std::string got = RawFrame(dir, out, n, pix);
            ASSERT_FALSE(want.empty());
            EXPECT_TRUE(got == want) << "frame " << n << " differs from the still render";
        }
    }
}

// A range of frames, counted from 0: the frames of a whole run, and its
// sound cut to them.
TEST_F(CliVideo, FramesTakesARangeOfTheVideo) {
    const std::string dir = TestDir();
    Clip k = Clips()[0];  // ProRes with sound
    k.name = "long.mov";
    k.make = "-f lavfi -i testsrc2=s=64x48:r=24:d=1 -f lavfi -i sine=d=1 -c:v prores_ks "
             "-pix_fmt yuv422p10le -c:a pcm_s16le";
    std::string why;
    if (!Make(dir, k, &why)) GTEST_SKIP() << why;
    CliRun r = Dotweaver("render " + Quote(dir + k.name) + " " + Quote(dir + "all.mov") +
                         " --codec png --cell-size 6 -q");
    ASSERT_EQ(r.code, 0) << r.err;
    r = Dotweaver("render " + Quote(dir + k.name) + " " + Quote(dir + "part.mov") +
                  " --codec png --cell-size 6 -q --frames 10-14");
    ASSERT_EQ(r.code, 0) << r.err;
    const json part = Probe(dir, dir + "part.mov");
    EXPECT_EQ(Field(StreamsOf(part, "video")[0], "nb_read_frames"), "5");
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(RawFrame(dir, dir + "part.mov", i, "rgba64le") ==
                    RawFrame(dir, dir + "all.mov", 10 + i, "rgba64le"))
            << "frame " << i << " of the range";
    }
    const std::vector<json> audio = StreamsOf(part, "audio");
    ASSERT_EQ(audio.size(), 1u);
    const double seconds = std::atof(Field(audio[0], "duration").c_str());
    EXPECT_NEAR(seconds, 5.0 / 24, 0.05) << "the sound of the five frames";
    // Beyond the end: an error, and no file.
    r = Dotweaver("render " + Quote(dir + k.name) + " " + Quote(dir + "beyond.mov") +
                  " --frames 20-30 -q");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "beyond.mov"));
}

// A range that starts past a key frame is reached by seeking, and gives the
// frames of a whole run: mid-GOP with B-frames, a deinterlaced range that
// starts on a key frame (the deinterlacer needs the frame before it), and
// files whose times do not give a frame's number (variable rate, Matroska's
// millisecond times), which are read from the start.
TEST_F(CliVideo, FramesSeekAndStillGiveTheFramesOfAWholeRun) {
    const std::string dir = TestDir();
    if (!HaveEncoder(dir, "libx264")) GTEST_SKIP() << "ffmpeg has no libx264 encoder";
    struct Case {
        const char *name, *make;
        int first, count;
    };
    const Case cases[] = {
        {"gop5.mp4", "-f lavfi -i testsrc2=s=64x48:r=24:d=1.25 -c:v libx264 -g 5", 12, 5},
        {"gop5i.mp4",
         "-f lavfi -i testsrc2=s=64x48:r=25:d=0.8 -vf setfield=tff -c:v libx264 -g 5 "
         "-flags +ildct+ilme -x264-params tff=1",
         10, 3},
        {"vfr.mp4", "-f lavfi -i testsrc2=s=64x48:r=30:d=0.8 -vf \"select='not(eq(n\\,4))'\" "
                    "-fps_mode vfr -c:v libx264 -g 5",
         12, 4},
        {"gop5.mkv", "-f lavfi -i testsrc2=s=64x48:r=30000/1001:d=0.8 -c:v libx264 -g 5", 17, 4},
    };
    const auto frames = [&](const std::string &file) {
        return Ffmpeg(dir, "-i " + Quote(file) + " -map 0:v -fps_mode passthrough -f rawvideo "
                           "-pix_fmt rgba -")
            .out;
    };
    const size_t frame_bytes = 64 * 48 * 4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CliRun r = Ffmpeg(dir, std::string(c.make) + " -pix_fmt yuv420p " + Quote(dir + c.name));
        ASSERT_EQ(r.code, 0) << r.err;
        r = Dotweaver("render " + Quote(dir + c.name) + " " + Quote(dir + "all.mov") +
                      " --codec png --cell-size 6 -q");
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string range = std::to_string(c.first) + "-" +
                                  std::to_string(c.first + c.count - 1);
        r = Dotweaver("render " + Quote(dir + c.name) + " " + Quote(dir + "part.mov") +
                      " --codec png --cell-size 6 -q --frames " + range);
        ASSERT_EQ(r.code, 0) << r.err;
        const std::string all = frames(dir + "all.mov"), part = frames(dir + "part.mov");
        ASSERT_EQ(part.size(), frame_bytes * c.count);
        ASSERT_GE(all.size(), frame_bytes * (c.first + c.count));
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(part.compare(frame_bytes * i, frame_bytes, all,
                                     frame_bytes * (c.first + i), frame_bytes) == 0)
                << "frame " << c.first + i;
        }
    }
    // Frames before the key frame are never decoded: a damaged one there
    // fails a whole run, not the range.
    CliRun r = Ffmpeg(dir, "-f lavfi -i testsrc2=s=64x48:r=24:d=1 -c:v prores_ks " +
                               Quote(dir + "damaged.mov"));
    ASSERT_EQ(r.code, 0) << r.err;
    r = Shell("ffprobe -v error -select_streams v -show_entries packet=pos -of csv=p=0 " +
                  Quote(dir + "damaged.mov"),
              dir);
    std::istringstream positions(r.out);
    long pos = -1;
    for (int i = 0; i < 3; ++i) positions >> pos;  // the third frame's
    ASSERT_GT(pos, 0) << r.out;
    {
        std::fstream f(dir + "damaged.mov", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos + 4);
        f.write("zzzz", 4);  // the frame header's tag
    }
    r = Dotweaver("render " + Quote(dir + "damaged.mov") + " " + Quote(dir + "whole.mov") + " -q");
    EXPECT_EQ(r.code, 1) << "the damage is found where it is decoded";
    r = Dotweaver("render " + Quote(dir + "damaged.mov") + " " + Quote(dir + "range.mov") +
                  " -q --frames 10-12");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Field(StreamsOf(Probe(dir, dir + "range.mov"), "video")[0], "nb_read_frames"), "3");
}

// HDR is never halftoned as if it were SDR: refused, naming the option;
// with it, mapped and tagged BT.709.
TEST_F(CliVideo, HdrIsRefusedOrMappedWhenAsked) {
    const std::string dir = TestDir();
    Clip k;
    k.name = "hdr10.mp4";
    k.make = "-f lavfi -i testsrc2=s=64x48:r=25:d=0.2 -c:v libx265 -x265-params log-level=none "
             "-pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 "
             "-colorspace bt2020nc";
    k.needs = "libx265";
    std::string why;
    if (!Make(dir, k, &why)) GTEST_SKIP() << why;
    CliRun r = Dotweaver("render " + Quote(dir + k.name) + " " + Quote(dir + "out.mp4"));
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(OneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("--hdr-to-sdr"), std::string::npos) << r.err;
    EXPECT_EQ(FilesIn(dir), (std::set<std::string>{k.name, "err.txt", "out.txt"}));
    r = Dotweaver("render " + Quote(dir + k.name) + " " + Quote(dir + "out.mp4") +
                  " --hdr-to-sdr -q");
    ASSERT_EQ(r.code, 0) << r.err;
    const json v = StreamsOf(Probe(dir, dir + "out.mp4"), "video")[0];
    EXPECT_EQ(Field(v, "color_space"), "bt709");
    EXPECT_EQ(Field(v, "color_transfer"), "bt709");
    EXPECT_EQ(Field(v, "color_primaries"), "bt709");
    EXPECT_EQ(Field(v, "nb_read_frames"), "5");
}

// The faults: each ends non-zero with one line and leaves no file.
TEST_F(CliVideo, FaultsLeaveNothing) {
    const std::string dir = TestDir();
    Clip k = Clips()[0];
    k.make += " -movflags +faststart";  // the index first, as cameras write it
    std::string why;
    if (!Make(dir, k, &why)) GTEST_SKIP() << why;
    const std::string whole = Slurp(dir + k.name);
    Spit(dir + "cut.mov", whole.substr(0, whole.size() * 6 / 10));
    // The index at the end, and the end cut off.
    ASSERT_EQ(Ffmpeg(dir, "-i " + Quote(dir + k.name) + " -c:v libx264 -an " + Quote(dir + "late.mp4"))
                  .code, 0);
    const std::string late = Slurp(dir + "late.mp4");
    Spit(dir + "late-cut.mp4", late.substr(0, late.size() / 2));
    // A picture codec no decoder knows.
    std::string unknown = whole;
    const size_t tag = unknown.find("apch");
    ASSERT_NE(tag, std::string::npos);
    unknown.replace(tag, 4, "zzzz");
    Spit(dir + "unknown.mov", unknown);
    struct Case {
        std::string in, out, extra;
        int code;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"cut.mov", "out.mp4", "", 1, "cut short"},
        {"late-cut.mp4", "out.mp4", "", 1, "late-cut.mp4"},
        {"unknown.mov", "out.mp4", "", 1, "no decoder"},
        {k.name, "out.mp4", "--codec nonesuch", 2, "nonesuch"},
        {k.name, "out.webm", "--codec libx264", 2, "libx264"},
        {k.name, "out.mov", "--crf 20", 2, "prores_ks"},
        {k.name, "out.png", "", 2, "video file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in + " " + c.extra);
        const CliRun r = Dotweaver("render " + Quote(dir + c.in) + " " + Quote(dir + c.out) +
                                   " -q " + c.extra);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(OneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir + c.out));
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
    }

    // A full disk: exit 1 with the system's reason, and no file.
    const std::string disk = dir + "disk/";
    std::filesystem::create_directories(disk);
    {
        SmallDisk mount(disk, "16k");
        if (mount.mounted()) {
            const CliRun r = Dotweaver("render " + Quote(dir + k.name) + " " +
                                       Quote(disk + "out.mov") + " -q");
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_TRUE(OneLine(r.err)) << r.err;
            EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
            EXPECT_EQ(FilesIn(disk), std::set<std::string>{});
        } else {
            std::cout << "full-disk case skipped: " << mount.why() << "\n";
        }
    }

    // An interrupt mid-video: exit 130 and nothing left.
    ASSERT_EQ(Ffmpeg(dir, "-f lavfi -i testsrc2=s=320x240:r=25:d=20 -c:v libx264 -preset "
                          "ultrafast " + Quote(dir + "long.mp4"))
                  .code, 0);
    ChildOptions interrupted;
    interrupted.interrupted = true;
    const Child child = StartChild(dir + "child",
                                   {"render", dir + "long.mp4", dir + "long.out.mp4", "-q"},
                                   interrupted);
    bool started = false;
    for (int i = 0; i < 2000 && !started && !ChildEnded(child); ++i) {
        started = !Temporaries(dir).empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (started) kill(child.pid, SIGINT);
    const Finished f = WaitChild(child);
    ASSERT_TRUE(started) << "the run ended before it began writing: " << f.err;
    EXPECT_EQ(f.code, 130) << f.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "long.out.mp4"));
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
}

// Stills and sequences never open the video module.
TEST_F(CliVideo, StillsDoNotLoadTheVideoModule) {
    const std::string dir = TestDir();
    ASSERT_EQ(Ffmpeg(dir, "-f lavfi -i testsrc2=s=32x24 -frames:v 1 " + Quote(dir + "in.png"))
                  .code, 0);
    const CliRun r = Shell("LD_DEBUG=files " + Quote(DOTWEAVER_CLI_PATH) + " render " +
                               Quote(dir + "in.png") + " " + Quote(dir + "out.png") + " -q",
                           dir);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("dotweaver-images"), std::string::npos) << "the loader's trace is read";
    EXPECT_EQ(r.err.find("dotweaver-video"), std::string::npos);
}

}  // namespace

#endif
