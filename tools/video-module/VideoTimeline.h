// The timestamps of the frames read, handed from the reader to the writer:
// frame i leaves with the time it came in with.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

extern "C" {
#include <libavutil/rational.h>
}

namespace dwcli {
namespace video {

class Timeline {
public:
    explicit Timeline(AVRational time_base) : time_base_(time_base) {}
    // The units of the times put: the reader's filters' (a deinterlacer
    // may halve the stream's). Set before the first Put.
    void SetTimeBase(AVRational time_base) {
        std::lock_guard<std::mutex> lock(mu_);
        time_base_ = time_base;
    }
    AVRational time_base() const {
        std::lock_guard<std::mutex> lock(mu_);
        return time_base_;
    }
    void Put(long index, int64_t pts) {
        std::lock_guard<std::mutex> lock(mu_);
        pts_[index] = pts;
    }
    // The time of frame `index` (read before it is written), taken out.
    int64_t Take(long index) {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = pts_.find(index);
        const int64_t t = it == pts_.end() ? 0 : it->second;
        if (it != pts_.end()) pts_.erase(it);
        return t;
    }

private:
    AVRational time_base_;
    mutable std::mutex mu_;
    std::map<long, int64_t> pts_;
};

}  // namespace video
}  // namespace dwcli
