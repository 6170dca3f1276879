#include "tools/channel_sim/channel_table.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "channels/all_channels.h"
#include "common/ascii.h"
#include "tools/channel_sim/channel_servers.h"

namespace tessaly::sim {
namespace {

int bitrateOf(std::string_view stem) {
    const auto underscore = stem.find('_');
    int kbps = 0;
    if (underscore != std::string_view::npos) {
        std::from_chars(stem.data() + underscore + 1, stem.data() + stem.size(), kbps);
    }
    return kbps;
}

std::string isoTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            t.time_since_epoch() % std::chrono::seconds(1))
                            .count();
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(millis));
    return buf;
}

}  // namespace

std::int64_t SimChannel::windowSegments() const {
    return std::max<std::int64_t>(1, windowSeconds / segmentSeconds);
}

std::vector<SimChannel> makeChannels(std::optional<int> windowSeconds) {
    std::vector<SimChannel> channels;
    for (const ChannelProfile* profile : kAllProfiles) {
        const ChannelServer& server = channelServer(*profile);
        SimChannel c;
        c.profile = profile;
        c.tag = std::string(profile->Tag);
        c.path = "/" + std::string(profile->StreamPath);
        c.segmentSeconds = 60 / profile->SegmentsPerMinute;
        c.windowSeconds = windowSeconds.value_or(server.timeShiftSeconds);
        c.firstNumber = server.firstSegmentNumber;
        for (const Resolution& r : profile->Resolutions) {
            const std::string_view name = r.PlaylistName;
            const auto question = name.find('?');
            SimVariant v;
            v.playlistFile = std::string(name.substr(0, question));
            const std::string_view stem =
                std::string_view(v.playlistFile).substr(0, v.playlistFile.rfind('.'));
            v.kbps = bitrateOf(stem);
            if (c.counterSuffix()) {
                v.segmentSuffix = std::string(stem) + "Num";
            } else {
                const auto underscore = stem.find('_');
                v.segmentSuffix = std::string(stem.substr(underscore)) + ".ts";
                if (question != std::string_view::npos) {
                    v.query =
                        std::string(name.substr(question + 1)) + std::string(server.queryExtra);
                }
                if (static_cast<int>(segmentTail(v).size()) > profile->TailLength) {
                    throw std::logic_error("segment tail of " + c.tag + " " + v.playlistFile +
                                           " is longer than the channel keeps");
                }
            }
            c.variants.push_back(std::move(v));
        }
        channels.push_back(std::move(c));
    }
    return channels;
}

std::string segmentTail(const SimVariant& variant) {
    return variant.query.empty() ? variant.segmentSuffix
                                 : variant.segmentSuffix + "?" + variant.query;
}

std::string segmentName(const SimChannel& channel, const SimVariant& variant, std::int64_t number) {
    if (channel.counterSuffix()) return variant.segmentSuffix + std::to_string(number) + ".ts";
    return "segment" + std::to_string(number) + segmentTail(variant);
}

std::optional<SegmentRef> parseSegmentPath(const SimChannel& channel, std::string_view rest) {
    const int width = channel.profile->NumberWidth;
    for (const SimVariant& v : channel.variants) {
        std::string_view digits;
        if (channel.counterSuffix()) {
            if (!rest.starts_with(v.segmentSuffix) || !rest.ends_with(".ts")) continue;
            digits = rest.substr(v.segmentSuffix.size(), rest.size() - v.segmentSuffix.size() - 3);
        } else {
            constexpr std::string_view kLead = "segment";
            if (!rest.starts_with(kLead) || !rest.ends_with(v.segmentSuffix)) continue;
            if (rest.size() < kLead.size() + v.segmentSuffix.size()) continue;
            digits = rest.substr(kLead.size(), rest.size() - kLead.size() - v.segmentSuffix.size());
        }
        if (static_cast<int>(digits.size()) != width || !allAsciiDigits(digits)) continue;
        SegmentRef ref{&v, 0};
        std::from_chars(digits.data(), digits.data() + digits.size(), ref.number);
        return ref;
    }
    return std::nullopt;
}

const SimVariant* findPlaylist(const SimChannel& channel, std::string_view rest) {
    for (const SimVariant& v : channel.variants) {
        if (rest == v.playlistFile) return &v;
    }
    return nullptr;
}

std::string playlistText(const SimChannel& channel, const SimVariant& variant,
                         std::string_view streamBase, std::int64_t oldest, std::int64_t edge,
                         std::chrono::system_clock::time_point oldestStart) {
    char extinf[32];
    std::snprintf(extinf, sizeof extinf, "#EXTINF:%d.000,\n", channel.segmentSeconds);
    std::string text;
    text.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, edge - oldest + 1)) *
                     (streamBase.size() + 64) +
                 200);
    text += "#EXTM3U\n#EXT-X-VERSION:3\n";
    text += "#EXT-X-TARGETDURATION:" + std::to_string(channel.segmentSeconds) + "\n";
    text += "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(oldest) + "\n";
    text += "#EXT-X-PROGRAM-DATE-TIME:" + isoTime(oldestStart) + "\n";
    for (std::int64_t n = oldest; n <= edge; ++n) {
        text += extinf;
        text += streamBase;
        text += segmentName(channel, variant, n);
        text += '\n';
    }
    return text;
}

}  // namespace tessaly::sim
