// The command's frame pipeline (RenderFrames) on its own, through the real
// module: how the reader, the workers and the writer of an ordered sink end
// a run when one of them fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <thread>

#include "dotweaver/pipeline/Render.h"
#include "dotweaver/system/Errors.h"

using namespace dwcli;

namespace {

// A stream of frames of the given sizes, grey.
class SizedStream : public FrameSource {
public:
    explicit SizedStream(std::vector<int> sides) : sides_(std::move(sides)) {}
    bool Sequential() const override { return true; }
    long Count() const override { return -1; }
    std::string Name(long index) const override { return "frame " + std::to_string(index); }
    bool Read(long index, const RenderSettings &s, InputFrame *frame) override {
        if (index >= static_cast<long>(sides_.size())) return false;
        const int side = sides_[index];
        frame->picture = Rgba(side, side, Sample::k8);
        std::fill(frame->picture.bytes.begin(), frame->picture.bytes.end(), 128);
        PictureToInput(s, frame);
        return true;
    }

private:
    std::vector<int> sides_;
};

// An ordered sink whose first write fails, as a full disk or a closed pipe
// does; the failure waits until the next frame has begun to render.
class FailingStream : public FrameSink {
public:
    bool Ordered() const override { return true; }
    Sample SampleFor(runner::Depth, Sample input) const override {
        ++asked_;  // once per frame, just before it renders
        return input;
    }
    void Write(long index, OutputFrame *) override {
        for (int i = 0; i < 2000 && asked_ < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        throw CliError(kExitFailure, "frame " + std::to_string(index) + ": cannot write");
    }

private:
    mutable std::atomic<int> asked_{0};
};

TEST(RenderFrames, AFailedWriteEndsTheRunWhileLaterFramesStillRender) {
    runner::Host host(DOTWEAVER_MODULE_PATH);
    host.Start();
    RenderSettings s;
    s.host = &host;
    s.values = host.params();
    s.values.ResetToDefaults();
    // Frame 0 renders at once and its write fails; frame 1, large, is
    // still rendering then and reaches the writer after it has stopped.
    SizedStream source({1, 1200, 8, 8});
    FailingStream sink;
    RunOptions options;
    options.in_flight = 2;
    auto run = std::async(std::launch::async, [&] {
        try {
            RenderFrames(s, source, sink, options, true);
        } catch (const CliError &e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        // The run's threads cannot be joined: end the test program here.
        std::cerr << "RenderFrames did not end after its writer failed\n";
        std::_Exit(1);
    }
    EXPECT_EQ(run.get(), "frame 0: cannot write (0 frames written before it)");
}

}  // namespace
