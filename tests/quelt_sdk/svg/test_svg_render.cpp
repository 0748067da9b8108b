// The SVG rasteriser object drawing real documents: bitmap sizes, pixel
// layout in both byte orders, pixel access, failures and PNG files.

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/svg.h"
#include "tests/support/temp_dir.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

using tq::String;
using tq::quelt_sdk::Svg;

namespace {

// 20 x 20 units: the top-left quarter opaque red, the rest empty.
char const* const kRedQuarter = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\">"
                                "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#FF0000\"/></svg>";

// 10 x 10 units: green, with the bottom-left quarter red.
char const* const kGreenWithRedCorner = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\">"
                                        "<rect width=\"10\" height=\"10\" fill=\"#00FF00\"/>"
                                        "<rect x=\"0\" y=\"5\" width=\"5\" height=\"5\" fill=\"#FF0000\"/></svg>";

// 40 x 40 units: red top-left corner, blue bottom-right corner, half
// transparent red bottom-left corner, green centre, nothing top-right.
char const* const kCorners = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"40\">"
                             "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#FF0000\"/>"
                             "<rect x=\"30\" y=\"30\" width=\"10\" height=\"10\" fill=\"#0000FF\"/>"
                             "<rect x=\"0\" y=\"30\" width=\"10\" height=\"10\" fill=\"#FF0000\" fill-opacity=\"0.5\"/>"
                             "<rect x=\"10\" y=\"10\" width=\"20\" height=\"20\" fill=\"#00FF00\"/></svg>";

constexpr unsigned kRed = 0xFFFF0000u;     // as getPixel reads it with bgr false
constexpr unsigned kRedBgr = 0xFF0000FFu;  // ... and with bgr true
constexpr unsigned kBlueBg = 0x0000FFFFu;  // opaque blue as a background, 0xRRGGBBAA

// Copies the bitmap, so the result still holds the old pixels after a later swap or write. The
// view counts pixels, hence the factor 4 for bytes, and an object without a bitmap gives an empty
// vector.
std::vector<unsigned char> pixelBytes(Svg const& icon)
{
    tq::BufRef const view = icon.buf();
    auto const* p = static_cast<unsigned char const*>(view.ptr);
    return p ? std::vector<unsigned char>(p, p + view.count * 4) : std::vector<unsigned char>();
}

// Collects the error messages logged during its lifetime. It registers its own address with the
// log, so it must stay where it was built; the mutex member already rules out copying and moving.
class LogErrors {
public:
    LogErrors()
    {
        // Both calls come before the subscription, so whatever they send out does not end up among
        // the collected errors.
        tq::flushStartupMessages();
        tq::logNewLine();
        tq::subscribeLog(this, &LogErrors::receive);
    }
    // The destructor's body runs before the members are destroyed, so the subscription ends while
    // the mutex and the vector still exist.
    ~LogErrors() { tq::unsubscribeLog(this); }
    // Returns a copy made under the lock, which the caller can read while further messages arrive.
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    // A static function, since the log calls back through a plain pointer; the context carries the
    // object. The text is copied into a std::string, so it need not outlive the call, and messages
    // of other types are dropped.
    static void receive(void* context, tq::LogType type, char const* text)
    {
        auto* self = static_cast<LogErrors*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (type == tq::LogType::Error)
            self->m_errors.emplace_back(text);
    }
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

using tq_test::TempDir;

// A PNG file read back as straight R, G, B, A per pixel.
struct PngPixels {
    // Both sizes stay 0 when the file cannot be read or has another pixel format, so a test must
    // check them before it calls at().
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;

    explicit PngPixels(std::string const& path)
    {
        // On failure cairo returns a surface in an error state rather than null. That is why the
        // status is asked first and the surface is destroyed on either path.
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        // A PNG without an alpha channel loads in another cairo format and leaves this object
        // empty, so a passing size check also shows that the file carries alpha.
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32) {
            width = cairo_image_surface_get_width(s);
            height = cairo_image_surface_get_height(s);
            // The stride is in bytes and may be more than width * 4, so each row is located by
            // bytes before it is read as 32-bit words.
            int const stride = cairo_image_surface_get_stride(s);
            unsigned char const* data = cairo_image_surface_get_data(s);
            for (int y = 0; y < height; ++y) {
                auto const* row = reinterpret_cast<uint32_t const*>(data + y * stride);
                for (int x = 0; x < width; ++x) {
                    uint32_t const w = row[x];
                    // Cairo keeps ARGB32 as a word in the machine's own byte order with alpha on
                    // top, so shifts find the channels on any machine.
                    unsigned const a = w >> 24;
                    // Cairo stores colours multiplied by alpha; this divides it out again with
                    // rounding. Half transparent red is stored as about 128 under alpha 128, and
                    // (128 * 255 + 64) / 128 gives 255. Alpha 0 yields 0 and avoids dividing by
                    // zero.
                    auto straight = [a](unsigned c) { return a ? (c * 255 + a / 2) / a : 0u; };
                    rgba.push_back(static_cast<unsigned char>(straight((w >> 16) & 0xFF)));
                    rgba.push_back(static_cast<unsigned char>(straight((w >> 8) & 0xFF)));
                    rgba.push_back(static_cast<unsigned char>(straight(w & 0xFF)));
                    rgba.push_back(static_cast<unsigned char>(a));
                }
            }
        }
        cairo_surface_destroy(s);
    }
    // Does no bounds check: x and y must lie inside a picture that was loaded. The cast makes the
    // index arithmetic run in size_t rather than int.
    std::vector<int> at(int x, int y) const
    {
        unsigned char const* p = rgba.data() + 4 * (static_cast<size_t>(y) * width + x);
        return {p[0], p[1], p[2], p[3]};
    }
};

// ---- Sizes -------------------------------------------------------------------

TEST(SvgRender, BitmapIsTheAskedSizeButNeverBelowTenByTen)
{
    struct Case {
        int w, h, expectW, expectH;
    };
    // The minimum holds for width and height separately: 5 x 300 becomes 10 x 300, not a scaled
    // pair. Zero and negative sizes are raised as well instead of failing.
    Case const cases[] = {{0, 0, 10, 10}, {-4, -9, 10, 10}, {5, 300, 10, 300}, {64, 32, 64, 32}, {10, 10, 10, 10}};
    for (Case const& c : cases) {
        Svg icon;
        ASSERT_TRUE(icon.render(c.w, c.h, kRedQuarter, 0, false)) << c.w << "x" << c.h << ": " << icon.status().buf();
        EXPECT_EQ(icon.xres(), c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(icon.yres(), c.expectH) << c.w << "x" << c.h;
        tq::BufRef const view = icon.buf();
        EXPECT_EQ(view.type, tq::DataType::Rgba8);
        EXPECT_NE(view.ptr, nullptr);
        // The view counts pixels, not bytes: 64 x 32 gives 2048.
        EXPECT_EQ(view.count, static_cast<uint64_t>(c.expectW) * c.expectH);
        EXPECT_TRUE(icon.ok());
        EXPECT_EQ(icon.status(), "");
    }
}

TEST(SvgRender, DrawingIsStretchedToFillTheBitmap)
{
    // A square document in a 2:1 bitmap: its red quarter becomes the whole
    // top-left 32 x 16, where a letterboxed drawing would start at x = 16.
    Svg icon;
    // The scales are 64 / 20 = 3.2 across and 32 / 20 = 1.6 down, so the 10 x 10 rectangle covers
    // 32 x 16 pixels. The points tested near its edges keep a little distance from them, so
    // smoothing there cannot change the expected values.
    ASSERT_TRUE(icon.render(64, 32, kRedQuarter, 0, false));
    EXPECT_EQ(icon.getPixel(0, 0), kRed);
    EXPECT_EQ(icon.getPixel(29, 13), kRed);
    EXPECT_EQ(icon.getPixel(34, 13), 0u);
    EXPECT_EQ(icon.getPixel(29, 18), 0u);
    EXPECT_EQ(icon.getPixel(63, 31), 0u);
}

// ---- Pixel layout ------------------------------------------------------------

TEST(SvgRender, ByteOrderFollowsTheLayoutAndColourIsStraight)
{
    // The two objects are named after their byte order in memory. The flag reads the other way
    // round from what one might expect: bgr() false means bytes B, G, R, A, and bgr() true means
    // R, G, B, A.
    Svg bgra;
    ASSERT_TRUE(bgra.render(20, 20, kRedQuarter, 0, false));
    EXPECT_FALSE(bgra.bgr());
    EXPECT_EQ(bgra.getPixel(2, 2), kRed);
    EXPECT_EQ(bgra.getPixel(15, 15), 0u); // transparent: all four bytes zero
    std::vector<unsigned char> bytes = pixelBytes(bgra);
    // Red is stored as 0, 0, 255, 255. Read as a little-endian word that is 0xFFFF0000, the value
    // getPixel gave above. With bgr true the bytes 255, 0, 0, 255 read as 0xFF0000FF.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), (std::vector<unsigned char>{0, 0, 255, 255}));

    Svg rgba;
    ASSERT_TRUE(rgba.render(20, 20, kRedQuarter, 0, true));
    EXPECT_TRUE(rgba.bgr());
    EXPECT_EQ(rgba.getPixel(2, 2), kRedBgr);
    EXPECT_EQ(rgba.getPixel(15, 15), 0u);
    bytes = pixelBytes(rgba);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4), (std::vector<unsigned char>{255, 0, 0, 255}));

    // Half transparent red keeps full red, not red multiplied by alpha.
    Svg half;
    ASSERT_TRUE(half.render(40, 40, kCorners, 0, true));
    // The point lies in the bottom-left square, drawn at one pixel per unit. Opacity 0.5 is 127.5
    // of 255, so alpha may land on either side, hence the tolerance of 1.
    unsigned const p = half.getPixel(4, 36);
    EXPECT_NEAR(static_cast<int>(p >> 24), 128, 1);
    // Red is the lowest byte in this layout. A value still multiplied by alpha would be near 128
    // here.
    EXPECT_EQ(p & 0xFFu, 255u);
    EXPECT_EQ((p >> 8) & 0xFFFFu, 0u);
}

TEST(SvgRender, BackgroundFillsWhatTheDrawingLeavesEmpty)
{
    Svg icon;
    ASSERT_TRUE(icon.render(20, 20, kRedQuarter, kBlueBg, false));
    EXPECT_EQ(icon.bg(), kBlueBg);
    // The background is given as 0xRRGGBBAA but read back as 0xAARRGGBB, so 0x0000FFFF turns into
    // 0xFF0000FF. That is blue in this layout, although the number equals kRedBgr.
    EXPECT_EQ(icon.getPixel(15, 15), 0xFF0000FFu);
    EXPECT_EQ(icon.getPixel(19, 0), 0xFF0000FFu);
    EXPECT_EQ(icon.getPixel(2, 2), kRed);
}

TEST(SvgRender, GetPixelClampsCoordinatesAndNeedsABitmap)
{
    Svg icon;
    EXPECT_EQ(icon.getPixel(0, 0), 0u);
    ASSERT_TRUE(icon.render(10, 10, kGreenWithRedCorner, 0, false));
    unsigned const green = 0xFF00FF00u;
    // Red at row 9 and green at row 0 show that rows count from the top. The clamping checks below
    // rely on these two corners having different colours.
    EXPECT_EQ(icon.getPixel(0, 9), kRed);
    EXPECT_EQ(icon.getPixel(9, 0), green);
    EXPECT_EQ(icon.getPixel(-5, 1000000), kRed);   // column 0, row 9
    EXPECT_EQ(icon.getPixel(1000000, -5), green);  // column 9, row 0
    EXPECT_EQ(icon.getPixel(-1, -1), icon.getPixel(0, 0));

    // A failed render drops the bitmap, so the pixel that was red a moment ago now reads as 0.
    EXPECT_FALSE(icon.render(10, 10, "nonsense", 0, false));
    EXPECT_EQ(icon.getPixel(0, 9), 0u);
}

TEST(SvgRender, SwapRBTwiceRestoresPixelsAndOrder)
{
    Svg icon;
    // Without a bitmap there is nothing to swap, and the call says so by returning false.
    EXPECT_FALSE(icon.swapRB());
    ASSERT_TRUE(icon.render(40, 40, kCorners, 0, false));
    std::vector<unsigned char> const before = pixelBytes(icon);

    // The swap moves the bytes and flips the flag together, so the flag keeps describing the
    // layout. getPixel does not correct for it: the same red pixel now reads as kRedBgr.
    ASSERT_TRUE(icon.swapRB());
    EXPECT_TRUE(icon.bgr());
    EXPECT_EQ(icon.getPixel(2, 2), kRedBgr);
    EXPECT_NE(pixelBytes(icon), before);

    ASSERT_TRUE(icon.swapRB());
    EXPECT_FALSE(icon.bgr());
    // Compared byte for byte over the whole picture, which includes the half transparent corner: a
    // second swap loses nothing.
    EXPECT_EQ(pixelBytes(icon), before);
}

// ---- Texts and failures ------------------------------------------------------

TEST(SvgRender, ByteOrderMarkIsDroppedAndAnEmptyTextRendersTheStoredOne)
{
    Svg plain;
    Svg marked;
    ASSERT_TRUE(plain.render(20, 20, kRedQuarter, 0, false));
    ASSERT_TRUE(marked.render(20, 20, String("\xEF\xBB\xBF") + kRedQuarter, 0, false));
    // The mark is removed before the text is stored, so svg() returns the document without it.
    EXPECT_EQ(marked.svg(), kRedQuarter);
    EXPECT_EQ(pixelBytes(marked), pixelBytes(plain));

    // An empty text means "draw the stored document again", here with a new size and layout. Other
    // code must therefore not pass an empty text in order to empty the object; clear() does that.
    ASSERT_TRUE(marked.render(30, 12, "", 0, true));
    EXPECT_EQ(marked.svg(), kRedQuarter);
    EXPECT_EQ(marked.xres(), 30);
    EXPECT_EQ(marked.yres(), 12);
    EXPECT_TRUE(marked.bgr());
}

TEST(SvgRender, FailuresReportTheirReasonAndDropTheOldBitmap)
{
    struct Case {
        char const* text;
        char const* status;
    };
    // The refused documents pin the wording, the estimate and the limits. An estimate is an upper
    // bound, not a count: a line of 24 units under the pattern 1 2 has 8 dashes, so thirty
    // side-by-side uses would draw 240, yet the message says 1.21e+13, since it allows for
    // nesting.
    Case const cases[] = {
        // Only a mark: blank once it is dropped. (An empty text would render
        // the stored one again.)
        {"\xEF\xBB\xBF", "The given SVG text was blank."},
        {"not svg at all", "Failed to parse the SVG text."},
        {"<html><body/></html>", "Failed to parse the SVG text."},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"", "Failed to parse the SVG text."},
        // No size of its own: nothing to scale the drawing by.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"5\" height=\"5\"/></svg>",
         "The rendered SVG bitmap is null."},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"20\"/>", "The rendered SVG bitmap is null."},
        // The rasteriser cuts every dash of a stroke at once, on the bitmap
        // or off it: this path, dashed, asked for 940 MB.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><g transform=\"rotate(30 12 12)\">"
         "<path d=\"M2 111111122 22 2 2\" stroke=\"#000\" stroke-dasharray=\"1 2\"/></g></svg>",
         "The SVG text's dashed strokes could make 7.86e+08 dashes, more than the 10000000 it may."},
        // The same path told in the ways the parsers read alike: its first
        // number glued to its command, the pattern in character references,
        // the property's name in a CSS escape.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
         "<path d=\"M2 2L111111122 22\" stroke=\"#000\" stroke-dasharray=\"1 2\"/></svg>",
         "The SVG text's dashed strokes could make 5.76e+08 dashes, more than the 10000000 it may."},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
         "<path d=\"M2 111111122 22 2\" stroke=\"#000\" stroke-dasharray=\"&#49; &#x32;\"/></svg>",
         "The SVG text's dashed strokes could make 5.76e+08 dashes, more than the 10000000 it may."},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
         "<path d=\"M2 111111122 22 2\" style=\"stroke:#000;stroke-dash\\61rray:1 2\"/></svg>",
         "The SVG text's dashed strokes could make 5.76e+08 dashes, more than the 10000000 it may."},
        // An entity that stands for the pattern, one that stands for the
        // number, each declared in the document.
        {"<!DOCTYPE svg [<!ENTITY far \"111111122\"><!ENTITY a \"&#115;troke-dasharray\">]>"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
         "<path d=\"M2 &far; 22 2\" style=\"stroke:#000;&a;:1 2\"/></svg>",
         "The SVG text's dashed strokes could make 6.29e+08 dashes, more than the 10000000 it may."},
        // A path of an icon's size drawn by thirty <use> elements, each a
        // drawing more, nested or not.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
         "viewBox=\"0 0 24 24\"><defs><path id=\"p\" d=\"M0 0L24 0\" stroke=\"#000\" "
         "stroke-dasharray=\"1 2\"/></defs><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/>"
         "<use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/>"
         "<use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/>"
         "<use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/>"
         "<use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/>"
         "<use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/>"
         "<use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/>"
         "<use xlink:href=\"#p\"/><use xlink:href=\"#p\"/><use xlink:href=\"#p\"/></svg>",
         "The SVG text's dashed strokes could make 1.21e+13 dashes, more than the 10000000 it may."},
        // Lengths the document can make as short as it likes.
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
         "<path d=\"M2 2L22 22\" stroke=\"#000\" stroke-dasharray=\"1% 0\"/></svg>",
         "The SVG text dashes its strokes by relative lengths (%, em, ex) alone, whose dashes cannot be counted "
         "before they are drawn."},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><text x=\"2\" y=\"20\" "
         "font-size=\"1%\" stroke=\"#000\" stroke-dasharray=\"1\">Dashed</text></svg>",
         "The SVG text dashes its strokes and holds text, whose outlines' dashes cannot be counted before they "
         "are drawn."},
        // Entities of ten others each, six deep: 32 MB from 600 bytes.
        {"<!DOCTYPE svg [<!ENTITY a \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><desc>&g;</desc></svg>",
         "The SVG text's entities expand past 4194304 bytes."},
        {"<!DOCTYPE svg [<!ENTITY a \"&amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;amp;\">]>"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><desc>&a;</desc></svg>",
         "The SVG text's entities stand for entities more than 16 deep."},
    };
    for (Case const& c : cases) {
        Svg icon;
        // Starts from a good render, so that the failure has a bitmap and an empty status to
        // replace.
        ASSERT_TRUE(icon.render(16, 16, kRedQuarter, 0, false));
        // Background and layout differ from those of the first render. The checks below can thus
        // show that a failed call still records what it was given, while both sizes fall to 0
        // instead of the asked 16.
        EXPECT_FALSE(icon.render(16, 16, c.text, 0x11223344u, true)) << c.text;
        EXPECT_EQ(std::string(icon.status().buf()), c.status) << c.text;
        EXPECT_FALSE(icon.ok());
        EXPECT_EQ(icon.xres(), 0);
        EXPECT_EQ(icon.yres(), 0);
        EXPECT_EQ(icon.buf().ptr, nullptr);
        EXPECT_EQ(icon.bg(), 0x11223344u);
        EXPECT_TRUE(icon.bgr());
    }
}

// Dashed strokes of a size an icon has render: a bound far above any
// drawing's, far below what the rasteriser cannot hold.
TEST(SvgRender, DashedStrokesOfAnIconRender)
{
    // The rectangle's outline is 4 * 168 = 672 units and its pattern 22 + 18 = 40, about 17
    // dashes. In the second path a single length of 0.5 serves as both dash and gap, so 20 units
    // hold 20 dashes. Both are far below the limit of 10000000.
    Svg icon;
    EXPECT_TRUE(icon.render(46, 46,
                            "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 256 256\"><rect x=\"40\" "
                            "y=\"40\" width=\"168\" height=\"168\" fill=\"none\" stroke=\"#C3CBD2\" "
                            "stroke-width=\"14\" stroke-dasharray=\"22 18\"/>"
                            "<path d=\"M2 2 L22 2\" style=\"stroke:#000;stroke-dasharray:0.5\"/></svg>",
                            0, false))
        << icon.status().buf();
}

// A drawing program's document, its namespaces in entities and its pattern
// in references, renders as the same document spelled out does.
TEST(SvgRender, DocumentsWithEntitiesAndReferencesRender)
{
    // The references &#50; and &#x31; stand for the digits 2 and 1, so the pattern becomes "22
    // 18", as in the test above. The root's namespace also comes from an entity, so it is an SVG
    // element only once that is expanded. &amp; is predefined in XML and needs no declaration.
    Svg icon;
    EXPECT_TRUE(icon.render(46, 46,
                            "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">"
                            "<!ENTITY dash \"&#50;2 &#x31;8\">]><svg xmlns=\"&ns_svg;\" viewBox=\"0 0 256 256\">"
                            "<rect x=\"40\" y=\"40\" width=\"168\" height=\"168\" fill=\"none\" stroke=\"#C3CBD2\" "
                            "stroke-width=\"14\" stroke-dasharray=\"&dash;\"/><desc>Q&amp;A</desc>"
                            "</svg>",
                            0, false))
        << icon.status().buf();
}

TEST(SvgRender, ClearForgetsEverything)
{
    Svg icon;
    // Rendered with a background and with bgr true, so that the resets to 0 and false below can be
    // seen.
    ASSERT_TRUE(icon.render(16, 16, kRedQuarter, kBlueBg, true));
    icon.clear();
    EXPECT_FALSE(icon.ok());
    EXPECT_EQ(icon.status(), "");
    EXPECT_EQ(icon.svg(), "");
    EXPECT_EQ(icon.xres(), 0);
    EXPECT_EQ(icon.yres(), 0);
    EXPECT_EQ(icon.bg(), 0u);
    EXPECT_FALSE(icon.bgr());
    EXPECT_EQ(icon.buf().ptr, nullptr);
    EXPECT_EQ(icon.buf().count, 0u);
    // Nothing stored to render again.
    EXPECT_FALSE(icon.render(16, 16, "", 0, false));
    EXPECT_EQ(icon.status(), "The given SVG text was blank.");
}

// ---- PNG files ---------------------------------------------------------------

TEST(SvgRender, WriteGivesTheTrueColoursInEitherLayoutAndLeavesTheBitmap)
{
    TempDir dir;
    // Runs in both layouts, because the file must hold the same colours whichever order the bitmap
    // has. The upper-case ".PNG" also shows that the extension is matched without regard to case.
    for (bool const bgr : {false, true}) {
        Svg icon;
        ASSERT_TRUE(icon.render(40, 40, kCorners, 0, bgr));
        std::vector<unsigned char> const before = pixelBytes(icon);
        std::string const path = dir.file(bgr ? "rgba.PNG" : "bgra.png");
        ASSERT_TRUE(icon.write(path.c_str())) << path;
        // Whatever conversion the file needs must not show in the object: its bytes and its flag
        // are the same after writing.
        EXPECT_EQ(pixelBytes(icon), before);
        EXPECT_EQ(icon.bgr(), bgr);

        PngPixels const png(path);
        // These two checks end the test on a file that did not load, before at() would index an
        // empty vector.
        ASSERT_EQ(png.width, 40);
        ASSERT_EQ(png.height, 40);
        EXPECT_EQ(png.at(20, 20), (std::vector<int>{0, 255, 0, 255})) << "centre, bgr " << bgr;
        EXPECT_EQ(png.at(0, 0), (std::vector<int>{255, 0, 0, 255})) << "top left, bgr " << bgr;
        EXPECT_EQ(png.at(39, 39), (std::vector<int>{0, 0, 255, 255})) << "bottom right, bgr " << bgr;
        EXPECT_EQ(png.at(39, 0), (std::vector<int>{0, 0, 0, 0})) << "top right, bgr " << bgr;
        // Red must come back as 255 and not as about 128, which shows that the file holds the
        // colour undimmed by its alpha of one half.
        std::vector<int> const half = png.at(0, 39);
        EXPECT_EQ(half[0], 255) << "bottom left keeps straight red, bgr " << bgr;
        EXPECT_EQ(half[2], 0);
        EXPECT_NEAR(half[3], 128, 1);
    }
}

TEST(SvgRender, WriteOnlyToPngAndOnlyWithABitmap)
{
    TempDir dir;
    // Subscribed before the first write, so that it receives what each refusal logs.
    LogErrors log;
    Svg icon;
    ASSERT_TRUE(icon.render(16, 16, kRedQuarter, 0, false));

    std::string const jpg = dir.file("icon.jpg");
    EXPECT_FALSE(icon.write(jpg.c_str()));
    EXPECT_FALSE(std::filesystem::exists(jpg));
    // The last extension decides: a ".png" earlier in the name does not help.
    EXPECT_FALSE(icon.write(dir.file("icon.png.txt").c_str()));
    // Written where the path says, nowhere else; a missing directory fails.
    EXPECT_FALSE(icon.write(dir.file("missing/icon.png").c_str()));

    Svg failed;
    // The result is ignored on purpose; what matters is the status it leaves behind, which write()
    // quotes in its own message.
    failed.render(16, 16, "not svg at all", 0, false);
    EXPECT_FALSE(failed.write(dir.file("failed.png").c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.file("failed.png")));

    // Four writes failed but two errors remain. The refusal of "icon.png.txt" repeats the first
    // message, and the write into a missing directory only returns false, without an error of its
    // own here.
    std::vector<std::string> const errors = log.errors();
    ASSERT_EQ(errors.size(), 2u); // the repeat of the first message is dropped by the log
    EXPECT_EQ(errors[0], "Svg::write currently supports writing to PNG only.");
    EXPECT_EQ(errors[1], "Svg::write cannot be called when ok()==false. [status: Failed to parse the SVG text.]");
}

} // namespace
