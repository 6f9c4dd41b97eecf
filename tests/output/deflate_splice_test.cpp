// Changing a deflate stream near its end: the result inflates to the changed
// text with the right CRC, wherever the change falls, and keeps the original's
// compressed bytes up to the block before it.

#include "output/deflate_splice.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>
#include <zlib.h>

namespace tolvaris {
namespace {

QByteArray raw_deflate(const QByteArray& text) {
    z_stream stream{};
    // Negative window bits select raw deflate, without the zlib header and checksum trailer.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single call with Z_FINISH can complete the
    // stream.
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(text.size()))),
                   '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Text that compresses as prose does, in many deflate blocks.
QByteArray prose(qsizetype size) {
    // A fixed seed gives the same text, and so the same block layout, on each run.
    QRandomGenerator random(3);
    QByteArray text;
    while (text.size() < size) {
        const int length = 1 + random.bounded(8);
        for (int letter = 0; letter < length; ++letter)
            text += static_cast<char>('a' + random.bounded(6));
        text += random.bounded(12) == 0 ? "</w:t></w:r><w:r><w:t>" : " ";
    }
    // The last word or tag may overshoot, so the text is cut to the exact size asked for.
    return text.left(size);
}

class DeflateSplice : public ::testing::TestWithParam<double> {};

TEST_P(DeflateSplice, InflatesToTheChangedTextAndKeepsTheBytesBefore) {
    const QByteArray text = prose(3 * 1024 * 1024);
    const QByteArray compressed = raw_deflate(text);
    const std::optional<InflatedStream> stream = inflate_noting_blocks(compressed, text.size());
    ASSERT_TRUE(stream.has_value());
    ASSERT_EQ(stream->text, text);
    // Makes sure there are several block ends to choose from; a stream in one block would hardly
    // test the splice.
    ASSERT_GT(stream->block_ends.size(), 3);

    // For 0.3 of 3145728 bytes this is 943718, rounded down. At 1.0 the insert is appended after
    // the last byte.
    const auto offset = static_cast<qsizetype>(GetParam() * static_cast<double>(text.size()));
    const QByteArray insert = "<w:p><w:r><w:t>new card</w:t></w:r></w:p>";
    const SplicedStream spliced = splice_deflate(*stream, offset, insert);
    const QByteArray expected = text.left(offset) + insert + text.mid(offset);
    const std::optional<InflatedStream> back =
        inflate_noting_blocks(spliced.compressed, expected.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->text, expected);
    EXPECT_EQ(spliced.text_size, expected.size());
    // The checksum covers the uncompressed text, insert included.
    EXPECT_EQ(spliced.crc, crc32(0, reinterpret_cast<const Bytef*>(expected.constData()),
                                 static_cast<uInt>(expected.size())));
    // Everything before the last block end ahead of the change is the original's.
    qsizetype kept = 0;
    // Relies on ascending block ends, as the last match wins. A deflate block can end inside a
    // byte, and that byte may then hold bits of the next block, so it is left out by the minus
    // one. If no block ends at or before the offset, kept stays 0 and the comparison is trivially
    // true.
    for (const InflatedStream::BlockEnd& end : stream->block_ends) {
        if (end.text_bytes <= offset)
            kept = end.compressed_bytes - 1;
    }
    EXPECT_EQ(spliced.compressed.left(kept), compressed.left(kept));
}

INSTANTIATE_TEST_SUITE_P(Offsets, DeflateSplice, ::testing::Values(0.0, 0.3, 0.999, 1.0));

// The text size has to match exactly: one byte too few or too many is refused, just like a stream
// cut in half or bytes that are not deflate.
TEST(DeflateSplice, ADamagedOrShortStreamIsNotRead) {
    const QByteArray text = prose(200000);
    const QByteArray compressed = raw_deflate(text);
    EXPECT_FALSE(inflate_noting_blocks(compressed.left(compressed.size() / 2), text.size()));
    EXPECT_FALSE(inflate_noting_blocks(compressed, text.size() - 1));
    EXPECT_FALSE(inflate_noting_blocks(compressed, text.size() + 1));
    EXPECT_FALSE(inflate_noting_blocks("not deflate at all", 10));
}

} // namespace
} // namespace tolvaris
