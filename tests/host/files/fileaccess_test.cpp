#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/files/FileAccess.h"
#include "host/core/HostError.h"
#include "support/Files.h"
#include "support/HostErrors.h"
#include "support/ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::FailsWith;
using testsupport::ReadAll;
using testsupport::ScratchFolder;

TEST(FileAccess, InsideComparesWholeNames) {
  struct Case {
    const char* folder;
    const char* path;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b/c", true},   {"/a/b", "/a/b", true},  {"/a/b/", "/a/b/c", true},
      {"/a/b", "/a/bc", false},   {"/a/b", "/a", false},   {"/a/b", "/x/b/c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::IsInside(c.folder, c.path), c.inside) << c.folder << " " << c.path;
}

TEST(FileAccess, ReadsUpToTheLimitAndNoFurther) {
  ScratchFolder scratch;
  const fs::path file = scratch.Write("f", std::string(100, 'x'));
  EXPECT_EQ(host::ReadLimitedFile(file.string(), "test file", 100).size(), 100u);
  const auto e = FailsWith([&] { host::ReadLimitedFile(file.string(), "test file", 99); },
                           "the test file " + file.string() + " is larger than 99 bytes", "a read past the limit");
  if (e) {
    EXPECT_EQ(e->Hresult(), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
  }
}

// A regular output is written under a hidden private name and replaces the old
// file only on Commit, keeping its mode; Discard leaves the old file.
TEST(FileAccess, OutputFilesReplaceTheOldOneOnlyOnCommit) {
  ScratchFolder scratch;
  const fs::path out = scratch.Write("out.xps", "old");
  ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
  for (const bool commit : {false, true}) {
    host::OutputFile output(out.string());
    EXPECT_FALSE(output.IsDirect());
    output.Create();
    const fs::path temporary = output.TemporaryName();
    EXPECT_EQ(temporary.parent_path(), out.parent_path());
    EXPECT_EQ(temporary.filename().string().rfind(".out.xps.part-" + std::to_string(::getpid()) + "-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(temporary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    host::FileDescriptor fd = output.TakeDescriptor();
    ASSERT_EQ(::write(fd.Get(), "new", 3), 3);
    fd.Reset();
    if (commit) {
      output.Commit();
      EXPECT_EQ(ReadAll(out), "new");
      ASSERT_EQ(::stat(out.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    } else {
      output.Discard();
      EXPECT_EQ(ReadAll(out), "old");
    }
    EXPECT_FALSE(fs::exists(temporary));
  }
}

// The output's folder swapped for a symbolic link to another folder while the
// job runs, with a file planted there under the temporary file's name: the
// commit changes neither that folder's files nor their modes, and the output
// lands in the folder the job started with.
TEST(FileAccess, OutputFilesCommitInTheFolderTheJobStartedWith) {
  ScratchFolder scratch;
  const fs::path jobs = scratch.Path() / "jobs";
  const fs::path other = scratch.Path() / "other";
  fs::create_directories(jobs);
  fs::create_directories(other);
  const fs::path victim = scratch.Write("other/out.xps", "victim");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  host::OutputFile output((jobs / "out.xps").string());
  output.Create();
  host::FileDescriptor fd = output.TakeDescriptor();
  ASSERT_EQ(::write(fd.Get(), "new", 3), 3);
  fd.Reset();
  const fs::path temporaryLeaf = fs::path(output.TemporaryName()).filename();
  const fs::path planted = scratch.Write("other/" + temporaryLeaf.string(), "planted");
  ASSERT_EQ(::chmod(planted.c_str(), 0600), 0);
  fs::rename(jobs, scratch.Path() / "jobs.old");
  fs::create_directory_symlink(other, jobs);

  output.Commit();
  EXPECT_EQ(ReadAll(victim), "victim");
  EXPECT_EQ(ReadAll(planted), "planted");
  for (const fs::path& file : {victim, planted}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);
  EXPECT_EQ(ReadAll(scratch.Path() / "jobs.old" / "out.xps"), "new");
  EXPECT_FALSE(fs::exists(scratch.Path() / "jobs.old" / temporaryLeaf));

  // A discarded output removes its own temporary file, not one of that name elsewhere.
  host::OutputFile discarded((scratch.Path() / "jobs.old" / "b.xps").string());
  discarded.Create();
  const fs::path discardedLeaf = fs::path(discarded.TemporaryName()).filename();
  scratch.Write("other/" + discardedLeaf.string(), "planted");
  fs::rename(scratch.Path() / "jobs.old", scratch.Path() / "jobs.older");
  fs::create_directory_symlink(other, scratch.Path() / "jobs.old");
  discarded.Discard();
  EXPECT_EQ(ReadAll(other / discardedLeaf), "planted");
  EXPECT_FALSE(fs::exists(scratch.Path() / "jobs.older" / discardedLeaf));
}

TEST(FileAccess, OutputsThatAreNotFilesToReplace) {
  ScratchFolder scratch;
  struct Case {
    std::string output;
    const char* message;
  } cases[] = {
      {scratch.Path().string(), "is a folder"},
      {(scratch.Path() / "no.xps/").string(), "is not an existing folder"},
      {(scratch.Path() / "nowhere" / "o.xps").string(), "cannot create the output"},
  };
  for (const Case& c : cases) {
    const auto e = FailsWith([&] { host::OutputFile(c.output).Create(); }, c.message, c.output);
    if (e) {
      EXPECT_NE(std::string(e->what()).find(c.output), std::string::npos) << e->what();
    }
  }
  host::OutputFile device("/dev/null");
  EXPECT_TRUE(device.IsDirect());
  device.Create();
  EXPECT_TRUE(device.TemporaryName().empty());
}

}  // namespace
