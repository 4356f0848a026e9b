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
        if (!positioned_) {
            positioned_ = true;
            if (choices_.ranged && choices_.first > 1) Position(index);
        }
        // Frames before the range are decoded and dropped: counting every
        // frame is what makes a frame number mean the same frame on every
        // run, whatever the file's key frames. Position() may have skipped
        // to the key frame before the range, where a frame's number is
        // known exactly.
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

    // Decodes a frame into the filters until some come out or the input
    // ends; false once the decoder is drained.
    bool Feed(long index) {
        if (!Decode(index, decoded_.get())) return false;
        decoded_->pts = decoded_->best_effort_timestamp;
        const int err = av_buffersrc_add_frame_flags(chain_.source, decoded_.get(),
                                                     AV_BUFFERSRC_FLAG_KEEP_REF);
        av_frame_unref(decoded_.get());
        if (err < 0) Fail(index, "cannot filter the frame", err);
        return true;
    }

    // The next decoded frame into `out`; false once the decoder is drained.
    bool Decode(long index, AVFrame *out) {
        if (decoder_drained_) return false;
        for (;;) {
            int err = avcodec_receive_frame(in_.decoder.get(), out);
            if (err >= 0) {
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
            if (after_seek_) {  // the packet the seek landed on
                after_seek_ = false;
                landed_pts_ = (packet_->flags & AV_PKT_FLAG_KEY) ? packet_->pts : AV_NOPTS_VALUE;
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

    // The length of a frame in the stream's time base where the file shows
    // that every frame is exactly that long: a constant rate, and an index
    // of every frame (MP4, MOV) whose times step by exactly one frame, none
    // of them dropped by an edit list. 0 where it does not: then a
    // timestamp does not tell a frame's number, and only counting does.
    int64_t ExactFrameTicks() const {
        const AVStream *st = in_.stream;
        const AVRational rate = st->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, st->r_frame_rate) != 0) return 0;
        const int64_t num = static_cast<int64_t>(st->time_base.den) * rate.den;
        const int64_t den = static_cast<int64_t>(st->time_base.num) * rate.num;
        if (den <= 0 || num % den != 0) return 0;
        const int64_t ticks = num / den;
        const int count = avformat_index_get_entries_count(st);
        if (in_.stated_frames <= 1 || count != in_.stated_frames) return 0;
        AVStream *mst = in_.format->streams[in_.index];
        int64_t previous = 0;
        for (int i = 0; i < count; ++i) {
            const AVIndexEntry *e = avformat_index_get_entry(mst, i);
            if (!e || (e->flags & AVINDEX_DISCARD_FRAME)) return 0;
            if (i > 0 && e->timestamp - previous != ticks) return 0;
            previous = e->timestamp;
        }
        return ticks;
    }

    // Skips to the key frame at or before the frame just before the range
    // (so that a deinterlacer sees the neighbour it sees on a whole run),
    // where the file's times give each frame's number exactly
    // (ExactFrameTicks): frame n is at the first frame's time + n frames.
    // Decoded frames before that neighbour are dropped unfiltered. Where
    // anything does not hold (no exact rate, a frame off the grid, a seek
    // that lands after the neighbour or on a frame that is no key frame),
    // the file is opened afresh and read from its first frame, counting.
    void Position(long index) {
        const int64_t ticks = ExactFrameTicks();
        if (ticks == 0) return;
        const long lead = choices_.first - 1;
        Frame f = NewFrame();
        if (!Decode(index, f.get())) return;  // no frames: the range fails as before
        const int64_t origin = f->pts;
        if (origin == AV_NOPTS_VALUE || f->best_effort_timestamp != origin) return Restart();
        av_frame_unref(f.get());
        if (av_seek_frame(in_.format.get(), in_.index, origin + lead * ticks,
                          AVSEEK_FLAG_BACKWARD) < 0) {
            return Restart();
        }
        avcodec_flush_buffers(in_.decoder.get());
        input_ended_ = decoder_drained_ = false;
        after_seek_ = true;
        landed_pts_ = AV_NOPTS_VALUE;
        while (Decode(index, f.get())) {
            const int64_t pts = f->pts;
            if (landed_pts_ == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE ||
                f->best_effort_timestamp != pts || pts < origin || (pts - origin) % ticks != 0) {
                return Restart();
            }
            const int64_t n = (pts - origin) / ticks;
            if (n > lead || (n == lead && pts < landed_pts_)) return Restart();
            if (n < lead) {  // before the neighbour, or led by the key frame: not needed
                av_frame_unref(f.get());
                continue;
            }
            const int err = av_buffersrc_add_frame_flags(chain_.source, f.get(),
                                                         AV_BUFFERSRC_FLAG_KEEP_REF);
            av_frame_unref(f.get());
            if (err < 0) Fail(index, "cannot filter the frame", err);
            filtered_count_ = lead;
            return;
        }
        // The file ended before the neighbour: the range is past the end,
        // which the writer reports.
    }

    // The file opened again and read from its first frame.
    void Restart() {
        in_ = ProbeVideo(in_.path);
        input_ended_ = decoder_drained_ = after_seek_ = false;
        decoded_count_ = 0;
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
    bool positioned_ = false;  // Position() has run
    bool after_seek_ = false;  // the next packet read is where a seek landed
    int64_t landed_pts_ = AV_NOPTS_VALUE;  // its time, if a key frame
};

}  // namespace

std::unique_ptr<FrameSource> MakeVideoSource(InputVideo input, const VideoChoices &choices,
                                             std::shared_ptr<Timeline> timeline) {
    return std::make_unique<VideoSource>(std::move(input), choices, std::move(timeline));
}

}  // namespace video
}  // namespace dwcli
