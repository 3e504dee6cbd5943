// Directory caches: listings per subdirectory, looked up in any case, built
// from copies so that class texts and callers' names stay as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/kzhash.h"
#include "storage/listings/dir_cache.h"
#include "storage/storage_fixture.h"

using OzmDirCacheTest = StorageTest;

TEST_F(OzmDirCacheTest, ListingsAnswerPresenceInAnyCase) {
  const std::string dir = Temp();
  std::filesystem::create_directory(dir + "/sch");
  Write(dir + "/sch/Top.1", "x");
  const std::string longName(40, 'l');
  Write(dir + "/sch/" + longName + ".sch", "x");
  Write(dir + "/root.txt", "x");
  std::filesystem::create_directory(dir + "/sch/sub");

  ozmiObject* d = Child(lib_, dir_, "d");
  ozmi::SetText(&d->physPath, Engine(dir).c_str());
  ozmi::SetText(&file_->defSubdir, "sch");

  char name[] = "top.1";
  EXPECT_EQ(ozmiDirCacheHas(d, file_, name), 1);
  EXPECT_STREQ(name, "top.1");             // the caller's text stays
  EXPECT_STREQ(file_->defSubdir, "sch");  // so does the class's
  EXPECT_EQ(ozmiDirCacheHas(d, file_, (longName + ".SCH").c_str()), 1);
  EXPECT_EQ(ozmiDirCacheHas(d, file_, "sub"), 0);  // files only
  EXPECT_EQ(ozmiDirCacheHas(d, file_, "root.txt"), 0);

  kzHashTable* top = ozmiDirCacheGet(d, nullptr);
  ASSERT_NE(top, nullptr);
  EXPECT_NE(kzHashLookup(top, "ROOT.TXT"), nullptr);
  EXPECT_EQ(ozmiDirCacheGet(d, "SCH"), ozmiDirCacheGet(d, "sch"));  // one listing

  // Listed once: a file made later is not seen until the cache is dropped.
  Write(dir + "/sch/late.1", "x");
  EXPECT_EQ(ozmiDirCacheHas(d, file_, "late.1"), 0);
  ozmiFreeDirCache(d);
  EXPECT_EQ(ozmiDirCacheHas(d, file_, "late.1"), 1);

  int st = 0;
  ozmiObject* f = ozmiNewObj(d, file_, "TOP", "1", 0, nullptr, -1, &st);
  EXPECT_NE(ozmiDirCacheLookupObj(f), nullptr);
  ozmi::SetText(&f->modifier, "2");
  EXPECT_EQ(ozmiDirCacheLookupObj(f), nullptr);
  ozmiFreeObj(f);

  EXPECT_EQ(ozmiDirCacheGet(reinterpret_cast<ozmiObject*>(file_), "x"), nullptr);
  ozmiObject* missing = Child(lib_, dir_, "m");
  ozmi::SetText(&missing->physPath, Engine(dir + "/nothing").c_str());
  EXPECT_EQ(kzHashCount(ozmiDirCacheGet(missing, "sch")), 0);
}
