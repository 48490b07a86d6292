#include "util/name_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorrel {
namespace {

TEST(NameIndex, FindsEveryNameAcrossGrowthAndNothingElse) {
    NameIndex<int> index;
    EXPECT_EQ(index.find("agent0"), nullptr);  // empty
    const int count = 5000;
    for (int i = 0; i < count; ++i) ASSERT_TRUE(index.insert("agent" + std::to_string(i), i));
    EXPECT_EQ(index.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int* found = index.find("agent" + std::to_string(i));
        // Stops the test here on a null, which the next line would dereference.
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, i);
    }
    // Near misses: a shared prefix, one number past the last, another case, an extra zero and a
    // trailing blank.
    for (const char* missing : {"", "agent", "agent5000", "Agent1", "agent01", "agent1 "})
        EXPECT_EQ(index.find(missing), nullptr) << missing;
}

TEST(NameIndex, TheFirstValueOfANameKeepsIt) {
    NameIndex<int> index;
    EXPECT_TRUE(index.insert("dog", 1));
    EXPECT_TRUE(index.insert("cat", 2));
    EXPECT_FALSE(index.insert("dog", 3));
    EXPECT_TRUE(index.insert("", 4));  // the empty name is a name like any other
    // Longer than a short string's inline room, so the name lives elsewhere.
    EXPECT_TRUE(index.insert(std::string(100, 'x'), 5));
    ASSERT_NE(index.find("dog"), nullptr);
    EXPECT_EQ(*index.find("dog"), 1);
    ASSERT_NE(index.find(""), nullptr);
    EXPECT_EQ(*index.find(""), 4);
    ASSERT_NE(index.find(std::string(100, 'x')), nullptr);
    EXPECT_EQ(*index.find(std::string(100, 'x')), 5);
    EXPECT_EQ(index.find(std::string(99, 'x')), nullptr);
    // Five inserts, but the second "dog" was refused and is not counted.
    EXPECT_EQ(index.size(), 4u);
}

// Names on either side of what fits inside a slot, and names that differ
// only in their last byte or in their length, each found under its own value.
TEST(NameIndex, NamesInsideTheirSlotAndApartAreToldApart) {
    NameIndex<std::uint32_t> index;
    std::vector<std::string> names;
    for (std::size_t length : {std::size_t{1}, std::size_t{14}, NameIndex<std::uint32_t>::SHORT_NAME,
                               std::size_t{16}, std::size_t{17}, std::size_t{64}}) {
        names.push_back(std::string(length, 'n'));
        names.push_back(std::string(length - 1, 'n') + 'm');
        names.push_back(std::string(length - 1, 'n') + '\0');
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_TRUE(index.insert(names[i], static_cast<std::uint32_t>(i))) << i;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::uint32_t* found = index.find(names[i]);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, i) << "name " << i << " of " << names[i].size() << " bytes";
        EXPECT_FALSE(index.insert(names[i], 999)) << i;
    }
    EXPECT_EQ(index.find(std::string(18, 'n')), nullptr);
    EXPECT_EQ(index.find(std::string(15, 'm')), nullptr);
    EXPECT_EQ(index.size(), names.size());
}

}  // namespace
}  // namespace quorrel
