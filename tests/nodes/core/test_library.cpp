// The core node library's set-up (the shared image cache's limits, set once
// however many threads load the library at once) and the hidden-node lookup.

#include "nodes/core/library.h"

#include "tests/nodes/core/records_fixture.h"

#include <OpenImageIO/imagecache.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

using namespace records_test;

// The test program links the image library in, so the limits reach the
// process's shared cache at once.
TEST(CoreLibrary, SetUpOnceFromManyThreads)
{
    constexpr int kThreads = 8;
    OIIO::ImageCache* const cache = OIIO::ImageCache::create(true); // the process's shared one
    ASSERT_NE(cache, nullptr);
    std::uint32_t const before = tq::nodes::libInitCount();
    std::latch start(kThreads);
    std::vector<int> results(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            results[i] = libInit();
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    for (int i = 0; i < kThreads; ++i)
        EXPECT_EQ(results[i], 0);
    EXPECT_EQ(tq::nodes::libInitCount(), before + kThreads);
    int memory = 0, errors = 0;
    EXPECT_TRUE(cache->getattribute("max_memory_MB", memory));
    EXPECT_TRUE(cache->getattribute("max_errors_per_file", errors));
    EXPECT_EQ(memory, 4096);
    EXPECT_EQ(errors, 1);

    // Neither a later set-up nor the tear-down touches the cache.
    cache->attribute("max_errors_per_file", 3);
    EXPECT_EQ(libInit(), 0);
    EXPECT_EQ(libFree(), 0);
    EXPECT_EQ(tq::nodes::libInitCount(), before + kThreads + 1);
    EXPECT_TRUE(cache->getattribute("max_errors_per_file", errors));
    EXPECT_EQ(errors, 3);
    cache->attribute("max_errors_per_file", 1);
}

using HiddenNodes = RecordsScene;

TEST_F(HiddenNodes, FoundByNameWhateverTheirTypeElseMade)
{
    tq::quelt_sdk::Scene handle(scene);
    impl::Node* existing = make("source", "m_uv");
    tq::quelt_sdk::Node const found = findOrCreateNode(handle, String("m_uv"), String("flatTexture"));
    EXPECT_EQ(found.get(), existing);
    EXPECT_TRUE(found.isTypeOf(String("source")));

    tq::quelt_sdk::Node const made = findOrCreateNode(handle, String("m_tex"), String("flatTexture"));
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(str(made.id()), "m_tex");
    EXPECT_TRUE(made.isTypeOf(String("flatTexture")));
    EXPECT_EQ(findOrCreateNode(handle, String("m_tex"), String("source")).get(), made.get());
    EXPECT_TRUE(findOrCreateNode(tq::quelt_sdk::Scene(nullptr), String("x"), String("source")).isNull());
}

} // namespace
