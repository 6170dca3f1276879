#include "grabber/segment_stepping.h"

#include <algorithm>
#include <stdexcept>

#include "common/text_lines.h"
#include "grabber/number_text.h"
#include "grabber/segment_urls.h"

namespace tessaly {
namespace {

// Each segment's URL follows from the one before: the number at a fixed
// position raised by one.
class FixedPositionStepping final : public SegmentStepping {
public:
    FixedPositionStepping(const ChannelProfile& profile, const std::string& streamBase)
        : profile_(profile), prefixLength_(PrefixLength(streamBase)) {}

    std::optional<std::string> unreadable(const Leg& leg) const override {
        // A server that is not up yet may answer with a playlist without one.
        const std::string line = leg.playlistLine(profile_.SegmentLine);
        try {
            // The whole number: a list cut within it would name another segment.
            if (line.starts_with("http") &&
                line.size() >= static_cast<std::size_t>(prefixLength_ + profile_.NumberWidth)) {
                (void)segmentNumber(line, prefixLength_, profile_.NumberWidth);
                return std::nullopt;
            }
        } catch (const std::runtime_error&) {
            // cut within the number, or another address
        }
        return "Zeile " + std::to_string(profile_.SegmentLine) +
               " der Wiedergabeliste ist keine Segmentadresse.";
    }

    void run(Leg& leg, bool fresh) const override {
        RunState& state = leg.runState();
        leg.announce(fresh);
        if (fresh) {
            state.D = leg.playlistLine(profile_.SegmentLine);
        } else {
            // FileNum is the missing part; the segment of the resume point belongs there.
            const std::int32_t stored = state.FileNum - 1;
            if (stored > 0 && stored >= state.CalFileNum) {
                state.FileNum = stored;
                state.FN = NumToFileName(stored);
                leg.complete();
                return;
            }
            state.D = state.C;
            bool fetched = leg.fetchPart(state.D);
            if (!fetched && leg.skipExpiredResumePoint()) fetched = leg.fetchPart(state.D);
            if (!fetched) leg.pause(state.D);
            if (!fetched || leg.keepPart(0) != Leg::Outcome::Stored) return;
        }
        (void)leg.storeParts(std::max(state.FileNum + 1, state.CalFileNum),
                             [this, url = state.D]() mutable {
                                 url = step(url);
                                 return Leg::Segment{url, 0};
                             });
    }

    void partTaken(RunState&, const Leg::Segment&) const override {}

    std::string resumePointAfterLastPart(const RunState& state) const override {
        return step(state.LastUrl);
    }

    void adopt(RunState& state) const override {
        state.C = step(state.LastUrl);
        state.FileNum = state.LastPart + 1;
    }

private:
    [[nodiscard]] std::string step(const std::string& url) const {
        return stepSegmentUrl(url, prefixLength_, profile_.NumberWidth, profile_.TailLength);
    }

    const ChannelProfile& profile_;
    int prefixLength_;
};

// The segment number before ".ts" of a counter-suffix URL.
std::int32_t counterSegmentNumber(std::string_view text) {
    constexpr std::string_view kSuffix = ".ts";
    if (!text.ends_with(kSuffix)) return toInt32(text);  // raises: no number
    const std::string_view head = text.substr(0, text.size() - kSuffix.size());
    std::size_t from = head.size();
    while (from > 0 && head[from - 1] >= '0' && head[from - 1] <= '9') --from;
    return toInt32(head.substr(from));
}

// Segments are the segment base with a counter and ".ts"; the playlist's
// segment line gives the number to start from, and a leg stores a few parts.
class CounterSuffixStepping final : public SegmentStepping {
public:
    explicit CounterSuffixStepping(const ChannelProfile& profile) : profile_(profile) {}

    std::optional<std::string> unreadable(const Leg& leg) const override {
        try {
            (void)readStartNumber(leg.playlistLine(profile_.SegmentLine), profile_.NumberMarker,
                                  profile_.NumberWidth);
            return std::nullopt;
        } catch (const std::runtime_error&) {
            return "Zeile " + std::to_string(profile_.SegmentLine) +
                   " der Wiedergabeliste nennt keine Segmentnummer.";
        }
    }

    void run(Leg& leg, bool fresh) const override {
        RunState& state = leg.runState();
        state.CurrNum = readStartNumber(leg.playlistLine(profile_.SegmentLine),
                                        profile_.NumberMarker, profile_.NumberWidth);
        leg.announce(fresh);

        const std::string base = leg.segmentBase();
        const auto segmentUrl = [&base](std::int32_t number) {
            return base + std::to_string(number) + ".ts";
        };

        if (!fresh) {
            state.FileNum = state.LastPart;
            state.FN = NumToFileName(state.FileNum);
            if (state.LastPart > 0 && state.LastPart >= state.CalFileNum) {
                leg.complete();
                return;
            }
            // Go on with the next segment while the new playlist still holds
            // it; otherwise it has left the time-shift window.
            const std::int32_t next = std::max(state.LastSegment + 1, state.ResumeSegment);
            if (state.LastPart > 0 && next >= state.CurrNum) {
                state.CurrNum = next;
            } else if (state.LastPart > 0) {
                // As for a fixed-position resume point: not the next one deleted.
                const std::int32_t oldest = state.CurrNum;
                state.CurrNum += leg.marginBehindTheDeletingEnd();
                state.ResumeSegment = state.CurrNum;
                leg.logGap(next, oldest, state.CurrNum);
            }
        }

        state.Count = 1;
        const std::int32_t legEnd = state.FileNum + std::max(profile_.PartsPerLeg, 0);
        const Leg::Outcome outcome =
            leg.storeParts(std::min(legEnd, std::max(state.FileNum + 1, state.CalFileNum)),
                           [&segmentUrl, number = state.CurrNum]() mutable {
                               const std::int32_t segment = number++;
                               return Leg::Segment{segmentUrl(segment), segment};
                           });
        // The leg has stored its parts.
        if (outcome == Leg::Outcome::Stored) leg.pause(segmentUrl(state.CurrNum));
    }

    void partTaken(RunState& state, const Leg::Segment& segment) const override {
        state.CurrNum = segment.number + 1;
        // Where a resumption goes on unless this part is stored.
        state.ResumeSegment = segment.number;
        ++state.Count;
    }

    std::string resumePointAfterLastPart(const RunState& state) const override {
        return state.LastUrl;  // only whether it is empty counts
    }

    void adopt(RunState& state) const override {
        state.LastSegment = counterSegmentNumber(state.LastUrl);
        state.C = state.LastUrl;  // only whether it is empty counts
    }

private:
    const ChannelProfile& profile_;
};

}  // namespace

std::unique_ptr<SegmentStepping> makeStepping(const ChannelProfile& profile,
                                              const std::string& streamBase) {
    if (profile.SegmentStepping == Stepping::CounterSuffix) {
        return std::make_unique<CounterSuffixStepping>(profile);
    }
    return std::make_unique<FixedPositionStepping>(profile, streamBase);
}

}  // namespace tessaly
