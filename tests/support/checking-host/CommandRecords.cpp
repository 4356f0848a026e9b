// The balance of what a command took and gave back, from its call records.

#include <sstream>

#include "support/checking-host/SimHost.h"

namespace simhost {

// Each comparison adds 0 or 1; failed calls count too, unlike in CountOk.
size_t CommandRecord::Count(Call call) const {
    size_t n = 0;
    for (const CallRecord &r : calls) n += r.call == call;
    return n;
}

size_t CommandRecord::CountOk(Call call) const {
    size_t n = 0;
    for (const CallRecord &r : calls) n += r.call == call && r.result == PF_Err_NONE;
    return n;
}

namespace {

// Replays the calls: what is still out at the end, and how many returns
// matched nothing.
struct Balance {
    std::vector<std::pair<const void *, A_long>> params;  // record, position
    // Keyed by name and version together, so releasing another version does not settle an acquire.
    std::map<std::string, int> suites;
    std::vector<A_long> pixels;
    int stray = 0;
};

// Goes through the calls in order, so a return that comes before its checkout is stray and the
// later checkout stays open. Failed checkouts and acquires took nothing and are ignored, while
// returns count whatever their result.
Balance Replay(const std::vector<CallRecord> &calls) {
    Balance b;
    for (const CallRecord &r : calls) {
        switch (r.call) {
        case Call::kCheckoutParam:
            if (r.result == PF_Err_NONE) b.params.emplace_back(r.ptr, r.index);
            break;
        case Call::kCheckinParam: {
            bool found = false;
            for (auto it = b.params.begin(); it != b.params.end(); ++it) {
                // Matched by pointer alone; the position is kept only for reports. One entry is
                // removed per check-in, so a second check-in of the same record is stray.
                if (it->first == r.ptr) {
                    b.params.erase(it);
                    found = true;
                    break;
                }
            }
            b.stray += !found;
            break;
        }
        case Call::kAcquireSuite:
            if (r.result == PF_Err_NONE) b.suites[r.suite + " v" + std::to_string(r.version)]++;
            break;
        case Call::kReleaseSuite: {
            // The lookup creates a zero entry when the suite was never acquired. Acquiring twice
            // and releasing three times leaves 0 here and one stray.
            int &n = b.suites[r.suite + " v" + std::to_string(r.version)];
            if (n > 0) {
                --n;
            } else {
                ++b.stray;
            }
            break;
        }
        case Call::kCheckoutLayerPixels:
            // A checkout that succeeded but handed over no world leaves nothing to give back.
            if (r.result == PF_Err_NONE && r.ptr) b.pixels.push_back(r.checkout_id);
            break;
        case Call::kCheckinLayerPixels: {
            bool found = false;
            for (auto it = b.pixels.begin(); it != b.pixels.end(); ++it) {
                if (*it == r.checkout_id) {
                    b.pixels.erase(it);
                    found = true;
                    break;
                }
            }
            b.stray += !found;
            break;
        }
        default:
            break;
        }
    }
    // Drops the settled suites, since Balanced tests this map for being empty. erase returns the
    // next iterator, which keeps the loop valid.
    for (auto it = b.suites.begin(); it != b.suites.end();) {
        it = it->second == 0 ? b.suites.erase(it) : std::next(it);
    }
    return b;
}

}  // namespace

// Replays on each call instead of caching, so the answer follows the current call list.
std::vector<A_long> CommandRecord::ParamsLeftOut() const {
    std::vector<A_long> out;
    for (const auto &p : Replay(calls).params) out.push_back(p.second);
    return out;
}

std::map<std::string, int> CommandRecord::SuitesLeftAcquired() const {
    return Replay(calls).suites;
}

std::vector<A_long> CommandRecord::LayerPixelsLeftOut() const { return Replay(calls).pixels; }

int CommandRecord::StrayReturns() const { return Replay(calls).stray; }

bool CommandRecord::Balanced() const {
    Balance b = Replay(calls);
    // Strays are tested separately because they leave no entry in the lists.
    return b.params.empty() && b.suites.empty() && b.pixels.empty() && b.stray == 0;
}

std::string CommandRecord::BalanceReport() const {
    Balance b = Replay(calls);
    std::ostringstream s;
    s << "command " << cmd << " (err " << err << "): ";
    // The same test as Balanced, repeated on the replay already made for the details below.
    if (b.params.empty() && b.suites.empty() && b.pixels.empty() && b.stray == 0) {
        s << "balanced";
    }
    for (const auto &p : b.params) s << "param " << p.second << " left checked out; ";
    for (const auto &p : b.suites) s << "suite " << p.first << " left acquired x" << p.second << "; ";
    for (A_long id : b.pixels) s << "input pixels id " << id << " left checked out; ";
    if (b.stray) s << b.stray << " stray check-ins/releases; ";
    s << "[calls:";
    // Lists the calls even when balanced, in the order made, with an error number only for those
    // that failed.
    for (const CallRecord &r : calls) {
        s << ' ' << CallName(r.call);
        if (r.call == Call::kCheckoutParam || r.call == Call::kCheckinParam) s << '(' << r.index << ')';
        if (!r.suite.empty()) s << '(' << r.suite << ')';
        if (r.result) s << "=err" << r.result;
    }
    s << ']';
    return s.str();
}

}  // namespace simhost
