#pragma once

// The SVG drawing layer under the rasteriser object: a parsed document, its
// rendering into a straight-colour RGBA bitmap of a chosen size, and PNG
// files. The parser, renderer and PNG encoder behind it are third-party
// libraries; nothing of theirs shows in this header, so the rest of the SDK
// speaks only in documents, bitmaps and files.

#include "core/text/tq_string.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tq::quelt_sdk::impl {

// Rendered pixels: width x height, rows from the top without padding, 4 bytes
// a pixel. Colour is straight (not multiplied by alpha) and a pixel with
// alpha 0 is all zero bytes. The byte order in memory is R, G, B, A as the
// renderer hands it out; the rasteriser object may reorder it afterwards.
struct SvgBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool isNull() const noexcept { return pixels.empty(); }
    unsigned char* bytes() noexcept { return reinterpret_cast<unsigned char*>(pixels.data()); }
    unsigned char const* bytes() const noexcept { return reinterpret_cast<unsigned char const*>(pixels.data()); }
};

// One parsed SVG document, owned alone.
class SvgDocument {
public:
    // Null when the text is not an SVG document (not well-formed XML, or a
    // root element other than <svg>). The text is read as it is: it may not
    // begin with a byte-order mark. References to outside files are never
    // followed, since the document has no location to resolve them against.
    static std::unique_ptr<SvgDocument> loadFromData(char const* data, std::size_t size);

    ~SvgDocument();
    SvgDocument(SvgDocument const&) = delete;
    SvgDocument& operator=(SvgDocument const&) = delete;

    // The document's own size in pixels (96 per inch): its width and height
    // when both are absolute lengths, else the size of its view box; 0 x 0
    // when it has neither, and then it cannot be drawn.
    double width() const noexcept { return m_width; }
    double height() const noexcept { return m_height; }

    // Draws the document stretched to exactly width x height pixels (each
    // direction scaled on its own). A bg other than 0 (0xRRGGBBAA) fills the
    // bitmap first; 0 leaves it transparent. A null bitmap when the document
    // has no size of its own, the size is not positive, or the pixels cannot
    // be allocated.
    SvgBitmap renderToBitmap(int width, int height, std::uint32_t bg) const;

private:
    struct Handle;
    explicit SvgDocument(Handle* handle);

    Handle* m_handle = nullptr;
    double m_width = 0.0;
    double m_height = 0.0;
};

// Writes a bitmap as a PNG file with its colours as they are meant: bgr names
// the byte order of the pixels (true: R, G, B, A; false: B, G, R, A). The
// bitmap itself is left untouched. False when the file cannot be written.
bool writeSvgBitmapPng(SvgBitmap const& bitmap, bool bgr, String const& path);

} // namespace tq::quelt_sdk::impl
