/*
 * Checks the pointer list's ordering, lookup and removal through a fixture that walks the list in
 * both directions after each change. Forward and Backward collect the stored pointers by following
 * positions until a null one, so each test compares whole orders instead of single links and would
 * catch a broken back link that a forward walk alone misses.
 */
#include "core/KXObList.h"

#include <gtest/gtest.h>
#include <vector>

namespace vortiq {
namespace {

// The objects live on the stack: a list that deleted them would crash the sanitizer build.
struct ListFixture : ::testing::Test {
    // Only the addresses go into the list; the sum checked at the end of the removal test shows
    // the values behind them were left alone.
    int a = 1, b = 2, c = 3, d = 4;

    std::vector<void*> Forward() const {
        std::vector<void*> walked;
        // The loop has no step of its own: GetNext must move `at` on, and a null position ends the
        // walk. GetPrev does the same in Backward.
        for (CKXObList::Position at = list.GetHeadPosition(); at;) {
            walked.push_back(list.GetNext(at));
        }
        return walked;
    }
    std::vector<void*> Backward() const {
        std::vector<void*> walked;
        for (CKXObList::Position at = list.GetTailPosition(); at;) {
            walked.push_back(list.GetPrev(at));
        }
        return walked;
    }

    CKXObList list;
};

TEST_F(ListFixture, AddsAtBothEndsAndInsertsBeforeAPosition) {
    list.AddTail(&b);
    list.AddHead(&a);
    const CKXObList::Position atD = list.AddTail(&d);
    list.InsertBefore(atD, &c);

    EXPECT_EQ(Forward(), (std::vector<void*>{&a, &b, &c, &d}));
    EXPECT_EQ(Backward(), (std::vector<void*>{&d, &c, &b, &a}));
    EXPECT_EQ(list.GetCount(), 4);
    EXPECT_EQ(list.GetHead(), &a);
    EXPECT_EQ(list.GetTail(), &d);
}

// A null position counts as "before the head", so the first call works on an empty list, and
// inserting before the head position then puts &a in front of &b.
TEST_F(ListFixture, InsertBeforeTheHeadOrNoPositionAddsAtTheHead) {
    list.InsertBefore(nullptr, &b);
    list.InsertBefore(list.GetHeadPosition(), &a);
    EXPECT_EQ(Forward(), (std::vector<void*>{&a, &b}));
}

TEST_F(ListFixture, FindsByObjectAndByIndex) {
    list.AddTail(&a);
    list.AddTail(&b);
    list.AddTail(&a);

    const CKXObList::Position first = list.Find(&a);
    ASSERT_EQ(first, list.GetHeadPosition());
    // Passing `first` starts the search after that position, so the second &a is found at the tail
    // instead of the same head entry again.
    EXPECT_EQ(list.Find(&a, first), list.GetTailPosition());
    EXPECT_EQ(list.Find(&c), nullptr);

    EXPECT_EQ(list.GetAt(list.FindIndex(1)), &b);
    EXPECT_EQ(list.FindIndex(3), nullptr);
    // Indexes past the end and negative ones both give a null position instead of walking off the
    // list.
    EXPECT_EQ(list.FindIndex(-1), nullptr);
}

TEST_F(ListFixture, RemovesWithoutTouchingTheObjects) {
    for (int* object : {&a, &b, &c, &d, &b}) {
        list.AddTail(object);
    }
    EXPECT_TRUE(list.Remove(&b)); // the first occurrence only
    EXPECT_EQ(Forward(), (std::vector<void*>{&a, &c, &d, &b}));
    EXPECT_EQ(list.RemoveHead(), &a);
    // After Remove(&b) took the first &b, the list is a, c, d, b, so RemoveTail returns the
    // remaining &b.
    EXPECT_EQ(list.RemoveTail(), &b);
    list.RemoveAt(list.Find(&c));
    EXPECT_EQ(Forward(), (std::vector<void*>{&d}));
    EXPECT_FALSE(list.Remove(&a));

    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
    EXPECT_EQ(list.GetTailPosition(), nullptr);
    // On an empty list the removing and reading calls return null instead of failing.
    EXPECT_EQ(list.RemoveHead(), nullptr);
    EXPECT_EQ(list.RemoveTail(), nullptr);
    EXPECT_EQ(list.GetHead(), nullptr);
    EXPECT_EQ(a + b + c + d, 10);
}

} // namespace
} // namespace vortiq
