// The memory probe: what it answers with room and without it (under an address-space limit of
// this process), and that asking costs no memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "address_space.h"
#include "platform/memory.h"

using platform::memory_available;
using platform::require_memory;

TEST(Memory, NothingIsAlwaysThereAndMoreThanAnAddressSpaceNever)
{
    EXPECT_TRUE(memory_available(0));
    EXPECT_TRUE(memory_available(1));
    EXPECT_FALSE(memory_available(std::numeric_limits<std::size_t>::max() / 2));
    EXPECT_NO_THROW(require_memory(0, 0));
    EXPECT_THROW(require_memory(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
    // A size and margin whose sum does not fit in a size are refused, not wrapped round.
    EXPECT_THROW(require_memory(std::numeric_limits<std::size_t>::max() - MiB, 2 * MiB), std::bad_alloc);
}

TEST(Memory, UnderAnAddressSpaceLimitTheProbeSaysWhatTheLimitLeaves)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit leaves";
#endif
    const std::size_t before = address_space();
    ASSERT_GT(before, 0u);
    {
        AddressSpaceLimit limit(before + 64 * MiB);
        ASSERT_TRUE(limit.ok());
        struct Case {
            std::size_t bytes, margin;
            bool there;
        };
        for (const Case& c : {Case{16 * MiB, 0, true}, Case{16 * MiB, 32 * MiB, true}, Case{16 * MiB, 56 * MiB, false},
                              Case{128 * MiB, 0, false}, Case{0, 80 * MiB, false}}) {
            SCOPED_TRACE(std::to_string(c.bytes / MiB) + " MiB and " + std::to_string(c.margin / MiB) + " MiB after");
            EXPECT_EQ(memory_available(c.bytes + c.margin), c.there);
            if (c.there)
                EXPECT_NO_THROW(require_memory(c.bytes, c.margin));
            else
                EXPECT_THROW(require_memory(c.bytes, c.margin), std::bad_alloc);
        }
        // Asking, however often, takes nothing: what fitted before still fits.
        for (int i = 0; i < 1000; ++i)
            ASSERT_TRUE(memory_available(48 * MiB)) << "after " << i << " probes";
    }
    EXPECT_LT(address_space(), before + 8 * MiB);
}
