// The listing layer on trees made at run time: symbolic links followed, as
// NmGuard sees them, or listed as links with their targets, as disc writers
// record them. Built against whichever listing the build chose (the Linux
// one, or the portable POSIX one with NMGUARD_PORTABLE_LISTING).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "scan/dir_listing.h"
#include "scan/parallel_walk.h"

namespace nmguard {
namespace {

enum class Leads { ToFile, ToDirectory, Nowhere };

struct LinkCase {
  const char* label;
  std::string name;
  std::string target;  // as written; "@" stands for the tree's root
  Leads leads;
  std::uint64_t size;  // of the file it leads to
};

// Far past the 255 bytes of a name, and past the first two buffers a
// target is read into, yet leading to FILE.
std::string longTarget() {
  std::string t;
  for (int i = 0; i < 348; ++i)
    t += "./";
  return t + "FILE";
}

const std::vector<LinkCase>& linkCases() {
  static const std::vector<LinkCase> cases = {
      {"to a file", "to file", "FILE", Leads::ToFile, 5},
      {"to a directory", "to dir", "DIR", Leads::ToDirectory, 0},
      {"to nothing", "dangling", "nowhere", Leads::Nowhere, 0},
      {"to a link to a file", "to link", "to file", Leads::ToFile, 5},
      {"to a link to a directory", "to dir link", "to dir", Leads::ToDirectory, 0},
      {"hidden", ".hidden link", "FILE", Leads::ToFile, 5},
      {"long target", "long", longTarget(), Leads::ToFile, 5},
      {"loop, one end", "loop a", "loop b", Leads::Nowhere, 0},
      {"loop, other end", "loop b", "loop a", Leads::Nowhere, 0},
      {"absolute target", "absolute", "@/t/DIR/INNER", Leads::ToFile, 3},
      {"to the parent", "up", "..", Leads::ToDirectory, 0},
      // Not UTF-8, and sorting after ASCII only as unsigned bytes.
      {"bytes that are not UTF-8", "\xC3\xA4 \xFF", "\xFF\xFE", Leads::Nowhere, 0},
  };
  return cases;
}

std::string targetIn(const e2e::TempTree& tree, const LinkCase& c) {
  if (!c.target.empty() && c.target[0] == '@') return tree.root() + c.target.substr(1);
  return c.target;
}

// t/ holds FILE (5 bytes), a hidden file, DIR/INNER (3 bytes) and a link of
// every case.
void buildLinkTree(const e2e::TempTree& tree) {
  tree.dir("t");
  tree.file("t/FILE", 5);
  tree.file("t/.hidden file", 7);
  tree.dir("t/DIR");
  tree.file("t/DIR/INNER", 3);
  for (const LinkCase& c : linkCases())
    tree.symlink(targetIn(tree, c), "t/" + c.name);
}

using Named = std::vector<std::pair<std::string, std::string>>;
using Sized = std::vector<std::pair<std::string, std::uint64_t>>;

struct Seen {
  Sized files;
  std::vector<std::string> subdirectories;
  Named symlinks;
};

Seen seen(const DirectoryListing& listing) {
  Seen s;
  for (const DirectoryListing::Entry& e : listing.files)
    s.files.emplace_back(std::string(listing.nameOf(e)), e.size);
  for (const DirectoryListing::Entry& e : listing.subdirectories)
    s.subdirectories.emplace_back(listing.nameOf(e));
  for (const DirectoryListing::Symlink& l : listing.symlinks)
    s.symlinks.emplace_back(std::string(listing.nameOf(l)), std::string(listing.targetOf(l)));
  return s;
}

// What a listing of t/ must hold under `options`, in byte order of names.
Seen expectedOfLinkTree(const e2e::TempTree& tree, const ListingOptions& options) {
  Seen s;
  const std::uint64_t five = options.fileSizes ? 5 : 0;
  s.files.emplace_back("FILE", five);
  if (options.hiddenEntries) s.files.emplace_back(".hidden file", options.fileSizes ? 7 : 0);
  s.subdirectories.emplace_back("DIR");
  for (const LinkCase& c : linkCases()) {
    if (c.name[0] == '.' && !options.hiddenEntries) continue;
    if (options.symlinksAsLinks) {
      s.symlinks.emplace_back(c.name, targetIn(tree, c));
    } else if (c.leads == Leads::ToFile) {
      s.files.emplace_back(c.name, options.fileSizes ? c.size : 0);
    } else if (c.leads == Leads::ToDirectory) {
      s.subdirectories.push_back(c.name);
    }
  }
  // std::string compares as unsigned bytes: the listing's order.
  std::sort(s.files.begin(), s.files.end());
  std::sort(s.subdirectories.begin(), s.subdirectories.end());
  std::sort(s.symlinks.begin(), s.symlinks.end());
  return s;
}

ListingResult listPath(const std::string& path, const ListingOptions& options,
                       DirectoryListing& out) {
  int error = 0;
  const DirectoryHandle handle = openDirectory(nullptr, path, error);
  EXPECT_TRUE(handle) << path << ": " << describeListingError(error);
  if (!handle) return ListingResult::NotOpened;
  return listDirectory(*handle, options, {}, out);
}

TEST(Listing, LinksListedAsLinksOrFollowedAsAsked) {
  e2e::TempTree tree;
  buildLinkTree(tree);
  if (testing::Test::HasFatalFailure()) return;
  // One listing reused throughout, as a walk's thread reuses it: nothing of
  // one directory may stay in the next, and DIR has no links at all.
  DirectoryListing out;
  for (const bool asLinks : {true, false}) {
    for (const bool hidden : {false, true}) {
      for (const bool sizes : {false, true}) {
        for (const bool sorted : {true, false}) {
          SCOPED_TRACE(testing::Message() << "as links " << asLinks << ", hidden " << hidden
                                          << ", sizes " << sizes << ", sorted " << sorted);
          ListingOptions options;
          options.symlinksAsLinks = asLinks;
          options.hiddenEntries = hidden;
          options.fileSizes = sizes;
          options.sortedFiles = sorted;
          options.sortedSubdirectories = sorted;
          ASSERT_EQ(listPath(tree.path("t"), options, out), ListingResult::Listed);
          EXPECT_EQ(out.error, 0);
          Seen got = seen(out);
          if (!sorted) {
            std::sort(got.files.begin(), got.files.end());
            std::sort(got.subdirectories.begin(), got.subdirectories.end());
            std::sort(got.symlinks.begin(), got.symlinks.end());
          }
          const Seen want = expectedOfLinkTree(tree, options);
          EXPECT_EQ(got.files, want.files);
          EXPECT_EQ(got.subdirectories, want.subdirectories);
          EXPECT_EQ(got.symlinks, want.symlinks);

          ASSERT_EQ(listPath(tree.path("t/DIR"), options, out), ListingResult::Listed);
          const Seen inner = seen(out);
          EXPECT_EQ(inner.files, Sized({{"INNER", sizes ? 3 : 0}}));
          EXPECT_TRUE(inner.subdirectories.empty());
          EXPECT_TRUE(inner.symlinks.empty()) << "links of the directory listed before";
        }
      }
    }
  }
}

// One line per entry kind, then the error: what a listing with links shows.
std::string describe(ListingResult result, const DirectoryListing& listing) {
  std::string text = "result " + std::to_string(static_cast<int>(result)) + "\n";
  const Seen s = seen(listing);
  for (const auto& f : s.files)
    text += "file " + f.first + "\n";
  for (const auto& d : s.subdirectories)
    text += "dir " + d + "\n";
  for (const auto& l : s.symlinks)
    text += "link " + l.first + " -> [" + l.second + "]\n";
  return text + "error " + std::to_string(listing.error) + "\n";
}

// Lists `path` with links as links as a user whom permissions bind: root
// would read through them. Returns describe()'s text.
std::string describeWithoutPrivileges(const std::string& path) {
  ListingOptions options;
  options.symlinksAsLinks = true;
  options.sortedFiles = true;
  options.sortedSubdirectories = true;
  if (geteuid() != 0) {
    DirectoryListing out;
    const ListingResult result = listPath(path, options, out);
    return describe(result, out);
  }
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child < 0) return "fork failed";
  if (child == 0) {
    close(fds[0]);
    std::string text = "could not drop privileges\n";
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      DirectoryListing out;
      int error = 0;
      const DirectoryHandle handle = openDirectory(nullptr, path, error);
      text = handle ? describe(listDirectory(*handle, options, {}, out), out)
                    : "not opened: " + std::to_string(error) + "\n";
    }
    const ssize_t written = write(fds[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += "child failed\n";
  return text;
}

// A directory that can be read but not searched: the names are there, the
// targets out of reach. Each link is still listed, with an empty target,
// and the error kept, as for a file whose size cannot be read.
TEST(Listing, LinkWithUnreadableTargetListedEmptyWithTheError) {
  e2e::TempTree tree;
  tree.dir("t");
  tree.dir("t/locked");
  tree.file("t/locked/FILE", 5);
  tree.symlink("FILE", "t/locked/to file");
  tree.symlink("nowhere", "t/locked/dangling");
  if (testing::Test::HasFatalFailure()) return;
  // The tree's own directory is private to its maker; the unprivileged
  // lister must reach `locked`.
  ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.path("t").c_str(), 0755), 0);
  ASSERT_EQ(chmod(tree.path("t/locked").c_str(), 0555), 0);
  const std::string readable = describeWithoutPrivileges(tree.path("t/locked"));
  EXPECT_EQ(readable,
            "result 0\nfile FILE\nlink dangling -> [nowhere]\nlink to file -> [FILE]\nerror 0\n");

  ASSERT_EQ(chmod(tree.path("t/locked").c_str(), 0444), 0);
  const std::string unreadable = describeWithoutPrivileges(tree.path("t/locked"));
  // Where the system tells no entry types, a file of unknown kind is left
  // out and only the links' names would be missing too; the file systems
  // tests run on tell them.
  EXPECT_EQ(unreadable, "result 0\nfile FILE\nlink dangling -> []\nlink to file -> []\nerror " +
                            std::to_string(EACCES) + "\n");
  ASSERT_EQ(chmod(tree.path("t/locked").c_str(), 0755), 0);
}

struct WalkSeen {
  std::vector<std::string> entered;         // paths handed to visitFiles
  std::vector<std::string> subdirectories;  // path/name of each visitSubdirectory
  std::vector<std::string> links;           // path/name -> target
};

WalkSeen walk(const std::string& start, bool asLinks, std::size_t threads) {
  WalkSeen s;
  OrderedWalkHooks hooks;
  hooks.symlinksAsLinks = asLinks;
  hooks.visitFiles = [&](const OrderedDirectory& dir, std::string_view path) {
    s.entered.emplace_back(path);
    const DirectoryListing& l = dir.listing;
    for (const DirectoryListing::Symlink& link : l.symlinks)
      s.links.push_back(std::string(path) + "/" + std::string(l.nameOf(link)) + " -> " +
                        std::string(l.targetOf(link)));
  };
  hooks.visitSubdirectory = [&](const OrderedDirectory& dir, std::string_view path,
                                std::size_t index) {
    s.subdirectories.push_back(std::string(path) + "/" +
                               std::string(dir.listing.nameOf(dir.listing.subdirectories[index])));
  };
  hooks.visitUnopened = [&](const OrderedDirectory&, std::string_view path) {
    ADD_FAILURE() << "not opened: " << path;
  };
  walkInOrder(start, true, threads, hooks, true);
  return s;
}

// t/A holds a file; t/L leads out of the tree to a directory with a
// subdirectory, t/M to A, t/N nowhere. Followed, L is entered (and what is
// below it) and M is a subdirectory not entered again; as links, neither.
TEST(Listing, WalkEntersNoDirectoryThroughALinkWhenAsked) {
  e2e::TempTree tree;
  tree.dir("t");
  tree.dir("t/A");
  tree.file("t/A/IN.TXT", 1);
  tree.dir("outside");
  tree.file("outside/O.TXT", 2);
  tree.dir("outside/SUB");
  tree.symlink("../outside", "t/L");
  tree.symlink("A", "t/M");
  tree.symlink("missing", "t/N");
  if (testing::Test::HasFatalFailure()) return;
  const std::string t = tree.path("t");
  const struct {
    const char* label;
    bool asLinks;
    WalkSeen want;
  } cases[] = {
      {"links followed",
       false,
       {{t, t + "/A", t + "/L", t + "/L/SUB"}, {t + "/A", t + "/L", t + "/L/SUB", t + "/M"}, {}}},
      {"links as links",
       true,
       {{t, t + "/A"}, {t + "/A"}, {t + "/L -> ../outside", t + "/M -> A", t + "/N -> missing"}}},
  };
  for (const auto& c : cases) {
    for (const std::size_t threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << c.label << ", " << threads << " threads");
      const WalkSeen got = walk(t, c.asLinks, threads);
      EXPECT_EQ(got.entered, c.want.entered);
      EXPECT_EQ(got.subdirectories, c.want.subdirectories);
      EXPECT_EQ(got.links, c.want.links);
    }
  }
}

}  // namespace
}  // namespace nmguard
