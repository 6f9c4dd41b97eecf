#pragma once

// Changing the end of a large deflate stream without compressing it all
// again. A main document part of a long speech document is tens of
// megabytes; cards go near its end. The stream is inflated once, noting where
// each deflate block ends; the compressed bytes up to the last block end
// before the change are kept bit for bit, and only the text after it is
// compressed, continuing the kept bits with the text before as dictionary.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace tolvaris {

// A raw deflate stream (as a zip entry holds it) and its text.
struct InflatedStream {
    QByteArray compressed;
    QByteArray text;
    // For each deflate block end before the last block: the compressed bytes
    // consumed, the unused high bits of the last of them, and the text written.
    struct BlockEnd {
        qsizetype compressed_bytes = 0;
        int unused_bits = 0;
        qsizetype text_bytes = 0;
    };
    QList<BlockEnd> block_ends;
};

// Inflates `compressed`, a raw deflate stream expected to give `text_size`
// bytes. Absent when the stream is damaged or gives another size.
[[nodiscard]] std::optional<InflatedStream> inflate_noting_blocks(QByteArray compressed,
                                                                  qsizetype text_size);

struct SplicedStream {
    QByteArray compressed; // a raw deflate stream of the new text
    qint64 text_size = 0;
    std::uint32_t crc = 0; // CRC-32 of the new text
};

// The stream of: stream.text up to `offset`, then `insert`, then the rest of
// stream.text. Everything up to the last block end at or before `offset` is
// the original's compressed bytes.
[[nodiscard]] SplicedStream splice_deflate(const InflatedStream& stream, qsizetype offset,
                                           const QByteArray& insert);

} // namespace tolvaris
