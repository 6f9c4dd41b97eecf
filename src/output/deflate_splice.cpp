/*
 * Inserts bytes into the text of a raw deflate stream while reusing its compressed beginning.
 * Inflating first records the places where the stream can be cut, together with the full text.
 * Splicing picks the last such place before the insertion, copies the compressed bytes up to it,
 * sets up a new deflater with the leftover bits and the preceding text, and compresses the
 * remainder. The CRC is then computed over the entire new text.
 */
#include "output/deflate_splice.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace tolvaris {

namespace {

// A negative value selects raw deflate, without zlib header or checksum; 15 stands for a window of
// 2^15 bytes, the same 32 KiB as kWindowBytes.
constexpr int kRawWindowBits = -15;
constexpr qsizetype kWindowBytes = 32 * 1024;

// Feeds `text` to the deflate stream, appending its output to `out`.
void deflate_into(z_stream& stream, const char* text, qsizetype size, int flush, QByteArray& out) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text));
    stream.avail_in = static_cast<uInt>(size);
    char chunk[64 * 1024];
    // A completely filled chunk may mean that more output is pending, so the loop runs until
    // deflate leaves room in it.
    do {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        const int result = deflate(&stream, flush);
        // Z_BUF_ERROR is deliberately not an error here: deflate returns it when it has nothing to
        // do, as for an empty piece without a flush.
        if (result == Z_STREAM_ERROR)
            throw std::runtime_error("deflate failed");
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
    } while (stream.avail_out == 0 || stream.avail_in > 0);
}

} // namespace

std::optional<InflatedStream> inflate_noting_blocks(QByteArray compressed, qsizetype text_size) {
    InflatedStream result;
    result.compressed = std::move(compressed);
    result.text.resize(text_size);
    z_stream stream{};
    if (inflateInit2(&stream, kRawWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(result.compressed.data());
    stream.avail_in = static_cast<uInt>(result.compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(result.text.data());
    stream.avail_out = static_cast<uInt>(text_size);
    int status = Z_OK;
    // Z_BLOCK stops at every block end; bit 7 of data_type marks one, bit 6
    // says the block being read is the last.
    while (status == Z_OK) {
        status = inflate(&stream, Z_BLOCK);
        // The end of the last block is not recorded: that block is marked final, so a decoder
        // would read nothing placed after it.
        if (status == Z_OK && (stream.data_type & 128) != 0 && (stream.data_type & 64) == 0)
            result.block_ends.append({static_cast<qsizetype>(stream.total_in), stream.data_type & 7,
                                      static_cast<qsizetype>(stream.total_out)});
        if (status == Z_BUF_ERROR && stream.avail_out == 0)
            break; // more text than declared
    }
    // A truncated stream stops with Z_BUF_ERROR and a corrupt one with Z_DATA_ERROR; a text that
    // is too short reaches Z_STREAM_END but fails the size comparison.
    const bool complete =
        status == Z_STREAM_END && static_cast<qsizetype>(stream.total_out) == text_size;
    inflateEnd(&stream);
    if (!complete)
        return std::nullopt;
    return result;
}

SplicedStream splice_deflate(const InflatedStream& stream, qsizetype offset,
                             const QByteArray& insert) {
    // Stays all zero when no block ends at or before the offset; nothing is kept then and the
    // whole text is compressed anew. The ends are in ascending order, so the search can stop at
    // the first one beyond the offset.
    InflatedStream::BlockEnd kept;
    for (const InflatedStream::BlockEnd& end : stream.block_ends) {
        if (end.text_bytes > offset)
            break;
        kept = end;
    }
    SplicedStream result;
    result.text_size = stream.text.size() + insert.size();
    QByteArray& out = result.compressed;
    out.reserve(stream.compressed.size() + insert.size());

    z_stream deflater{};
    if (deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate failed to start");
    // The kept bytes; the used low bits of a last, partly used byte start the
    // new output instead.
    const int used_bits = kept.unused_bits == 0 ? 0 : 8 - kept.unused_bits;
    // With 1000 bytes consumed and 3 bits unused, 5 bits of the last byte belong to the kept
    // blocks: 999 bytes are copied whole, and the low 5 bits of byte 999 are masked out with 31.
    const qsizetype whole_bytes = kept.compressed_bytes - (used_bits > 0 ? 1 : 0);
    out.append(stream.compressed.constData(), whole_bytes);
    int status = Z_OK;
    if (used_bits > 0) {
        const auto last = static_cast<unsigned char>(stream.compressed[whole_bytes]);
        // Deflate fills bytes from the low bit up, so these bits come first in the new output.
        // They must be primed before the first deflate call.
        status = deflatePrime(&deflater, used_bits, last & ((1 << used_bits) - 1));
    }
    // Matches reach back at most 32 KiB, and a decoder will have just produced this text. For
    // 100000 kept bytes the dictionary starts at 67232.
    const qsizetype window_start = std::max<qsizetype>(0, kept.text_bytes - kWindowBytes);
    if (status == Z_OK && kept.text_bytes > window_start)
        status = deflateSetDictionary(
            &deflater, reinterpret_cast<const Bytef*>(stream.text.constData() + window_start),
            static_cast<uInt>(kept.text_bytes - window_start));
    if (status != Z_OK) {
        deflateEnd(&deflater);
        throw std::runtime_error("deflate failed to continue the stream");
    }
    const char* text = stream.text.constData();
    // Any exception, including a failed allocation while appending, must still release the
    // deflater.
    try {
        // The three pieces are compressed without a flush between them, as one continuous text;
        // only the last call finishes the stream. The offset must lie within 0 and the text's
        // size, or these lengths are wrong.
        deflate_into(deflater, text + kept.text_bytes, offset - kept.text_bytes, Z_NO_FLUSH, out);
        deflate_into(deflater, insert.constData(), insert.size(), Z_NO_FLUSH, out);
        deflate_into(deflater, text + offset, stream.text.size() - offset, Z_FINISH, out);
    } catch (...) {
        deflateEnd(&deflater);
        throw;
    }
    deflateEnd(&deflater);

    uLong crc = crc32(0L, Z_NULL, 0);
    // Feeding the pieces in order gives the CRC of their concatenation. The kept part is included,
    // as no CRC of it was stored.
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(text), static_cast<z_size_t>(offset));
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(insert.constData()),
                  static_cast<z_size_t>(insert.size()));
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(text + offset),
                  static_cast<z_size_t>(stream.text.size() - offset));
    result.crc = static_cast<std::uint32_t>(crc);
    return result;
}

} // namespace tolvaris
