#include "objectdb/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A node points at a text in the byte zone, at another node, and owns a block.
struct Node {
  uint64_t text;
  uint64_t next;
  uint64_t owned;
  uint32_t tag;
  uint32_t pad;
};

constexpr BdArenaPtrField kNodeFields[] = {
    {0, offsetof(Node, text), BD_PTR_BYTES},
    {0, offsetof(Node, next), BD_PTR_ELEMENT},
    {0, offsetof(Node, owned), BD_PTR_HANDLE},
};
constexpr BdArenaType kTypes[] = {{sizeof(Node), kNodeFields, 3}};
constexpr BdArenaTypeTable kTable = {kTypes, 1};

Node* as_node(uint64_t v) { return reinterpret_cast<Node*>(v); }
const char* as_text(uint64_t v) { return reinterpret_cast<const char*>(v); }

class ArenaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mm_module_init();
    bd_arena_create(&kTable, &arena_);
  }
  void TearDown() override {
    bd_arena_destroy(&arena_);
    mm_module_term();
  }

  // Appends a node with its own copy of text, pointing at the node tagged
  // prev (none for 0); growing the zone may move the nodes, so prev is found
  // again by its tag.
  Node* add(const char* text, uint32_t prev, uint32_t tag) {
    auto* bytes = static_cast<char*>(bd_arena_alloc(&arena_, static_cast<uint16_t>(std::strlen(text) + 1)));
    std::strcpy(bytes, text);
    Node* n = static_cast<Node*>(bd_arena_new(&arena_, 0));
    n->text = reinterpret_cast<uintptr_t>(bytes);
    n->next = prev ? reinterpret_cast<uintptr_t>(find(prev)) : 0;
    n->tag = tag;
    return n;
  }
  Node* find(uint32_t tag) {
    Node* n = nullptr;
    BdArenaWalker w;
    bd_walker_init(&w, &arena_, 0, reinterpret_cast<void**>(&n));
    while (bd_walker_next(&w))
      if (n->tag == tag) break;
    bd_walker_reset(&w);
    return n && n->tag == tag ? n : nullptr;
  }

  BdArena arena_{};
};

TEST_F(ArenaTest, AllocatingOnAClosedArenaRaises3329) {
  EXPECT_EQ(err_catch([&] { bd_arena_new(&arena_, 0); }), BD_ERR_ARENA_CLOSED);
  EXPECT_EQ(err_catch([&] { bd_arena_alloc(&arena_, 4); }), BD_ERR_ARENA_CLOSED);
}

TEST_F(ArenaTest, NullAndOffsetZeroSurviveCloseAndOpen) {
  bd_arena_open(&arena_);
  auto* first = static_cast<char*>(bd_arena_alloc(&arena_, 3));
  std::strcpy(first, "ab");
  Node* n = static_cast<Node*>(bd_arena_new(&arena_, 0));
  n->text = reinterpret_cast<uintptr_t>(first);
  n->tag = 7;
  EXPECT_EQ(n->next, 0u);
  bd_arena_close(&arena_);
  bd_arena_open(&arena_);
  Node* again = find(7);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->next, 0u);
  EXPECT_STREQ(as_text(again->text), "ab");
  EXPECT_EQ(bd_arena_to_relative(&arena_, as_text(again->text)), 8u);  // after the first head
  EXPECT_EQ(bd_arena_to_relative(&arena_, nullptr), BD_ARENA_NULL);
  EXPECT_EQ(bd_arena_to_absolute(&arena_, BD_ARENA_NULL), nullptr);
  bd_arena_close(&arena_);
}

TEST_F(ArenaTest, GrowingZonesThatMoveKeepEveryReferenceGood) {
  bd_arena_open(&arena_);
  std::vector<MmHandle> fillers;
  for (uint32_t i = 1; i <= 300; ++i) {
    // Blocks allocated between growths make the arena's blocks move.
    fillers.push_back(mm_alloc(1, 64));
    char text[16];
    std::snprintf(text, sizeof text, "n%u", i);
    add(text, i - 1, i);
  }
  bd_arena_close(&arena_);
  for (MmHandle h : fillers) mm_release(h, 1);
  bd_arena_open(&arena_);
  Node* n = find(300);
  for (uint32_t i = 300; i >= 1; --i) {
    ASSERT_NE(n, nullptr) << i;
    char text[16];
    std::snprintf(text, sizeof text, "n%u", i);
    EXPECT_STREQ(as_text(n->text), text);
    EXPECT_EQ(n->tag, i);
    n = as_node(n->next);
  }
  EXPECT_EQ(n, nullptr);
  bd_arena_close(&arena_);
}

TEST_F(ArenaTest, AWalkerStopsAtTheEndsAndFollowsAMovedZone) {
  bd_arena_open(&arena_);
  for (uint32_t i = 1; i <= 3; ++i) static_cast<Node*>(bd_arena_new(&arena_, 0))->tag = i;
  Node* n = nullptr;
  BdArenaWalker w;
  bd_walker_init(&w, &arena_, 0, reinterpret_cast<void**>(&n));
  EXPECT_EQ(bd_walker_prev(&w), 0);
  ASSERT_EQ(bd_walker_next(&w), 1);
  ASSERT_EQ(bd_walker_next(&w), 1);
  EXPECT_EQ(n->tag, 2u);
  // The zone grows (and may move) under the walker: it still stands on 2.
  MmHandle filler = mm_alloc(1, 64);
  bd_arena_new(&arena_, 0);
  EXPECT_EQ(n->tag, 2u);
  ASSERT_EQ(bd_walker_next(&w), 1);
  EXPECT_EQ(n->tag, 3u);
  EXPECT_EQ(bd_walker_next(&w), 0);  // the end as it was at init
  EXPECT_EQ(n->tag, 3u);             // the out variable stays on the last element
  ASSERT_EQ(bd_walker_prev(&w), 1);
  EXPECT_EQ(n->tag, 2u);
  bd_walker_reset(&w);
  mm_release(filler, 1);
  bd_arena_close(&arena_);
}

TEST_F(ArenaTest, ACloneIsClosedAndIndependent) {
  bd_arena_open(&arena_);
  add("one", 0, 1);
  add("two", 1, 2);
  BdArena copy{};
  bd_arena_clone(&copy, &arena_);  // of an open arena
  EXPECT_FALSE(bd_arena_is_open(&copy));
  EXPECT_TRUE(bd_arena_is_open(&arena_));
  std::strcpy(const_cast<char*>(as_text(find(2)->text)), "TWO");
  find(1)->tag = 11;
  bd_arena_close(&arena_);

  bd_arena_open(&copy);
  BdArena saved = arena_;
  arena_ = copy;
  Node* two = find(2);
  ASSERT_NE(two, nullptr);
  EXPECT_STREQ(as_text(two->text), "two");
  ASSERT_NE(as_node(two->next), nullptr);
  EXPECT_EQ(as_node(two->next)->tag, 1u);
  EXPECT_STREQ(as_text(as_node(two->next)->text), "one");
  arena_ = saved;
  bd_arena_destroy(&copy);

  BdArena closed_copy{};
  bd_arena_clone(&closed_copy, &arena_);  // of a closed arena
  bd_arena_open(&closed_copy);
  arena_ = closed_copy;
  EXPECT_STREQ(as_text(find(2)->text), "TWO");
  EXPECT_EQ(find(1), nullptr);  // renamed to 11 before the clone
  arena_ = saved;
  bd_arena_destroy(&closed_copy);
}

TEST_F(ArenaTest, DestroyReleasesTheHandlesTheElementsOwn) {
  MmHandle owned = mm_alloc(1, 8);
  mm_add_ref(owned);
  bd_arena_open(&arena_);
  static_cast<Node*>(bd_arena_new(&arena_, 0))->owned = owned;
  bd_arena_close(&arena_);
  BdArena copy{};
  bd_arena_clone(&copy, &arena_);
  EXPECT_EQ(mm_ref_count(owned), 3);  // ours, the arena's and the clone's
  bd_arena_destroy(&copy);
  bd_arena_destroy(&arena_);
  EXPECT_EQ(mm_ref_count(owned), 1);
  mm_release(owned, 1);
}

}  // namespace
