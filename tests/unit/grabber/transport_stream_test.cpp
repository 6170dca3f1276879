/*
 * Checks how a stored body is sorted into video, cut video or no video by the sync byte opening
 * each 188-byte packet. Each body is written to a fresh sandbox and inspected there as a file.
 */
#include "grabber/transport_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fakes.h"
#include "tests/support/sandbox.h"

namespace tessaly {
namespace {

// Bodies that span several of the check's read blocks, so a packet start
// at a block boundary is looked at too.
TEST(TransportStream, EverySyncByteCountsWhereverTheBodyEnds) {
    std::string packets;
    for (int i = 0; i < 2000; ++i) packets += test::tsPacket(std::to_string(i));
    std::string brokenLate = packets;
    // Packet 1500 starts at byte 282000 of 376000, far behind an intact beginning.
    brokenLate[188 * 1500] = '<';
    std::string brokenAtTheLastPacket = packets;
    brokenAtTheLastPacket[packets.size() - 188] = 0;

    struct Case {
        const char* what;
        std::string body;
        SegmentBody kind;
    };
    // Cut needs whole packets before the broken one: 188 * 3 + 1 bytes leave a fourth packet of
    // one byte. "Gateway Timeout" opens with G, which is the sync byte 0x47, yet is shorter than
    // one packet and so no video.
    for (const Case& c :
         {Case{"2000 packets", packets, SegmentBody::Video},
          Case{"cut inside the last packet", packets.substr(0, packets.size() - 100),
               SegmentBody::Cut},
          Case{"cut inside a packet of the first block", packets.substr(0, 188 * 3 + 1),
               SegmentBody::Cut},
          Case{"cut on a packet boundary", packets.substr(0, 188 * 700), SegmentBody::Video},
          Case{"one packet", test::tsPacket(""), SegmentBody::Video},
          Case{"short text beginning with G", "Gateway Timeout", SegmentBody::NoVideo},
          Case{"empty", "", SegmentBody::NoVideo},
          Case{"no sync byte at packet 1500", brokenLate, SegmentBody::NoVideo},
          Case{"no sync byte at the last packet", brokenAtTheLastPacket, SegmentBody::NoVideo},
          Case{"HTML page", "<html><body>Anmeldung</body></html>", SegmentBody::NoVideo}}) {
        SCOPED_TRACE(c.what);
        test::Sandbox box;
        test::writeFile(box / "0001.ts", c.body);
        EXPECT_EQ(inspectSegmentBody(box / "0001.ts"), c.kind);
    }
    // A missing file is reported as NoVideo, not thrown.
    EXPECT_EQ(inspectSegmentBody(test::Sandbox().path() / "missing.ts"), SegmentBody::NoVideo);
}

}  // namespace
}  // namespace tessaly
