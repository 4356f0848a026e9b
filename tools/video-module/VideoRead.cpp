#include "video-module/VideoRead.h"

#include <cstring>

#include "dotweaver/system/Errors.h"

namespace dwcli {
namespace video {

namespace {

class VideoSource : public FrameSource {
public:
    VideoSource(InputVideo input, const VideoChoices &c, std::shared_ptr<Timeline> timeline)
        : in_(std::move(input)), choices_(c), timeline_(std::move(timeline)),
          packet_(NewPacket()), decoded_(NewFrame()), filtered_(NewFrame()) {
        const AVCodecParameters *par = in_.stream->codecpar;
        AVRational coded_sar = in_.sar;
        if (in_.rotation == 90 || in_.rotation == 270) coded_sar = {in_.sar.den, in_.sar.num};
        chain_ = MakeFilterChain(false,
                                 BufferArgs(par->width, par->height, par->format, in_.time_base,
                                            coded_sar),
                                 InputChain(in_, choices_), in_.path);
        timeline_->SetTimeBase(av_buffersink_get_time_base(chain_.sink));
    }

    bool Sequential() const override { return true; }
    long Count() const override { return choices_.ranged ? choices_.last - choices_.first + 1 : -1; }
    long Expected() const override {
        if (choices_.ranged) return Count();
        if (in_.stated_frames > 0) return in_.stated_frames;
        if (in_.format->duration > 0 && in_.rate.num > 0) {
            return static_cast<long>(av_rescale_q(in_.format->duration, AV_TIME_BASE_Q,
                                                  av_inv_q(in_.rate)));
        }
        return -1;
    }
    std::string Name(long index) const override {
        return in_.path + ", frame " + std::to_string(index + (choices_.ranged ? choices_.first : 0));
    }

    bool Read(long index, const RenderSettings &s, InputFrame *frame) override {
        // Frames before the range are decoded and dropped: counting every
        // frame is what makes a frame number mean the same frame on every
        // run, whatever the file's key frames.
        for (;;) {
            if (!NextFiltered(index)) return false;
            const long number = filtered_count_++;
            if (choices_.ranged && number < choices_.first) {
                av_frame_unref(filtered_.get());
                continue;
            }
            break;
        }
        AVFrame *f = filtered_.get();
        const int64_t pts = f->pts != AV_NOPTS_VALUE ? f->pts : last_pts_ + 1;
        last_pts_ = pts;
        timeline_->Put(index, pts);
        const Sample sample = in_.deep ? Sample::k16 : Sample::k8;
        const runner::Depth depth = RenderDepth(s, sample);
        frame->sample = sample;
        frame->extras.reset();
        frame->world.Shape(f->width, f->height, depth);
        const runner::WorldBuffer w = frame->world.View();
        for (int y = 0; y < f->height; ++y) {
            RgbaRowToHost(f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * y, sample,
                          static_cast<size_t>(f->width), depth,
                          w.data + w.row_bytes * static_cast<size_t>(y));
        }
        av_frame_unref(f);
        return true;
    }

private:
    // The next frame out of the filters into filtered_; false at the end.
    bool NextFiltered(long index) {
        for (;;) {
            int err = av_buffersink_get_frame(chain_.sink, filtered_.get());
            if (err >= 0) return true;
            if (err == AVERROR_EOF) {
                CheckComplete(index);
                return false;
            }
            if (err != AVERROR(EAGAIN)) Fail(index, "cannot filter the frame", err);
            if (!Feed(index)) {
                // Nothing more to decode: the filters hand out what they hold.
                if (!filters_flushed_) {
                    filters_flushed_ = true;
                    const int end = av_buffersrc_add_frame_flags(chain_.source, nullptr, 0);
                    if (end < 0) Fail(index, "cannot filter the frame", end);
                }
            }
        }
    }

    // Decodes frames into the filters until some come out or the input
    // ends; false once the decoder is drained.
    bool Feed(long index) {
        if (decoder_drained_) return false;
        for (;;) {
            int err = avcodec_receive_frame(in_.decoder.get(), decoded_.get());
            if (err >= 0) {
                decoded_->pts = decoded_->best_effort_timestamp;
                err = av_buffersrc_add_frame_flags(chain_.source, decoded_.get(),
                                                   AV_BUFFERSRC_FLAG_KEEP_REF);
                av_frame_unref(decoded_.get());
                if (err < 0) Fail(index, "cannot filter the frame", err);
                ++decoded_count_;
                return true;
            }
            if (err == AVERROR_EOF) {
                decoder_drained_ = true;
                return false;
            }
            if (err != AVERROR(EAGAIN)) Fail(index, "cannot decode the frame", err);
            if (input_ended_) {
                avcodec_send_packet(in_.decoder.get(), nullptr);
                continue;
            }
            err = av_read_frame(in_.format.get(), packet_.get());
            if (err == AVERROR_EOF) {
                input_ended_ = true;
                continue;
            }
            if (err < 0) Fail(index, "cannot read the file", err);
            if (packet_->stream_index != in_.index) {
                av_packet_unref(packet_.get());
                continue;
            }
            if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
                av_packet_unref(packet_.get());
                throw CliError(kExitFailure, Name(index) +
                                                 ": the file is damaged or cut short there (a "
                                                 "picture's data is incomplete)");
            }
            err = avcodec_send_packet(in_.decoder.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (err < 0 && err != AVERROR(EAGAIN)) Fail(index, "cannot decode the frame", err);
        }
    }

    // At the end of the picture: fewer frames than the file states means
    // it was cut short.
    void CheckComplete(long index) {
        if (!choices_.ranged && in_.stated_frames > 0 && decoded_count_ < in_.stated_frames) {
            throw CliError(kExitFailure,
                           in_.path + ": the file ends after " + std::to_string(decoded_count_) +
                               " of the " + std::to_string(in_.stated_frames) +
                               " frames it states (cut short?); frame " + std::to_string(index) +
                               " cannot be read");
        }
    }

    [[noreturn]] void Fail(long index, const char *what, int err) {
        throw CliError(kExitFailure, Name(index) + ": " + what + " " + Because(err));
    }

    InputVideo in_;
    VideoChoices choices_;
    std::shared_ptr<Timeline> timeline_;
    FilterChain chain_;
    Packet packet_;
    Frame decoded_, filtered_;
    long filtered_count_ = 0;
    long decoded_count_ = 0;
    int64_t last_pts_ = -1;
    bool input_ended_ = false, decoder_drained_ = false, filters_flushed_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> MakeVideoSource(InputVideo input, const VideoChoices &choices,
                                             std::shared_ptr<Timeline> timeline) {
    return std::make_unique<VideoSource>(std::move(input), choices, std::move(timeline));
}

}  // namespace video
}  // namespace dwcli
