/*
 * Checks finding, loading and locking of resources, and strings cut out of string blocks, against
 * small directories built here by hand. A lookup goes from type and number to a resource handle,
 * from there to a loaded handle, and by locking to the bytes. The installed directory is shared by
 * the whole process, so the fixture installs its own before each test and puts the former one back
 * afterwards.
 */
#include "platform/resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using pl::MAKEINTRESOURCE;

// STRING block 1 (strings 0-15): 2 is "Project", 3 is empty, the rest missing.
const unsigned char kBlock1[] = {0, 0, 7, 'P', 'r', 'o', 'j', 'e', 'c', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// STRING block 2 claims a length that runs past its end.
const unsigned char kBlock2[] = {40, 'x', 'y'};
const unsigned char kData[] = {1, 2, 3, 4, 5};
const unsigned char kOther[] = {9};

// Number 1 appears under two types, so type and number together pick an entry. One entry has no
// bytes at all.
const pl::ResEntry kEntries[] = {
    {pl::RT_DIALOG, 50, sizeof kData, kData},
    {pl::RT_STRING, 1, sizeof kBlock1, kBlock1},
    {pl::RT_STRING, 2, sizeof kBlock2, kBlock2},
    {pl::RT_STRINGLIST, 1, 0, nullptr},
    {pl::RT_TEXT, 7, sizeof kData, kData},
};
const pl::ResDirectory kDirectory = {kEntries, std::size(kEntries)};

// Same type and number as an entry above but with other bytes, so a test can tell which directory
// answered.
const pl::ResEntry kOtherEntries[] = {{pl::RT_TEXT, 7, sizeof kOther, kOther}};
const pl::ResDirectory kOtherDirectory = {kOtherEntries, 1};

class Resources : public testing::Test {
 protected:
  // Installing answers the directory that was there before, which TearDown needs.
  void SetUp() override { saved_ = pl::resource_install(&kDirectory); }
  void TearDown() override { pl::resource_install(saved_); }
  const pl::ResDirectory* saved_ = nullptr;
};

TEST_F(Resources, FindsByNumberOrHashNameAndAnswersOneHandlePerResource) {
  pl::HRSRC a = pl::FindResource(1, MAKEINTRESOURCE(7), MAKEINTRESOURCE(pl::RT_TEXT));
  ASSERT_NE(a, 0);
  EXPECT_EQ(pl::FindResource(1, "#7", "#3000"), a);
  // Another module number gives the same handle, so the module does not take part in the lookup.
  EXPECT_EQ(pl::FindResource(2, MAKEINTRESOURCE(7), MAKEINTRESOURCE(pl::RT_TEXT)), a);
  EXPECT_EQ(pl::SizeofResource(1, a), sizeof kData);
  // None of these is a full decimal number that fits 16 bits: 8 is valid but not in the directory,
  // the others lack digits, have a tail, are too large or lack the #.
  for (const char* name : {"#8", "#", "#7x", "#70000", "TEXT"})
    EXPECT_EQ(pl::FindResource(1, name, "#3000"), 0) << name;
  EXPECT_EQ(pl::FindResource(1, MAKEINTRESOURCE(50), MAKEINTRESOURCE(pl::RT_MENU)), 0);
  EXPECT_EQ(pl::FindResource(1, MAKEINTRESOURCE(0), MAKEINTRESOURCE(pl::RT_TEXT)), 0);
}

TEST_F(Resources, LoadedResourceCountsItsLoadsAndLocks) {
  pl::HRSRC r = pl::FindResource(1, MAKEINTRESOURCE(50), MAKEINTRESOURCE(pl::RT_DIALOG));
  pl::HGLOBAL h = pl::LoadResource(1, r);
  ASSERT_NE(h, 0);
  // The second load answers the same handle and counts as a second use, so two frees are needed
  // below.
  EXPECT_EQ(pl::LoadResource(1, r), h);
  const void* p = pl::LockResource(h);
  EXPECT_EQ(p, kData);
  EXPECT_EQ(pl::LockResource(h), p);
  // Two locks are held: the first unlock answers nonzero as one remains, the second 0.
  EXPECT_NE(pl::UnlockResource(h), 0);
  EXPECT_EQ(pl::UnlockResource(h), 0);
  EXPECT_EQ(pl::UnlockResource(h), 0) << "no lock left";
  EXPECT_EQ(pl::FreeResource(h), 0);
  EXPECT_NE(pl::LockResource(h), nullptr) << "one load is still held";
  // The lock taken just above is still held, yet the last free ends the resource; only loads keep
  // it alive.
  EXPECT_EQ(pl::FreeResource(h), 0);
  EXPECT_EQ(pl::LockResource(h), nullptr) << "freed by its last use";
  EXPECT_NE(pl::FreeResource(h), 0);
}

TEST_F(Resources, HandlesGoStaleWhenAnotherDirectoryIsInstalled) {
  pl::HRSRC r = pl::FindResource(1, MAKEINTRESOURCE(7), MAKEINTRESOURCE(pl::RT_TEXT));
  pl::HGLOBAL h = pl::LoadResource(1, r);
  EXPECT_EQ(pl::resource_install(&kOtherDirectory), &kDirectory);
  EXPECT_EQ(pl::resource_installed(), &kOtherDirectory);
  EXPECT_EQ(pl::LockResource(h), nullptr);
  EXPECT_EQ(pl::SizeofResource(1, r), 0u);
  EXPECT_EQ(pl::LoadResource(1, r), 0);
  // The old handles stay dead, but a new lookup of the same number reaches the new directory's
  // bytes.
  pl::HRSRC again = pl::FindResource(1, MAKEINTRESOURCE(7), MAKEINTRESOURCE(pl::RT_TEXT));
  EXPECT_EQ(pl::LockResource(pl::LoadResource(1, again)), kOther);
  pl::resource_install(nullptr);
  EXPECT_EQ(pl::FindResource(1, MAKEINTRESOURCE(7), MAKEINTRESOURCE(pl::RT_TEXT)), 0);
}

TEST_F(Resources, EmptyResourceIsFoundAndLocksWithSizeZero) {
  pl::HRSRC r = pl::FindResource(1, MAKEINTRESOURCE(1), MAKEINTRESOURCE(pl::RT_STRINGLIST));
  ASSERT_NE(r, 0);
  EXPECT_EQ(pl::SizeofResource(1, r), 0u);
  // The entry's data pointer is null, but the lock is not, so an empty resource can be told from a
  // failed lock.
  EXPECT_NE(pl::LockResource(pl::LoadResource(1, r)), nullptr);
}

TEST_F(Resources, LoadStringCutsToTheBuffer) {
  // A string lies in block id / 16 + 1 at place id % 16: 15 is the last of block 1, 16 the first
  // of block 2, and 40 falls in block 3. Size 8 just holds "Project" and its end, while size 5
  // leaves four letters. String 16 claims 40 characters in a block of three bytes and comes out
  // empty.
  struct Case {
    unsigned id;
    int size;
    int answer;
    const char* text;
  } cases[] = {
      {2, 64, 7, "Project"}, {2, 8, 7, "Project"}, {2, 5, 4, "Proj"}, {2, 1, 0, ""},
      {3, 64, 0, ""},        {4, 64, 0, ""},       {15, 64, 0, ""},   {16, 64, 0, ""},
      {40, 64, 0, ""},  // block 3 is missing
  };
  for (const Case& c : cases) {
    char buffer[64];
    // The filler shows that an empty answer still writes its terminator.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(pl::LoadString(1, static_cast<pl::UINT>(c.id), buffer, c.size), c.answer) << c.id << "/" << c.size;
    EXPECT_STREQ(buffer, c.text) << c.id << "/" << c.size;
  }
  EXPECT_EQ(pl::LoadString(1, 2, nullptr, 10), 0);
}

}  // namespace
