#pragma once

// The block compression of binary layers: LZ4 blocks behind a one-byte chunk
// count. Chunk count 0 is one block for the whole buffer; 1 to 127 chunks of
// an i32 size and a block each, every chunk but the last expanding to exactly
// kTfFastCompressionMaxBlock bytes. The compressed length is never stored in
// the wrapper: the caller knows it from an enclosing size field.

#include <cstddef>
#include <string>

namespace tq::usd {

class TfFastCompression {
public:
    // The largest input of one LZ4 block.
    static constexpr std::size_t kMaxBlock = 0x7E000000;
    static constexpr std::size_t kMaxChunks = 127;

    // Decompresses compressedSize bytes into output, which holds
    // maxOutputSize bytes; gives the decompressed length. On corrupt input
    // (a chunk header, a block that reads past its input or writes past
    // maxOutputSize) it gives 0 and, when error is given, says why.
    static std::size_t DecompressFromBuffer(char const* compressed, char* output, std::size_t compressedSize,
                                            std::size_t maxOutputSize, std::string* error = nullptr);
};

} // namespace tq::usd
