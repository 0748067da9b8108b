// The EnumItem and Svg handles: empty answers, forwarding, and the blank icon
// object that every default-made Svg owns.

#include "core/system/tq_logging.h"
#include "quelt_sdk/handles/enumitem.h"
#include "quelt_sdk/handles/svg.h"
#include "tests/quelt_sdk/sdk_fakes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace tq::quelt_sdk;
using namespace sdk_test;

namespace {

// Collects what reaches the log's subscribers.
class LogSink {
public:
    // Subscribing comes before the flush, so whatever the flush passes on to subscribers is
    // collected too.
    LogSink()
    {
        tq::subscribeLog(this, &LogSink::callback);
        tq::flushStartupMessages();
    }
    // Unsubscribes with the pointer that was registered; a message delivered after that would
    // reach a destroyed sink.
    ~LogSink() { tq::unsubscribeLog(this); }

    // Returns a copy made under the lock, so the caller can read it while further messages are
    // being added.
    std::vector<std::string> errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    // Static because the subscription takes a plain function and a context pointer; the context is
    // the sink itself. The text is copied into a std::string, so the pointer need not outlast the
    // call.
    static void callback(void* context, tq::LogType type, char const* text)
    {
        auto* self = static_cast<LogSink*>(context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        if (type == tq::LogType::Error)
            self->m_errors.emplace_back(text);
    }

    // Guards m_errors in both callback and errors().
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

// ---- EnumItem ------------------------------------------------------------

TEST(EnumItem, EmptyHandleReadsLikeAnItemOfNoList)
{
    // A default EnumItem is null, whereas a default Svg owns an object.
    EnumItem const item;
    EXPECT_TRUE(item.isNull());
    EXPECT_EQ(item.index(), -1);
    EXPECT_FALSE(item.isValid());
    EXPECT_EQ(item.intValue(), -1);
    EXPECT_EQ(item.realValue(), -1.0);
    EXPECT_EQ(item.strValue(), "");
    EXPECT_EQ(item.label("en"), "");
    EXPECT_EQ(item.help("en"), "");
}

TEST(EnumItem, ForwardsEveryQuery)
{
    // The handle's reference is the sole one, so the raw pointer may be used only while item
    // lives.
    auto* fake = new FakeEnumItem();
    EnumItem const item(fake);
    EXPECT_EQ(fake->refs(), 1);
    EXPECT_EQ(item.index(), 3);
    EXPECT_TRUE(item.isValid());
    EXPECT_EQ(item.intValue(), 7);
    EXPECT_EQ(item.realValue(), 2.5);
    EXPECT_EQ(item.strValue(), "seven");
    // The two text queries ask for different languages, so m_lastLang cannot pass on a value left
    // by the earlier call.
    EXPECT_EQ(item.label("de"), "Seven");
    EXPECT_EQ(fake->m_lastLang, "de");
    EXPECT_EQ(item.help("fr"), "The seventh.");
    EXPECT_EQ(fake->m_lastLang, "fr");

    fake->m_index = -1; // an item that left its list
    EXPECT_FALSE(item.isValid());
    // Queries must not leave references behind.
    EXPECT_EQ(fake->refs(), 1);
}

// ---- Svg handle ----------------------------------------------------------

TEST(Svg, DefaultHandleOwnsABlankIcon)
{
    Svg const icon;
    ASSERT_FALSE(icon.isNull());
    EXPECT_FALSE(icon.ok());
    EXPECT_EQ(icon.status(), "");
    EXPECT_EQ(icon.svg(), "");
    EXPECT_EQ(icon.xres(), 0); // no bitmap; only an empty handle answers -1
    EXPECT_EQ(icon.yres(), 0);
    EXPECT_EQ(icon.bg(), 0u);
    EXPECT_FALSE(icon.bgr());
    EXPECT_EQ(icon.getPixel(0, 0), 0u);
    tq::BufRef const pixels = icon.buf();
    EXPECT_EQ(pixels.ptr, nullptr);
    EXPECT_EQ(pixels.count, 0u);
    // A blank icon keeps its pixel type although it has no pixels; an empty handle answers Null
    // instead.
    EXPECT_EQ(pixels.type, tq::DataType::Rgba8);

    Svg other;
    EXPECT_NE(other, icon); // each default handle has an object of its own
    Svg copy = icon;
    // Two blank icons are unequal while a copy is equal, so handles compare by the object they
    // refer to and not by content.
    EXPECT_EQ(copy, icon);
    EXPECT_FALSE(copy.swapRB()); // nothing rendered
}

TEST(Svg, EmptyHandleAnswersWithoutCalling)
{
    // The cast selects the pointer constructor; a default-made Svg would not be null.
    Svg icon(static_cast<ifc::ISvg*>(nullptr));
    ASSERT_TRUE(icon.isNull());
    EXPECT_FALSE(icon.render(16, 16, "<svg/>", 0, false));
    icon.clear();
    EXPECT_EQ(icon.svg(), "");
    EXPECT_FALSE(icon.ok());
    EXPECT_EQ(icon.status(), "");
    EXPECT_EQ(icon.xres(), -1);
    EXPECT_EQ(icon.yres(), -1);
    tq::BufRef const pixels = icon.buf();
    EXPECT_EQ(pixels.ptr, nullptr);
    EXPECT_EQ(pixels.type, tq::DataType::Null);
    EXPECT_EQ(pixels.count, 0u);
    EXPECT_EQ(pixels.stride, 0u);
    EXPECT_EQ(icon.bg(), 0u);
    EXPECT_FALSE(icon.bgr());
    EXPECT_FALSE(icon.swapRB());
    EXPECT_EQ(icon.getPixel(1, 1), 0u);
    EXPECT_FALSE(icon.write("/nonexistent/icon.png"));
    // Copying an empty handle gives another empty one, not a fresh blank icon.
    EXPECT_EQ(Svg(icon), icon);
}

TEST(Svg, ForwardsToItsObjectAndOwnsANewOne)
{
    // Counts destructions of the fake, and is declared outside the block so that it can be read
    // after the handles are gone.
    int gone = 0;
    auto* fake = new FakeSvg(); // made for the caller: no reference yet
    fake->watch(&gone);
    {
        Svg icon(fake);
        EXPECT_EQ(fake->refs(), 1);
        EXPECT_TRUE(icon.render(4, 5, "<svg/>", 0x112233FFu, true));
        EXPECT_EQ(fake->m_xres, 4);
        EXPECT_EQ(fake->m_yres, 5);
        EXPECT_EQ(fake->m_svg, "<svg/>");
        EXPECT_EQ(fake->m_bg, 0x112233FFu);
        EXPECT_TRUE(fake->m_bgr);
        EXPECT_EQ(icon.getPixel(2, 3), 203u);
        EXPECT_EQ(icon.buf().count, 1u);
        EXPECT_TRUE(icon.write("out.png"));
        EXPECT_EQ(fake->m_written, "out.png");
        icon.clear();
        EXPECT_EQ(fake->m_clears, 1);
        Svg copy = icon;
        // A copy shares the object and adds one reference. Both handles end with the block, and
        // the object must then be destroyed exactly once.
        EXPECT_EQ(fake->refs(), 2);
    }
    EXPECT_EQ(gone, 1);
}

// ---- The blank icon object -----------------------------------------------

TEST(SvgObject, RenderKeepsTextAndColoursEvenWhenItFails)
{
    Svg icon;
    // No text is stored yet, so an empty argument has nothing to fall back on and the render
    // fails.
    EXPECT_FALSE(icon.render(4, 4, "", 0x0000FFFFu, true));
    EXPECT_EQ(icon.status(), "The given SVG text was blank.");
    EXPECT_EQ(icon.bg(), 0x0000FFFFu);
    EXPECT_TRUE(icon.bgr());

    // A byte-order mark is dropped; alone it leaves a blank text.
    EXPECT_FALSE(icon.render(4, 4, "\xEF\xBB\xBF", 0, false));
    EXPECT_EQ(icon.status(), "The given SVG text was blank.");

    icon.render(4, 4, "\xEF\xBB\xBF<svg/>", 0, false);
    EXPECT_EQ(icon.svg(), "<svg/>");
    // An empty text renders the stored one again.
    icon.render(8, 8, "", 0x10u, true);
    EXPECT_EQ(icon.svg(), "<svg/>");
    // The text came from the earlier call, but the background is the one passed with the latest
    // render.
    EXPECT_EQ(icon.bg(), 0x10u);

    icon.clear();
    EXPECT_EQ(icon.svg(), "");
    EXPECT_EQ(icon.status(), "");
    EXPECT_EQ(icon.bg(), 0u);
    EXPECT_FALSE(icon.bgr());
    EXPECT_EQ(icon.buf().ptr, nullptr);
}

TEST(SvgObject, WriteRefusesOtherFormatsAndMissingBitmaps)
{
    // Subscribed before the render, so an error logged by the render itself would raise the count
    // checked below.
    LogSink sink;
    Svg icon;
    icon.render(4, 4, "", 0, false);

    // The format is checked before the bitmap: this icon has no bitmap either, yet a .jpg name
    // gets the format message, and .PNG passes that check and fails on the bitmap.
    EXPECT_FALSE(icon.write("icon.jpg"));
    EXPECT_FALSE(icon.write("icon.PNG")); // the extension is accepted in any case
    std::vector<std::string> const errors = sink.errors();
    // Asserted because the next lines index both entries.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Svg::write currently supports writing to PNG only.");
    EXPECT_EQ(errors[1], "Svg::write cannot be called when ok()==false. [status: The given SVG text was blank.]");
}

} // namespace
