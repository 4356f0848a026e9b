/*
 * Catches what FFmpeg logs as errors and builds its filter graphs, turning failures into one-line
 * messages. The log callback keeps just the latest error in a buffer behind a mutex; Because
 * empties that buffer and joins it to the text of an error number, and MakeFilterChain throws the
 * result. The buffer is shared by all threads, and it stays empty until QuietLibraryLog has
 * installed the callback.
 */
#include "video-module/VideoFFmpeg.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "dotweaver/system/Errors.h"

namespace dwcli {
namespace video {

namespace {
std::mutex g_log_mu;
std::string g_last_error;

void LogToBuffer(void *avcl, int level, const char *fmt, va_list vl) {
    // FFmpeg's levels fall as severity rises, so this drops warnings and chatter.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int print_prefix = 0;
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &print_prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // The context's name in brackets says nothing to the user.
    const size_t close = text.find("] ");
    if (!text.empty() && text[0] == '[' && close != std::string::npos) text.erase(0, close + 2);
    if (text.empty()) return;
    // FFmpeg may log from its own worker threads.
    std::lock_guard<std::mutex> lock(g_log_mu);
    g_last_error = text;
}
}  // namespace

std::string AvErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(LogToBuffer); });
}

std::string TakeLibraryError() {
    std::lock_guard<std::mutex> lock(g_log_mu);
    std::string e;
    // The swap empties the buffer, so an old error is not given as the reason for a later one.
    e.swap(g_last_error);
    return e;
}

std::string Because(int err) {
    const std::string logged = TakeLibraryError();
    std::string text = AvErrorText(err);
    // Gives, for example, "(Invalid data found when processing input: moov atom not found)"; a log
    // line equal to the error text is not repeated.
    if (!logged.empty() && logged != text) text += ": " + logged;
    return "(" + text + ")";
}

FilterChain MakeFilterChain(bool audio, const std::string &source_args, const std::string &chain,
                            const std::string &what) {
    FilterChain fc;
    fc.graph.reset(avfilter_graph_alloc());
    if (!fc.graph) throw std::bad_alloc();
    // Filters thread by slices on their own; the frames in flight already
    // use every core.
    fc.graph->nb_threads = 1;
    const AVFilter *src = avfilter_get_by_name(audio ? "abuffer" : "buffer");
    const AVFilter *sink = avfilter_get_by_name(audio ? "abuffersink" : "buffersink");
    int err = avfilter_graph_create_filter(&fc.source, src, "in", source_args.c_str(), nullptr,
                                           fc.graph.get());
    if (err >= 0) {
        err = avfilter_graph_create_filter(&fc.sink, sink, "out", nullptr, nullptr,
                                           fc.graph.get());
    }
    // Named from the chain's side: the source's open output feeds the chain's start, "in", and the
    // sink's open input takes its end, "out".
    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    if (err >= 0 && outputs && inputs) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = fc.source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = fc.sink;
        err = avfilter_graph_parse_ptr(fc.graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
        if (err >= 0) err = avfilter_graph_config(fc.graph.get(), nullptr);
    } else if (err >= 0) {
        // Only set when nothing failed earlier, so the first error is the one reported.
        err = AVERROR(ENOMEM);
    }
    // Parsing updates both lists, and whatever remains is freed here on success and failure alike,
    // before the throw.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (err < 0) {
        throw CliError(kExitFailure, what + ": cannot set up the filters \"" + chain + "\" " +
                                         Because(err));
    }
    // The graph owns both filter contexts, so source and sink are valid only while it lives.
    return fc;
}

}  // namespace video
}  // namespace dwcli
