// The bus's framing: frames survive any split of the byte stream, and every
// malformed header or short payload is caught instead of read past.
#include "WireFrame.h"

#include <gtest/gtest.h>

using namespace tarnwick::seqbus;

TEST (WireFrame, FramesComeBackWholeWhateverTheStreamSplit)
{
    const std::vector<std::uint8_t> a { 1, 2, 3 }, b (1000, 0x5A);
    auto stream = encodeFrame (FrameType::Event, a);
    const auto second = encodeFrame (FrameType::Reply, b);
    stream.insert (stream.end(), second.begin(), second.end());

    for (const std::size_t chunk : { std::size_t { 1 }, std::size_t { 7 }, stream.size() })
    {
        FrameDecoder d;
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < stream.size(); i += chunk)
        {
            d.feed (stream.data() + i, std::min (chunk, stream.size() - i));
            while (auto f = d.next())
                frames.push_back (*f);
        }
        ASSERT_EQ (frames.size(), 2u) << "chunk " << chunk;
        EXPECT_EQ (frames[0].type, FrameType::Event);
        EXPECT_EQ (frames[0].payload, a);
        EXPECT_EQ (frames[1].type, FrameType::Reply);
        EXPECT_EQ (frames[1].payload, b);
        EXPECT_FALSE (d.failed());
    }
}

TEST (WireFrame, BadHeadersMakeTheStreamFail)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> header;
    };
    const Case cases[] = {
        { "type 0", { 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "unknown type", { 0, 0, 0, 0, 99, 0, 0, 0 } },
        { "oversized length", { 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        FrameDecoder d;
        d.feed (c.header.data(), c.header.size());
        EXPECT_FALSE (d.next().has_value()) << c.what;
        EXPECT_TRUE (d.failed()) << c.what;
    }
}

TEST (WireFrame, TruncatedFrameWaitsForTheRest)
{
    const auto frame = encodeFrame (FrameType::Hello, { 9, 9, 9, 9 });
    FrameDecoder d;
    d.feed (frame.data(), frame.size() - 1);
    EXPECT_FALSE (d.next().has_value());
    EXPECT_FALSE (d.failed());
    d.feed (frame.data() + frame.size() - 1, 1);
    EXPECT_TRUE (d.next().has_value());
}

TEST (WireFrame, PayloadFieldsRoundTripAndShortReadsAreCaught)
{
    PayloadWriter w;
    w.u8 (7).i32 (-22).u32 (0xDEADBEEF).str ("Tarnwick");
    PayloadReader r (w.data());
    EXPECT_EQ (r.u8(), 7);
    EXPECT_EQ (r.i32(), -22);
    EXPECT_EQ (r.u32(), 0xDEADBEEFu);
    EXPECT_EQ (r.str(), "Tarnwick");
    EXPECT_TRUE (r.ok());
    EXPECT_TRUE (r.atEnd());

    // A string length that points past the end is refused, not followed.
    PayloadWriter lying;
    lying.u32 (1000).u8 ('x');
    PayloadReader lr (lying.data());
    EXPECT_EQ (lr.str(), "");
    EXPECT_FALSE (lr.ok());
    EXPECT_EQ (lr.u32(), 0u);
}
