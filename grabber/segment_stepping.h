#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channels/channel_profile.h"

namespace tessaly {

// The state of a recording, kept from leg to leg.
struct RunState {
    std::string D;   // URL of the current segment
    std::string C;   // resume point; empty while no run is paused
    std::string FN;  // NumToFileName(FileNum)
    std::int32_t FileNum = 0;
    std::int32_t CalFileNum = 0;  // the target, in parts
    std::int32_t T = 0;           // countdown; a countdown runs while T >= 1
    // Counter-suffix stepping only.
    std::int32_t CurrNum = 0;
    std::int32_t Count = 0;
    // The part stored last in this recording: its number, its segment URL
    // and (counter-suffix stepping) its segment number.
    std::int32_t LastPart = 0;
    std::string LastUrl;
    std::int32_t LastSegment = 0;
    // Counter-suffix stepping: the segment a resumption goes on with when it
    // is past LastSegment + 1 (the part taken last was not stored, or a gap
    // was skipped); older values are below it and do not count.
    std::int32_t ResumeSegment = 0;
};

// What a leg of either stepping asks of the recording it runs in.
class Leg {
public:
    // Closed: the program is closing; the parts stored so far and their keys stay.
    enum class Outcome { Paused, Completed, Stored, Closed };
    struct Segment {
        std::string url;
        std::int32_t number = 0;  // counter-suffix stepping only
    };

    virtual ~Leg() = default;
    [[nodiscard]] virtual RunState& runState() = 0;
    // Line `lineNumber` (from 1) of the playlist this leg loaded; "" past its end.
    [[nodiscard]] virtual std::string playlistLine(int lineNumber) const = 0;
    // The counter-suffix segment base of the leg's resolution.
    [[nodiscard]] virtual std::string segmentBase() const = 0;
    // Writes the keys of a starting leg and starts the monitor unless it runs.
    virtual void announce(bool fresh) = 0;
    // The recording reached its target with part FileNum: join and mkvmerge.
    virtual void complete() = 0;
    // Removes a stale part, downloads `url` into part FileNum; true when stored.
    [[nodiscard]] virtual bool fetchPart(const std::string& url) = 0;
    // When the resume point D has left the server's window, D becomes a
    // segment still listed and the lost ones are logged; false when D may
    // only not be there yet.
    [[nodiscard]] virtual bool skipExpiredResumePoint() = 0;
    virtual void pause(const std::string& resumePoint) = 0;
    // After the fetched part FileNum: its keys, and the completion at the target.
    [[nodiscard]] virtual Outcome keepPart(std::int32_t segment) = 0;
    // Stores the segments `next` yields as parts FileNum + 1, ... up to part
    // `lastPart` (see RecordingEngine::storeParts).
    [[nodiscard]] virtual Outcome storeParts(std::int32_t lastPart,
                                             const std::function<Segment()>& next) = 0;
    // How many segments after the oldest listed one a recording that fell
    // out of the window goes on.
    [[nodiscard]] virtual int marginBehindTheDeletingEnd() const = 0;
    // A gap: segments `firstGone` up to `oldestListed` - 1 have left the
    // server, and those from `oldestListed` up to `resumeAt` - 1 are skipped;
    // the next part takes `resumeAt`.
    virtual void logGap(std::int32_t firstGone, std::int32_t oldestListed,
                        std::int32_t resumeAt) = 0;
};

// How a channel's segment addresses follow one another, and what a leg does
// with them: one implementation per Stepping kind.
class SegmentStepping {
public:
    virtual ~SegmentStepping() = default;

    // Why no leg can step from the loaded playlist (a portal's page, a cut
    // list, no number where the segment number belongs); nullopt when it can.
    [[nodiscard]] virtual std::optional<std::string> unreadable(const Leg& leg) const = 0;
    // One leg's downloads, fresh or going on after the parts stored.
    virtual void run(Leg& leg, bool fresh) const = 0;
    // Part FileNum takes `segment`: what the stepping counts moves on.
    virtual void partTaken(RunState& state, const Leg::Segment& segment) const = 0;
    // The resume point after the part stored last (LastUrl, LastSegment);
    // raises std::runtime_error when none can follow it.
    [[nodiscard]] virtual std::string resumePointAfterLastPart(const RunState& state) const = 0;
    // `state` with LastPart and LastUrl of an unfinished recording made the
    // pending resume point after it; raises std::runtime_error when its URL
    // cannot be stepped from.
    virtual void adopt(RunState& state) const = 0;
};

// The stepping of `profile` over segment URLs whose fixed positions follow
// from `streamBase`.
[[nodiscard]] std::unique_ptr<SegmentStepping> makeStepping(const ChannelProfile& profile,
                                                            const std::string& streamBase);

}  // namespace tessaly
