// The crew that writes a new queue block's pages with several threads: every page of the
// mapping is present when touch returns, whatever the crew's size and however the pages fall
// into chunks, and no helper writes into a mapping once touch has returned (the caller hands
// it on then: a late zero would land in a record).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "base/PageTouchCrew.hpp"

using corvid::base::PageTouchCrew;

namespace {

const std::size_t Page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

struct Mapping {
    explicit Mapping(std::size_t pages) : bytes(pages * Page) {
        void* m = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = m == MAP_FAILED ? nullptr : static_cast<unsigned char*>(m);
    }
    ~Mapping() {
        if (base) ::munmap(base, bytes);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // Pages of the mapping present in memory (a fresh anonymous mapping has none).
    std::size_t residentPages() const {
        std::vector<unsigned char> present(bytes / Page);
        if (::mincore(base, bytes, present.data()) != 0) return 0;
        std::size_t n = 0;
        for (unsigned char p : present) n += p & 1;
        return n;
    }

    unsigned char* base = nullptr;
    std::size_t bytes;
};

TEST(PageTouchCrew, EveryPageIsPresentWhenTouchReturns) {
    const std::size_t chunk = PageTouchCrew::PagesPerChunk;
    struct Case {
        unsigned helpers;
        std::size_t pages;
    };
    const Case cases[] = {
        {0, 1},          {0, chunk * 3 + 5}, {1, 1},         {1, chunk - 1},
        {3, chunk},      {3, chunk + 1},     {3, chunk * 3}, {3, chunk * 9 + 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.helpers << " helpers, " << c.pages << " pages");
        PageTouchCrew crew(c.helpers);
        EXPECT_LE(crew.helpers(), c.helpers);
        Mapping m(c.pages);
        ASSERT_NE(m.base, nullptr);
        ASSERT_EQ(m.residentPages(), 0u);
        crew.touch(m.base, m.bytes);
        EXPECT_EQ(m.residentPages(), c.pages);
        // A mapping that does not end on a chunk: the last chunk is cut at its end (a write
        // past it would have faulted).
        Mapping ragged(c.pages);
        crew.touch(ragged.base, ragged.bytes - Page / 2);
        EXPECT_EQ(ragged.residentPages(), c.pages);
    }
}

TEST(PageTouchCrew, NoHelperWritesIntoAMappingAfterTouchReturned) {
    // Job after job, each mapping filled with its own pattern the moment touch returns, as
    // the listener fills a block it was handed, and checked once the next job is done: a
    // helper still writing there would leave a zero in it (and a data race for the thread
    // sanitizer).
    PageTouchCrew crew(3);
    const std::size_t pages = PageTouchCrew::PagesPerChunk * 4 + 3;  // 8 MB
    std::unique_ptr<Mapping> previous;
    unsigned char previousPattern = 0;
    for (int k = 0; k < 100; ++k) {
        auto m = std::make_unique<Mapping>(pages);
        ASSERT_NE(m->base, nullptr);
        crew.touch(m->base, m->bytes);
        const unsigned char pattern = static_cast<unsigned char>(0xA5 ^ (k & 0x3F));
        std::memset(m->base, pattern, m->bytes);
        if (previous) {
            std::size_t wrong = 0;
            for (std::size_t offset = 0; offset < previous->bytes; offset += Page)
                wrong += previous->base[offset] != previousPattern;
            ASSERT_EQ(wrong, 0u) << "mapping " << k - 1;
        }
        previous = std::move(m);
        previousPattern = pattern;
    }
}

}  // namespace
