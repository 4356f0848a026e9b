/*
 * Turns the rendered frames into a finished video file, together with the input's sound,
 * subtitles, metadata and chapters. The constructor opens the input for its other streams and
 * plans an output stream for those the container can hold, copied or re-encoded; the encoder and
 * the file header wait for the first frame, whose size they need. From then on each Write converts
 * and encodes one picture, then pumps the other streams up to that picture's time, so the tracks
 * advance side by side. Finish has to come last: it drains filters and encoders, writes the
 * trailer and commits the temporary file. Picture times come from the shared Timeline; offset_
 * moves them, and the other streams with them, to zero when a range of frames was asked for.
 */
#include "video-module/VideoWrite.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dotweaver/system/Errors.h"
#include "dotweaver/system/Files.h"
#include "video-module/VideoProbe.h"

namespace dwcli {
namespace video {

namespace {

// Swscale options for the conversion from RGBA to the encoder's format in Open. They ask for
// accurate rounding, full chroma interpolation and bit-exact routines, at some cost in speed.
const char *const kFlags = "flags=accurate_rnd+full_chroma_int+bitexact";

// The muxer writes through the run's temporary file (Files.h): every write
// checked, removed on any failure or interrupt, renamed once complete.
struct TempOutput {
    // Borrowed from the sink's temp_, which has to outlive each callback made through this struct.
    TempFile *file = nullptr;
    // The one file position shared by Read, Write and Seek. TempFile is read and written at
    // explicit offsets, so this is what makes it behave like a stream.
    int64_t pos = 0;

    // libavformat's write callback. A failed write returns the file's own error number as an
    // FFmpeg code, or EIO when none was recorded, and pos then stays where it was.
    static int Write(void *opaque, uint8_t *buf, int size) {
        auto *o = static_cast<TempOutput *>(opaque);
        if (!o->file->WriteAt(buf, static_cast<size_t>(size), o->pos)) {
            return AVERROR(o->file->error() ? o->file->error() : EIO);
        }
        o->pos += size;
        return size;
    }
    static int Read(void *opaque, uint8_t *buf, int size) {
        auto *o = static_cast<TempOutput *>(opaque);
        const size_t n = o->file->ReadAt(buf, static_cast<size_t>(size), o->pos);
        // libavformat expects AVERROR_EOF at the end of the data, not a count of 0.
        if (n == 0) return AVERROR_EOF;
        o->pos += static_cast<int64_t>(n);
        return static_cast<int>(n);
    }
    static int64_t Seek(void *opaque, int64_t offset, int whence) {
        auto *o = static_cast<TempOutput *>(opaque);
        // AVSEEK_SIZE is a question, not a move: it returns the size and leaves pos alone.
        // AVSEEK_FORCE is only a hint ORed into whence, so it is masked off before the
        // comparisons. With a size of 1000, SEEK_END and offset -8 give position 992.
        if (whence & AVSEEK_SIZE) return o->file->Size();
        whence &= ~AVSEEK_FORCE;
        if (whence == SEEK_SET) o->pos = offset;
        else if (whence == SEEK_CUR) o->pos += offset;
        else if (whence == SEEK_END) o->pos = o->file->Size() + offset;
        else return AVERROR(EINVAL);
        return o->pos;
    }
};

// The output file's context, and the writer it was given.
struct OutputFree {
    // avformat_free_context leaves a caller-supplied pb alone, so pb is saved first and freed
    // afterwards. The buffer is freed through pb->buffer, not through the pointer allocated in
    // Open, because libavformat may have replaced it. pb is null when no frame was ever opened.
    void operator()(AVFormatContext *oc) const {
        AVIOContext *pb = oc->pb;
        avformat_free_context(oc);
        if (pb) {
            av_freep(&pb->buffer);
            avio_context_free(&pb);
        }
    }
};
using Output = std::unique_ptr<AVFormatContext, OutputFree>;

struct EncoderFree {
    void operator()(AVCodecContext *e) const { avcodec_free_context(&e); }
};

// One input stream besides the picture, and what becomes of it.
struct OtherStream {
    // Matched against each packet's stream index in PumpOthers. It is -1 for a track that cannot
    // be re-encoded, which no packet matches.
    int in_index = -1;
    int out_index = -1;
    AVStream *in = nullptr;
    // Re-encoded audio: decoder, conversion to the encoder's samples and
    // frame size, encoder.
    bool recode = false;
    // Sends packets to RecodeText instead of Recode, and keeps Finish from flushing the stream as
    // audio: it has no filter chain.
    bool text = false;  // re-encoded text subtitles (recode too)
    CodecContext decoder, encoder;
    FilterChain chain;
    // Unset until the first converted audio frame fixes it; after that EncodeAudio advances it by
    // the samples sent.
    int64_t next_pts = AV_NOPTS_VALUE;  // in the encoder's time base
};

// Names a track for notes and errors, such as "audio track 2 (dts, eng)". The language is left off
// when the tag is missing or empty, and a media type FFmpeg has no name for reads as "data".
std::string TrackName(const AVStream *st, int number) {
    std::string name = av_get_media_type_string(st->codecpar->codec_type)
                           ? av_get_media_type_string(st->codecpar->codec_type)
                           : "data";
    name += " track " + std::to_string(number) + " (" + avcodec_get_name(st->codecpar->codec_id);
    const AVDictionaryEntry *lang = av_dict_get(st->metadata, "language", nullptr, 0);
    if (lang && lang->value[0]) name += std::string(", ") + lang->value;
    return name + ")";
}

class FileVideoSink : public VideoSink {
public:
    FileVideoSink(OutputPlan plan, std::shared_ptr<Timeline> timeline)
        : plan_(std::move(plan)), timeline_(std::move(timeline)), packet_(NewPacket()),
          converted_(NewFrame()), audio_frame_(NewFrame()) {
        AVFormatContext *in = nullptr;
        int err = avformat_open_input(&in, plan_.input_path.c_str(), nullptr, nullptr);
        if (err < 0) {
            throw CliError(kExitFailure, plan_.input_path + ": cannot open the video " + Because(err));
        }
        // Owned from here on, so the throws below close the input.
        others_in_.reset(in);
        err = avformat_find_stream_info(in, nullptr);
        if (err < 0) {
            throw CliError(kExitFailure, plan_.input_path + ": cannot read the video " + Because(err));
        }
        AVFormatContext *out = nullptr;
        err = avformat_alloc_output_context2(&out, plan_.format, nullptr, plan_.path.c_str());
        if (err < 0 || !out) {
            throw CliError(kExitFailure, plan_.path + ": cannot make the video file " + Because(err));
        }
        output_.reset(out);
        out_ = out;
        // The picture's stream is made before the others and so has index 0. Its codec parameters
        // stay blank until Open knows the frame size.
        video_ = avformat_new_stream(out_, nullptr);
        if (!video_) throw std::bad_alloc();
        PlanOtherStreams();
        av_dict_copy(&out_->metadata, in->metadata, 0);
        // Setting a key to null removes it. The input's "encoder" tag names what wrote that file,
        // which is not true of this one.
        av_dict_set(&out_->metadata, "encoder", nullptr, 0);
        // Made after the streams are planned, so a track that cannot be decoded ends the run
        // before there is a temporary file. io_ keeps its address for the callbacks.
        temp_ = std::make_unique<TempFile>(plan_.path);
        io_.file = temp_.get();
    }

    ~FileVideoSink() override {
        // avcodec_open2 takes the options it uses out of the dictionary and leaves the rest in it,
        // so what remains is freed here.
        av_dict_free(&plan_.options);
        // The owners free the encoder and the context; temp_ removes the
        // unfinished file.
    }

    // Write depends on the order: frame 0 sets offset_, last_pts_ has to end as the last frame's
    // time, and PumpOthers only moves forward.
    bool Ordered() const override { return true; }
    // Only 8-bit depth is written from 8-bit samples; any other depth goes through 16 bits. The
    // second argument is not used.
    Sample SampleFor(runner::Depth depth, Sample) const override {
        return depth == runner::Depth::k8 ? Sample::k8 : Sample::k16;
    }

    void Write(long index, OutputFrame *frame) override {
        Rgba &pic = frame->picture;
        FromWorld(frame->world.View(), frame->sample, &pic);
        // The encoder, the converter and the header need the real frame size and sample type,
        // known only now. The frames after this one go through the same converter, which was set
        // up for the first one's size and format.
        if (!opened_) Open(pic.width, pic.height, pic.sample);
        if (plan_.compose_alpha) OverBlack(&pic);
        AVFrame *f = av_frame_alloc();
        if (!f) throw std::bad_alloc();
        Frame owned(f);
        f->format = pic.sample == Sample::k8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGBA64LE;
        f->width = pic.width, f->height = pic.height;
        // The AVFrame only borrows the picture's bytes and owns no buffer. With KEEP_REF the
        // filter source takes its own reference, which for a frame without buffers means a copy,
        // so the picture is free for reuse once Write returns.
        f->data[0] = pic.bytes.data();
        f->linesize[0] = pic.width * 4 * static_cast<int>(SampleBytes(pic.sample));
        f->sample_aspect_ratio = plan_.sar;
        const int64_t pts = timeline_->Take(index);
        // With a range, the first frame's time becomes zero. If frames 0 and 1 come in at 5120 and
        // 5632, offset_ is 5120 and they leave at 0 and 512. Without a range offset_ stays 0 and
        // the input's times are kept.
        if (index == 0 && plan_.ranged) offset_ = pts;
        f->pts = pts - offset_;
        last_pts_ = f->pts;
        int err = av_buffersrc_add_frame_flags(convert_.source, f, AV_BUFFERSRC_FLAG_KEEP_REF);
        if (err < 0) FailWrite("cannot convert the frame", err);
        DrainConversion();
        // Adding offset_ back gives the time in the input, which is what the other streams'
        // packets carry. The picture goes first because Encode and PumpOthers share packet_.
        PumpOthers(av_rescale_q(last_pts_ + offset_, timeline_->time_base(), AV_TIME_BASE_Q));
    }

    // Ends the streams in the order the data flows: the converter, the video encoder, the rest of
    // the other streams, then the audio still held in decoders, filters and encoders. The trailer
    // can be written only after all of these packets, and the temporary file is committed last, so
    // an exception on the way leaves nothing under the final name.
    void Finish(long frames) override {
        if (plan_.ranged && frames < plan_.range_count) {
            throw CliError(kExitFailure,
                           plan_.input_path + ": --frames asks for " +
                               std::to_string(plan_.range_count) + " frames, but the video has " +
                               std::to_string(frames) + " from the first one asked for");
        }
        if (!opened_) throw CliError(kExitFailure, plan_.input_path + ": no frames to write");
        // A null frame marks the end of input, so the converter gives up what it still holds; the
        // null passed to Encode below does the same for the encoder.
        int err = av_buffersrc_add_frame_flags(convert_.source, nullptr, 0);
        if (err < 0) FailWrite("cannot convert the frame", err);
        DrainConversion();
        Encode(nullptr);
        // The other streams up to the end of the last frame.
        end_us_ = plan_.ranged ? av_rescale_q(last_pts_ + offset_ + FrameTicks(),
                                              timeline_->time_base(), AV_TIME_BASE_Q)
                               : INT64_MAX;
        PumpOthers(INT64_MAX);
        for (OtherStream &o : others_) {
            if (o.recode && !o.text) FlushRecode(o);
        }
        err = av_write_trailer(out_);
        if (err < 0) FailWrite("cannot finish the file", err);
        // Bytes may still sit in the AVIO buffer after the trailer. The flush pushes them through
        // TempOutput::Write, and a failure there shows only in pb->error, so it is checked before
        // the commit.
        avio_flush(out_->pb);
        if (out_->pb->error < 0) FailWrite("cannot write", out_->pb->error);
        temp_->Commit();
    }

private:
    // The duration of one frame in the timeline's units (at least 1).
    int64_t FrameTicks() const {
        // A rate of 0 means unknown and gives one tick. Otherwise 25 frames a second in units of
        // 1/12800 gives 512 ticks. The floor of 1 keeps the last frame from having no length when
        // the units are coarser than a frame.
        if (plan_.rate.num <= 0) return 1;
        return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(plan_.rate), timeline_->time_base()));
    }

    // Decides for each input stream except the picture whether it is copied, re-encoded or left
    // out. It runs in the constructor, since every output stream has to exist before Open writes
    // the header.
    void PlanOtherStreams() {
        AVFormatContext *in = others_in_.get();
        int number = 0;
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            AVStream *st = in->streams[i];
            if (static_cast<int>(i) == plan_.input_video) {
                av_dict_copy(&video_->metadata, st->metadata, 0);
                // The frames arrive already upright, so a rotation tag carried over would have
                // players turn them again.
                av_dict_set(&video_->metadata, "rotate", nullptr, 0);
                av_dict_set(&video_->metadata, "encoder", nullptr, 0);
                continue;
            }
            // Tracks are numbered from 1 in file order, without the picture, and streams that end
            // up left out still count.
            ++number;
            const AVCodecParameters *par = st->codecpar;
            // The query gives 1 for yes, 0 for no and a negative code when the muxer cannot tell.
            // The doubtful case is copied too, as the test below is only for nonzero.
            const int takes = avformat_query_codec(plan_.format, par->codec_id, FF_COMPLIANCE_NORMAL);
            OtherStream o;
            o.in_index = static_cast<int>(i);
            o.in = st;
            const std::string name = TrackName(st, number);
            if (takes != 0 && par->codec_type != AVMEDIA_TYPE_ATTACHMENT &&
                par->codec_id != AV_CODEC_ID_NONE) {
                AVStream *os = avformat_new_stream(out_, nullptr);
                if (!os || avcodec_parameters_copy(os->codecpar, par) < 0) throw std::bad_alloc();
                // A tag belongs to the container it came from; 0 lets the output's muxer choose
                // its own for this codec.
                os->codecpar->codec_tag = 0;
                // Only a wish: the muxer may pick another time base when the header is written,
                // which is why packets are rescaled to the stream's value just before they are
                // written.
                os->time_base = st->time_base;
                os->disposition = st->disposition;
                av_dict_copy(&os->metadata, st->metadata, 0);
                o.out_index = os->index;
            } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
                OpenRecode(&o, name);
            } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE && OpenTextRecode(&o, name)) {
            } else {
                // Subtitles for which OpenTextRecode returned false end here too. Being absent
                // from others_ is enough to leave a stream out, as PumpOthers drops packets that
                // match no entry.
                Note(name + " is left out: " + plan_.format->name + " files do not take " +
                     avcodec_get_name(par->codec_id));
                continue;
            }
            others_.push_back(std::move(o));
        }
        for (unsigned i = 0; i < in->nb_streams; ++i) {
            // The picture's packets are of no use to this reader, so the demuxer is told to drop
            // them.
            if (static_cast<int>(i) != plan_.input_video) in->streams[i]->discard = AVDISCARD_DEFAULT;
            else in->streams[i]->discard = AVDISCARD_ALL;
        }
        CopyChapters();
    }

    // A re-encoded stream's decoder, opened on its parameters, and its
    // encoder's context, left for the caller to set up and open. An FFmpeg
    // error code (< 0) when the decoder does not open.
    static int OpenDecoderAndEncoder(OtherStream *o, const AVCodec *dec, const AVCodec *enc) {
        o->decoder.reset(avcodec_alloc_context3(dec));
        o->encoder.reset(avcodec_alloc_context3(enc));
        if (!o->decoder || !o->encoder) throw std::bad_alloc();
        int err = avcodec_parameters_to_context(o->decoder.get(), o->in->codecpar);
        // The decoder needs the packets' units to give its frames proper times, and has to have
        // them before it is opened.
        o->decoder->pkt_timebase = o->in->time_base;
        if (err >= 0) err = avcodec_open2(o->decoder.get(), dec, nullptr);
        return err;
    }

    // Sets up decoder, filter chain and encoder for audio the container cannot hold, using the
    // container's default audio codec. A missing codec only drops the track with a note; a codec
    // that is there but does not open ends the run.
    void OpenRecode(OtherStream *o, const std::string &name) {
        const AVCodecParameters *par = o->in->codecpar;
        const AVCodec *dec = avcodec_find_decoder(par->codec_id);
        const AVCodec *enc = avcodec_find_encoder(plan_.format->audio_codec);
        if (!dec || !enc) {
            Note(name + " is left out: " + plan_.format->name + " files do not take " +
                 avcodec_get_name(par->codec_id) + ", and it cannot be re-encoded here");
            // The entry still joins others_, but with this index it gets no packets, and with
            // recode false Finish does not flush it.
            o->in_index = -1;
            return;
        }
        o->recode = true;
        int err = OpenDecoderAndEncoder(o, dec, enc);
        if (err < 0) {
            throw CliError(kExitFailure, plan_.input_path + ": cannot decode its " + name + " " +
                                             Because(err));
        }
        AVCodecContext *e = o->encoder.get();
        AVChannelLayout layout;
        // Some files give only a number of channels. The encoder and the filter description need a
        // definite layout, so the default for that number is used, stereo for 2.
        if (o->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            av_channel_layout_default(&layout, o->decoder->ch_layout.nb_channels);
        } else {
            av_channel_layout_copy(&layout, &o->decoder->ch_layout);
        }
        av_channel_layout_copy(&e->ch_layout, &layout);
        e->sample_rate = o->decoder->sample_rate;
        if (enc->supported_samplerates) {
            bool found = false;
            // The list ends with a 0. A rate the encoder does not list is replaced by 48000, and
            // aresample in the chain below does the conversion.
            for (const int *r = enc->supported_samplerates; *r; ++r) found |= *r == e->sample_rate;
            if (!found) e->sample_rate = 48000;
        }
        e->sample_fmt = enc->sample_fmts ? enc->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        // 64 kbit/s a channel, capped at 512: stereo gets 128000, six channels 384000, and eight
        // or more 512000.
        e->bit_rate = std::min<int64_t>(512000, 64000 * std::max(1, layout.nb_channels));
        // One tick is one sample, which lets EncodeAudio advance the time by adding sample counts.
        e->time_base = AVRational{1, e->sample_rate};
        // Containers that keep codec setup data in their header need it from the encoder when it
        // opens, so the flag has to be set before avcodec_open2.
        if (plan_.format->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        err = avcodec_open2(e, enc, nullptr);
        if (err < 0) {
            throw CliError(kExitFailure, plan_.path + ": cannot open the " + enc->name +
                                             " encoder for the " + name + " " + Because(err));
        }
        char desc[128] = {0};
        av_channel_layout_describe(&layout, desc, sizeof desc);
        av_channel_layout_uninit(&layout);
        char args[512];
        std::snprintf(args, sizeof args,
                      "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                      o->in->time_base.num, o->in->time_base.den, o->decoder->sample_rate,
                      av_get_sample_fmt_name(o->decoder->sample_fmt), desc);
        // For a stereo track and an encoder taking planar floats this reads
        // "aresample=48000,aformat=sample_fmts=fltp:channel_layouts=stereo".
        const std::string chain = std::string("aresample=") + std::to_string(e->sample_rate) +
                                  ",aformat=sample_fmts=" + av_get_sample_fmt_name(e->sample_fmt) +
                                  ":channel_layouts=" + desc;
        o->chain = MakeFilterChain(true, args, chain, plan_.input_path);
        // Encoders with a fixed frame size refuse frames of other lengths, and decoded frames need
        // not match. The sink regroups the samples into frames of that size; only the last, at the
        // end of the stream, may be shorter.
        if (e->frame_size > 0 && !(enc->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
            av_buffersink_set_frame_size(o->chain.sink, static_cast<unsigned>(e->frame_size));
        }
        AVStream *os = avformat_new_stream(out_, nullptr);
        if (!os || avcodec_parameters_from_context(os->codecpar, e) < 0) throw std::bad_alloc();
        os->time_base = e->time_base;
        os->disposition = o->in->disposition;
        av_dict_copy(&os->metadata, o->in->metadata, 0);
        o->out_index = os->index;
        Note(name + " is re-encoded to " + enc->name + ": " + plan_.format->name +
             " files do not take " + avcodec_get_name(par->codec_id));
    }

    // Text subtitles the container does not take, into its own text
    // subtitle codec (SubRip into MP4's mov_text); false when either side
    // is not text or has no codec here.
    bool OpenTextRecode(OtherStream *o, const std::string &name) {
        const AVCodecParameters *par = o->in->codecpar;
        const AVCodecDescriptor *in_desc = avcodec_descriptor_get(par->codec_id);
        if (!in_desc || !(in_desc->props & AV_CODEC_PROP_TEXT_SUB)) return false;
        // The container's own text codec, else the first it takes.
        const AVCodec *enc = nullptr;
        for (AVCodecID id : {plan_.format->subtitle_codec, AV_CODEC_ID_MOV_TEXT,
                             AV_CODEC_ID_WEBVTT, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_ASS}) {
            const AVCodecDescriptor *d = avcodec_descriptor_get(id);
            if (!d || !(d->props & AV_CODEC_PROP_TEXT_SUB)) continue;
            // Stricter than the test for copying: only a definite yes counts, as the muxer is
            // about to be given a codec the input did not have.
            if (avformat_query_codec(plan_.format, id, FF_COMPLIANCE_NORMAL) != 1) continue;
            enc = avcodec_find_encoder(id);
            if (enc) break;
        }
        const AVCodec *dec = avcodec_find_decoder(par->codec_id);
        if (!dec || !enc) return false;
        // Failure here is not fatal, unlike for audio: the caller then leaves the track out with a
        // note. No output stream has been made yet, so nothing has to be undone.
        if (OpenDecoderAndEncoder(o, dec, enc) < 0) return false;
        AVCodecContext *e = o->encoder.get();
        e->time_base = o->in->time_base;
        if (o->decoder->subtitle_header && o->decoder->subtitle_header_size > 0) {
            // The decoder's header holds the styles that text encoders read when they open. It is
            // copied with FFmpeg's allocator because the codec context frees it, and the extra
            // zeroed byte ends the text.
            e->subtitle_header = static_cast<uint8_t *>(av_mallocz(o->decoder->subtitle_header_size + 1));
            if (!e->subtitle_header) throw std::bad_alloc();
            std::memcpy(e->subtitle_header, o->decoder->subtitle_header,
                        o->decoder->subtitle_header_size);
            e->subtitle_header_size = o->decoder->subtitle_header_size;
        }
        if (avcodec_open2(e, enc, nullptr) < 0) return false;
        AVStream *os = avformat_new_stream(out_, nullptr);
        if (!os || avcodec_parameters_from_context(os->codecpar, e) < 0) throw std::bad_alloc();
        os->time_base = o->in->time_base;
        os->disposition = o->in->disposition;
        av_dict_copy(&os->metadata, o->in->metadata, 0);
        o->out_index = os->index;
        o->recode = o->text = true;
        Note(name + " is converted to " + enc->name + ": " + plan_.format->name +
             " files do not take " + avcodec_get_name(par->codec_id));
        return true;
    }

    // One text subtitle packet, decoded and encoded again with its times.
    void RecodeText(OtherStream &o, const AVPacket *p, int64_t shift) {
        AVSubtitle sub;
        int got = 0;
        int err = avcodec_decode_subtitle2(o.decoder.get(), &sub, &got, const_cast<AVPacket *>(p));
        if (err < 0) {
            throw CliError(kExitFailure, plan_.input_path + ": cannot decode its subtitles " +
                                             Because(err));
        }
        // A packet may give no subtitle; there is then nothing to encode or free.
        if (!got) return;
        std::vector<uint8_t> buf(1 << 16);
        err = avcodec_encode_subtitle(o.encoder.get(), buf.data(), static_cast<int>(buf.size()), &sub);
        avsubtitle_free(&sub);
        if (err < 0) FailWrite("cannot encode the subtitles", err);
        Packet out = NewPacket();
        if (av_new_packet(out.get(), err) < 0) throw std::bad_alloc();
        std::memcpy(out->data, buf.data(), static_cast<size_t>(err));
        // The times come from the input packet, not the decoded subtitle, moved back by the
        // range's start in the input stream's units. They are rescaled below to what the muxer
        // chose.
        out->pts = p->pts != AV_NOPTS_VALUE ? p->pts - shift : AV_NOPTS_VALUE;
        out->dts = out->pts;
        out->duration = p->duration;
        AVStream *os = out_->streams[o.out_index];
        av_packet_rescale_ts(out.get(), o.in->time_base, os->time_base);
        out->stream_index = o.out_index;
        err = av_interleaved_write_frame(out_, out.get());
        if (err < 0) FailWrite("cannot write", err);
    }

    void CopyChapters() {
        const AVFormatContext *in = others_in_.get();
        if (in->nb_chapters == 0) return;
        // Allocated with FFmpeg's allocator, as the output context owns the list and its entries
        // and frees them. nb_chapters grows only once an entry is complete, so a failure halfway
        // leaves a list that can be freed.
        out_->chapters = static_cast<AVChapter **>(av_calloc(in->nb_chapters, sizeof(AVChapter *)));
        if (!out_->chapters) throw std::bad_alloc();
        for (unsigned i = 0; i < in->nb_chapters; ++i) {
            const AVChapter *c = in->chapters[i];
            AVChapter *o = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
            if (!o) throw std::bad_alloc();
            o->id = c->id;
            o->time_base = c->time_base;
            o->start = c->start;
            o->end = c->end;
            av_dict_copy(&o->metadata, c->metadata, 0);
            out_->chapters[out_->nb_chapters++] = o;
        }
    }

    void Note(const std::string &text) {
        if (!plan_.quiet) {
            std::fprintf(MessageStream(), "dotweaver: note: %s\n",
                         ErrorLine(plan_.path + ": " + text).c_str());
        }
    }

    [[noreturn]] void FailWrite(const char *what, int err) {
        // An error of the temporary file, such as a full disk, is the real cause behind whatever
        // code the muxer or encoder gave, so it is named first.
        std::string reason = temp_ && temp_->error() ? "(" + SystemErrorText(temp_->error()) + ")"
                                                     : Because(err);
        throw CliError(kExitFailure, plan_.path + ": " + what + " " + reason);
    }

    // Runs once, on the first frame. The encoder is opened first, its parameters are copied to the
    // stream, and only then is the header written, because the muxer reads them from there.
    void Open(int w, int h, Sample sample) {
        opened_ = true;
        AVPixelFormat pix = plan_.pix_fmt;
        const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(pix);
        // The chroma planes' block size in pixels. In 4:2:0 both are 2, so a 1921x1080 picture
        // fails on its width and a format with full chroma is looked for.
        const int cw = 1 << d->log2_chroma_w, ch = 1 << d->log2_chroma_h;
        if (w % cw != 0 || h % ch != 0) {
            // The same depth and alpha without subsampled chroma, where the
            // encoder has it.
            AVPixelFormat full = AV_PIX_FMT_NONE;
            for (const AVPixelFormat *p = plan_.encoder->pix_fmts; p && *p != AV_PIX_FMT_NONE; ++p) {
                const AVPixFmtDescriptor *pd = av_pix_fmt_desc_get(*p);
                if (pd->log2_chroma_w == 0 && pd->log2_chroma_h == 0 &&
                    !(pd->flags & AV_PIX_FMT_FLAG_RGB) == !(d->flags & AV_PIX_FMT_FLAG_RGB) &&
                    pd->comp[0].depth == d->comp[0].depth &&
                    !(pd->flags & AV_PIX_FMT_FLAG_ALPHA) == !(d->flags & AV_PIX_FMT_FLAG_ALPHA)) {
                    full = *p;
                    break;
                }
            }
            if (full == AV_PIX_FMT_NONE) {
                throw CliError(kExitFailure,
                               plan_.path + ": the frames are " + std::to_string(w) + "x" +
                                   std::to_string(h) + ", and " + plan_.encoder->name + " in " +
                                   d->name + " needs a size divisible by " + std::to_string(cw) +
                                   "x" + std::to_string(ch) +
                                   " (choose a --pix-fmt without subsampled chroma)");
            }
            Note(std::string("the frames are ") + std::to_string(w) + "x" + std::to_string(h) +
                 ", which " + d->name + " cannot hold without padding: written as " +
                 av_get_pix_fmt_name(full) + " at the same size instead");
            pix = full;
            d = av_pix_fmt_desc_get(pix);
        }
        encoder_owned_.reset(avcodec_alloc_context3(plan_.encoder));
        encoder_ = encoder_owned_.get();
        if (!encoder_) throw std::bad_alloc();
        AVCodecContext *e = encoder_;
        e->width = w, e->height = h;
        e->pix_fmt = pix;
        // The timeline's units, so frame times reach the encoder as they are, without rounding to
        // a frame rate.
        e->time_base = timeline_->time_base();
        if (plan_.rate.num > 0) e->framerate = plan_.rate;
        e->sample_aspect_ratio = plan_.sar;
        const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB;
        // RGB has no luma and chroma matrix and is written full range, whatever the plan says; the
        // plan's matrix and range hold only for YUV.
        e->colorspace = rgb ? AVCOL_SPC_RGB : plan_.matrix;
        e->color_range = rgb ? AVCOL_RANGE_JPEG : plan_.range;
        e->color_primaries = plan_.primaries;
        e->color_trc = plan_.transfer;
        e->field_order = plan_.field_order;
        if (plan_.field_order != AV_FIELD_PROGRESSIVE && plan_.field_order != AV_FIELD_UNKNOWN) {
            e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        }
        // 0 lets the codec choose the number of threads.
        e->thread_count = 0;
        if (out_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(e, plan_.encoder, &plan_.options);
        if (err < 0) {
            throw CliError(kExitFailure, plan_.path + ": cannot open the " + plan_.encoder->name +
                                             " encoder for " + std::to_string(w) + "x" +
                                             std::to_string(h) + " " + d->name + " " +
                                             Because(err));
        }
        if (avcodec_parameters_from_context(video_->codecpar, e) < 0) throw std::bad_alloc();
        video_->time_base = e->time_base;
        video_->sample_aspect_ratio = plan_.sar;
        if (plan_.rate.num > 0) video_->avg_frame_rate = plan_.rate;

        std::string chain = "scale=";
        // The scale filter is told the same matrix and range the encoder was given above. If they
        // differed, the pixels would not match the file's colour tags and would show in wrong
        // colours.
        if (!rgb) {
            chain += std::string("out_color_matrix=") + MatrixName(plan_.matrix) +
                     ":out_range=" + (plan_.range == AVCOL_RANGE_JPEG ? "pc" : "tv") + ":";
        }
        chain += std::string(kFlags) + ",format=" + av_get_pix_fmt_name(pix);
        convert_ = MakeFilterChain(
            false,
            BufferArgs(w, h, sample == Sample::k8 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGBA64LE,
                       timeline_->time_base(), plan_.sar),
            chain, plan_.path);

        const int buffer_size = 1 << 16;
        unsigned char *buffer = static_cast<unsigned char *>(av_malloc(buffer_size));
        if (!buffer) throw std::bad_alloc();
        out_->pb = avio_alloc_context(buffer, buffer_size, 1, &io_, &TempOutput::Read,
                                      &TempOutput::Write, &TempOutput::Seek);
        if (!out_->pb) {
            // The buffer has no owner until the AVIO context exists, so it is freed by hand here.
            av_free(buffer);
            throw std::bad_alloc();
        }
        // The file can be sought, which lets a muxer go back and fill in sizes or indexes it did
        // not know when it wrote the header.
        out_->pb->seekable = AVIO_SEEKABLE_NORMAL;
        out_->flags |= AVFMT_FLAG_CUSTOM_IO;
        err = avformat_write_header(out_, nullptr);
        if (err < 0) FailWrite("cannot start the file", err);
    }

    // Straight RGBA over black, alpha made opaque.
    static void OverBlack(Rgba *pic) {
        const size_t n = static_cast<size_t>(pic->width) * pic->height;
        if (pic->sample == Sample::k8) {
            uint8_t *p = pic->U8();
            for (size_t i = 0; i < n; ++i, p += 4) {
                const unsigned a = p[3];
                // Adding 127 before dividing by 255 rounds to nearest: colour 200 at alpha 128
                // gives (25600 + 127) / 255 = 100. Alpha 255 leaves the colour unchanged and alpha
                // 0 gives 0.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
                p[3] = 255;
            }
        } else {
            uint16_t *p = pic->U16();
            for (size_t i = 0; i < n; ++i, p += 4) {
                const uint32_t a = p[3];
                for (int c = 0; c < 3; ++c) {
                    // The largest case, 65535 * 65535 + 32767 = 4294868992, still fits in 32
                    // unsigned bits.
                    p[c] = static_cast<uint16_t>((p[c] * a + 32767u) / 65535u);
                }
                p[3] = 65535;
            }
        }
    }

    void DrainConversion() {
        for (;;) {
            const int err = av_buffersink_get_frame(convert_.sink, converted_.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) FailWrite("cannot convert the frame", err);
            AVFrame *f = converted_.get();
            // Clears any frame type that came with the picture, so the encoder chooses its own key
            // frames.
            f->pict_type = AV_PICTURE_TYPE_NONE;
            // The frame is given the encoder's own colour tags, so that the two agree whatever the
            // filters left on it.
            f->colorspace = encoder_->colorspace;
            f->color_range = encoder_->color_range;
            f->color_primaries = encoder_->color_primaries;
            f->color_trc = encoder_->color_trc;
            if (encoder_->field_order == AV_FIELD_TT || encoder_->field_order == AV_FIELD_TB ||
                encoder_->field_order == AV_FIELD_BB || encoder_->field_order == AV_FIELD_BT) {
                f->interlaced_frame = 1;
                f->top_field_first =
                    encoder_->field_order == AV_FIELD_TT || encoder_->field_order == AV_FIELD_TB;
            }
            Encode(f);
            av_frame_unref(f);
        }
    }

    // Sends one frame, or null to flush, and takes out packets until the encoder wants more input
    // or has ended. An encoder may hold frames back, so one call can write no packets or several.
    void Encode(const AVFrame *f) {
        int err = avcodec_send_frame(encoder_, f);
        if (err < 0) FailWrite("cannot encode the frame", err);
        for (;;) {
            err = avcodec_receive_packet(encoder_, packet_.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) FailWrite("cannot encode the frame", err);
            av_packet_rescale_ts(packet_.get(), encoder_->time_base, video_->time_base);
            packet_->stream_index = video_->index;
            err = av_interleaved_write_frame(out_, packet_.get());
            if (err < 0) FailWrite("cannot write", err);
        }
    }

    // Reads the other streams' packets up to `until_us` (and one past it)
    // and writes them.
    void PumpOthers(int64_t until_us) {
        if (others_.empty() || others_done_) return;
        AVPacket *p = packet_.get();
        // Reading goes on until a packet lies past the limit. With a picture at 40000 us and sound
        // packets at 0, 21333 and 42667, all three are read and the call stops after the third.
        // The start value of INT64_MIN lets the first call read at least one packet.
        while (last_other_us_ <= until_us) {
            int err = av_read_frame(others_in_.get(), p);
            if (err == AVERROR_EOF) {
                others_done_ = true;
                return;
            }
            if (err < 0) {
                throw CliError(kExitFailure, plan_.input_path + ": cannot read its other streams " +
                                                 Because(err));
            }
            OtherStream *o = nullptr;
            for (OtherStream &s : others_) {
                if (s.in_index == p->stream_index) o = &s;
            }
            if (!o) {
                av_packet_unref(p);
                continue;
            }
            const int64_t t = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            // A packet with no time at all counts as being at the latest time seen, so it is kept
            // or dropped along with its neighbours.
            const int64_t t_us = t == AV_NOPTS_VALUE
                                     ? last_other_us_
                                     : av_rescale_q(t, o->in->time_base, AV_TIME_BASE_Q);
            // Packets of different streams need not come in strict time order; taking the maximum
            // keeps the mark from going back.
            last_other_us_ = std::max(last_other_us_, t_us);
            const int64_t start_us =
                plan_.ranged ? av_rescale_q(offset_, timeline_->time_base(), AV_TIME_BASE_Q)
                             : INT64_MIN;
            // The range is half open: a packet starting exactly at the first frame is kept, one
            // starting exactly at the end is not.
            if (t_us < start_us || t_us >= end_us_) {
                av_packet_unref(p);
                continue;
            }
            const int64_t shift = plan_.ranged ? av_rescale_q(offset_, timeline_->time_base(),
                                                              o->in->time_base)
                                               : 0;
            if (o->recode) {
                // Text is given the shift here, while audio gets it in EncodeAudio, once its first
                // frame has been through the filters.
                if (o->text) RecodeText(*o, p, shift);
                else Recode(*o, p);
                av_packet_unref(p);
                continue;
            }
            if (p->pts != AV_NOPTS_VALUE) p->pts -= shift;
            if (p->dts != AV_NOPTS_VALUE) p->dts -= shift;
            AVStream *os = out_->streams[o->out_index];
            av_packet_rescale_ts(p, o->in->time_base, os->time_base);
            p->stream_index = o->out_index;
            // The byte position in the input means nothing in the new file; -1 says it is unknown.
            p->pos = -1;
            // The muxer takes over the packet's reference and leaves it blank, so p can be read
            // into again without an unref.
            err = av_interleaved_write_frame(out_, p);
            if (err < 0) FailWrite("cannot write", err);
        }
    }

    void Recode(OtherStream &o, const AVPacket *p) {
        int err = avcodec_send_packet(o.decoder.get(), p);
        if (err < 0 && err != AVERROR(EAGAIN)) {
            throw CliError(kExitFailure, plan_.input_path + ": cannot decode its sound " + Because(err));
        }
        DecodeAudio(o);
    }

    void DecodeAudio(OtherStream &o) {
        AVFrame *f = audio_frame_.get();
        for (;;) {
            int err = avcodec_receive_frame(o.decoder.get(), f);
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) {
                throw CliError(kExitFailure, plan_.input_path + ": cannot decode its sound " +
                                                 Because(err));
            }
            // The decoder's best estimate, which can fill in a time the packets did not carry.
            f->pts = f->best_effort_timestamp;
            err = av_buffersrc_add_frame_flags(o.chain.source, f, 0);
            // EncodeAudio uses the same audio_frame_, so it has to be empty before that call.
            av_frame_unref(f);
            if (err < 0) FailWrite("cannot convert the sound", err);
            EncodeAudio(o, false);
        }
    }

    void EncodeAudio(OtherStream &o, bool flush) {
        AVFrame *f = audio_frame_.get();
        AVCodecContext *e = o.encoder.get();
        for (;;) {
            int err = av_buffersink_get_frame(o.chain.sink, f);
            // The sink has too few samples for another frame. Only the end of the chain's input
            // gets past this loop to the flush below.
            if (err == AVERROR(EAGAIN)) return;
            if (err == AVERROR_EOF) break;
            if (err < 0) FailWrite("cannot convert the sound", err);
            // Only the first frame's time is taken from the input, less the range's start; later
            // ones are counted from it. A first frame at 2048 in units of 1/48000 with 1024
            // samples puts the next at 3072.
            if (o.next_pts == AV_NOPTS_VALUE) {
                const AVRational tb = av_buffersink_get_time_base(o.chain.sink);
                const int64_t shift =
                    plan_.ranged ? av_rescale_q(offset_, timeline_->time_base(), tb) : 0;
                o.next_pts = f->pts == AV_NOPTS_VALUE ? 0
                                                      : av_rescale_q(f->pts - shift, tb, e->time_base);
            }
            f->pts = o.next_pts;
            o.next_pts += f->nb_samples;
            SendAudio(o, f);
            av_frame_unref(f);
        }
        if (flush) SendAudio(o, nullptr);
    }

    void SendAudio(OtherStream &o, const AVFrame *f) {
        AVCodecContext *e = o.encoder.get();
        int err = avcodec_send_frame(e, f);
        // AVERROR_EOF means the encoder has already been told to finish, which is no failure.
        if (err < 0 && err != AVERROR_EOF) FailWrite("cannot encode the sound", err);
        Packet pkt = NewPacket();
        for (;;) {
            err = avcodec_receive_packet(e, pkt.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) FailWrite("cannot encode the sound", err);
            AVStream *os = out_->streams[o.out_index];
            av_packet_rescale_ts(pkt.get(), e->time_base, os->time_base);
            pkt->stream_index = o.out_index;
            err = av_interleaved_write_frame(out_, pkt.get());
            if (err < 0) FailWrite("cannot write", err);
        }
    }

    // Empties the stages in order, each finished before the next is told that the input has ended:
    // decoder, filter chain, encoder. Ending the chain sooner would lose the sound the decoder
    // still holds.
    void FlushRecode(OtherStream &o) {
        avcodec_send_packet(o.decoder.get(), nullptr);
        DecodeAudio(o);
        int err = av_buffersrc_add_frame_flags(o.chain.source, nullptr, 0);
        if (err < 0) FailWrite("cannot convert the sound", err);
        EncodeAudio(o, true);
    }

    OutputPlan plan_;
    std::shared_ptr<Timeline> timeline_;
    // Declared before the context and the encoder, so freed after them:
    // the file they write to.
    std::unique_ptr<TempFile> temp_;
    Output output_;
    std::unique_ptr<AVCodecContext, EncoderFree> encoder_owned_;
    FormatInput others_in_;
    std::vector<OtherStream> others_;
    // out_, video_ and encoder_ are plain views: output_ owns the first two and encoder_owned_ the
    // last.
    AVFormatContext *out_ = nullptr;
    AVStream *video_ = nullptr;
    AVCodecContext *encoder_ = nullptr;
    FilterChain convert_;
    // Open hands its address to the AVIO context, so the sink must stay at one place in memory
    // while the file is being written.
    TempOutput io_;
    Packet packet_;
    Frame converted_, audio_frame_;
    bool opened_ = false;
    bool others_done_ = false;
    int64_t offset_ = 0;     // the first frame's time with --frames, in the timeline's units
    int64_t last_pts_ = 0;   // of the last frame written, after the offset
    // The latest time seen in the other streams, in input time and before any shift, as is
    // end_us_.
    int64_t last_other_us_ = INT64_MIN;
    int64_t end_us_ = INT64_MAX;
};

}  // namespace

std::unique_ptr<VideoSink> MakeVideoSink(OutputPlan plan, std::shared_ptr<Timeline> timeline) {
    return std::make_unique<FileVideoSink>(std::move(plan), std::move(timeline));
}

}  // namespace video
}  // namespace dwcli
