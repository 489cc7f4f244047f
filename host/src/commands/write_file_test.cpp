// When write_file replaces a file and when it writes it in place: the replies
// must be those of the plain open-and-truncate, and a replacement must keep
// what the file is. Permissions matter here, so the cases run as an
// ordinary user (root, as in CI, bypasses them).
#include "commands/test_support.h"
#include "commands/file_commands.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <set>

namespace orvane::commands {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::in_child;
using testing::Json;
using testing::put;
using testing::slurp;
using testing::stat_of;

std::string write_reply(const std::string& path, const std::string& contents) {
  return testing::reply_text("write_file", Json{{"path", path}, {"contents", contents}});
}

constexpr uid_t other_uid = 4242;  // a user that owns nothing else

// Who owns a fixture: the ordinary user the case runs as, root, or another.
enum class Owner { user, root, other };

struct Users {
  uid_t user_uid, user_gid;
  uid_t uid(Owner o) const { return o == Owner::user ? user_uid : o == Owner::root ? 0 : other_uid; }
  gid_t gid(Owner o) const { return o == Owner::user ? user_gid : o == Owner::root ? 0 : other_uid; }
};

// Root runs the cases as nobody; anyone else runs them as themselves, the
// cases whose fixtures it cannot make being skipped.
Users ordinary_users() {
  if (::geteuid() != 0) return {::geteuid(), ::getegid()};
  const passwd* nobody = ::getpwnam("nobody");
  return nobody ? Users{nobody->pw_uid, nobody->pw_gid} : Users{65534, 65534};
}

bool become(const Users& users) {
  if (::geteuid() != 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(users.user_gid) == 0 && ::setuid(users.user_uid) == 0;
}

using WriteFileAsAUser = testing::InTempFolder;

TEST_F(WriteFileAsAUser, RepliesAsThePlainOpenWouldAndKeepsWhatTheFileIs) {
  struct Case {
    const char* name;
    Owner folder_owner;
    mode_t folder_mode;
    Owner file_owner;
    mode_t file_mode;
    bool second_link;
    const char* reply;  // "null" or the reason after "Couldn't write <path>: "
    bool same_file;     // written in place rather than replaced
  };
  const Case cases[] = {
      {"own read-only file", Owner::user, 0755, Owner::user, 0444, false, "Permission denied (os error 13)", true},
      {"another's file in an open folder", Owner::root, 0777, Owner::other, 0644, false,
       "Permission denied (os error 13)", true},
      {"writable file in a read-only folder", Owner::user, 0555, Owner::other, 0666, false, "null", true},
      {"root's writable file in a sticky folder", Owner::root, 01777, Owner::root, 0666, false, "null", true},
      {"another's writable file in own folder", Owner::user, 0755, Owner::other, 0666, false, "null", true},
      {"own file with a second name", Owner::user, 0755, Owner::user, 0644, true, "null", true},
      {"own file", Owner::user, 0755, Owner::user, 0640, false, "null", false},
  };
  const Users users = ordinary_users();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (::geteuid() != 0 && (c.folder_owner != Owner::user || c.file_owner != Owner::user)) continue;
    const fs::path folder = dir / std::to_string(&c - cases);
    const std::string doc = (folder / "doc.txt").string();
    fs::create_directory(folder);
    put(doc, "old text");
    if (c.second_link) fs::create_hard_link(doc, folder / "other-name.txt");
    ASSERT_EQ(::chown(doc.c_str(), users.uid(c.file_owner), users.gid(c.file_owner)), 0);
    ASSERT_EQ(::chmod(doc.c_str(), c.file_mode), 0);
    ASSERT_EQ(::chown(folder.c_str(), users.uid(c.folder_owner), users.gid(c.folder_owner)), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_mode), 0);
    const struct stat before = stat_of(doc);

    const ChildResult child = in_child([&] { return become(users) ? write_reply(doc, "new text") : "<no setuid>"; });

    const bool ok = std::string(c.reply) == "null";
    EXPECT_EQ(child.text, ok ? "null" : "Couldn't write " + doc + ": " + c.reply);
    EXPECT_EQ(slurp(doc), ok ? "new text" : "old text");
    if (c.second_link) {
      EXPECT_EQ(slurp(folder / "other-name.txt"), "new text");
    }
    const struct stat after = stat_of(doc);
    EXPECT_EQ(after.st_ino == before.st_ino, c.same_file);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(others(folder, {"doc.txt", "other-name.txt"}), std::vector<std::string>{});
    ::chmod(folder.c_str(), 0755);
  }
}

using WriteFile = testing::InTempFolder;

// Root may hand the new file to the old one's owner, so it replaces it; a
// file with attributes of its own (an access list, a user's tags) is
// written in place, so that they stay.
TEST_F(WriteFile, ReplacesAFileOnlyAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "makes a file of another user; run as root";
  put(at("theirs.txt"), "old");
  ASSERT_EQ(::chown(at("theirs.txt").c_str(), other_uid, other_uid), 0);
  ASSERT_EQ(::chmod(at("theirs.txt").c_str(), 02640), 0);
  put(at("tagged.txt"), "old");
  if (::setxattr(at("tagged.txt").c_str(), "user.orvane-test", "kept", 4, 0) != 0) GTEST_SKIP() << "no user attributes here";
  const struct stat tagged = stat_of(at("tagged.txt"));

  EXPECT_EQ(write_reply(at("theirs.txt"), "new"), "null");
  EXPECT_EQ(write_reply(at("tagged.txt"), "new"), "null");

  const struct stat theirs = stat_of(at("theirs.txt"));
  EXPECT_EQ(slurp(at("theirs.txt")), "new");
  EXPECT_EQ(theirs.st_uid, other_uid);
  EXPECT_EQ(theirs.st_gid, other_uid);
  EXPECT_EQ(theirs.st_mode & 07777, 02640u);
  EXPECT_EQ(slurp(at("tagged.txt")), "new");
  EXPECT_EQ(stat_of(at("tagged.txt")).st_ino, tagged.st_ino);
  char value[8] = {};
  EXPECT_EQ(::getxattr(at("tagged.txt").c_str(), "user.orvane-test", value, sizeof value), 4);
  EXPECT_EQ(others(dir, {"theirs.txt", "tagged.txt"}), std::vector<std::string>{});
}

// A save killed while it writes leaves the old file and nothing beside it:
// the new file has no name until just before the rename.
TEST_F(WriteFile, KilledPartWayLeavesTheOldFileAndNothingElse) {
  put(at("doc.txt"), "the old text");
  const ChildResult child = in_child([&] {
    // Killed at the first write past 1 MiB, in the middle of the new file.
    std::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
    const rlimit limit{1 << 20, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return write_reply(at("doc.txt"), std::string(8 << 20, 'n'));
  });
  ASSERT_TRUE(WIFSIGNALED(child.status));
  EXPECT_EQ(WTERMSIG(child.status), SIGKILL);
  EXPECT_EQ(slurp(at("doc.txt")), "the old text");
  EXPECT_EQ(others(dir, {"doc.txt"}), std::vector<std::string>{});
}

// A disk with no room for the new file: the old file stays whole and the
// reply names the error. A small file system of its own, mounted where only
// the child sees it.
TEST_F(WriteFile, WithNoRoomForTheNewFileKeepsTheOldOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts a small file system; run as root";
  fs::create_directory(at("small"));
  const std::string doc = at("small/doc.txt");
  const ChildResult child = in_child([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("orvane-test", at("small").c_str(), "tmpfs", 0, "size=256k") != 0) {
      return "<no mount>";
    }
    put(doc, std::string(100 << 10, 'o'));
    const std::string reply = write_reply(doc, std::string(200 << 10, 'n'));
    return reply + "|" + std::to_string(slurp(doc) == std::string(100 << 10, 'o')) + "|" +
           std::to_string(others(at("small"), {"doc.txt"}).size());
  });
  if (child.text == "<no mount>") GTEST_SKIP() << "cannot mount a file system here";
  EXPECT_EQ(child.text, "Couldn't write " + doc + ": No space left on device (os error 28)|1|0");
}

// With fsync failing, only the folder's sync fails (the new file is flushed
// with fdatasync), and that comes after the rename: the save has succeeded.
TEST_F(WriteFile, RepliesNullOnceTheRenameHasSucceeded) {
  put(at("doc.txt"), "old");
  const ChildResult child = in_child([&]() -> std::string {
    sock_filter fail_fsync[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{sizeof fail_fsync / sizeof fail_fsync[0], fail_fsync};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      return "<no filter>";
    }
    return write_reply(at("doc.txt"), "new");
  });
  if (child.text == "<no filter>") GTEST_SKIP() << "cannot filter system calls here";
  EXPECT_EQ(child.text, "null");
  EXPECT_EQ(slurp(at("doc.txt")), "new");
  EXPECT_EQ(others(dir, {"doc.txt"}), std::vector<std::string>{});
}

// Makes the calls of this process that `match` fail with `error_number`;
// the filter stays for the rest of the process, so a child's only.
bool refuse_calls(int call, std::size_t arg, std::uint32_t mask, std::uint32_t value, int error_number) {
  // The low half of the argument, on this little-endian machine.
  const std::uint32_t arg_at = offsetof(seccomp_data, args) + arg * sizeof(std::uint64_t);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, arg_at),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error_number)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{sizeof filter / sizeof filter[0], filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A file system without unnamed files, as some network and FUSE ones are.
bool refuse_unnamed_files() { return refuse_calls(SYS_openat, 2, 020000000, 020000000, EOPNOTSUPP); }
// One that keeps no file flags (or hides them).
bool hide_file_flags() { return refuse_calls(SYS_ioctl, 1, 0xFFFFFFFF, FS_IOC_GETFLAGS, ENOTTY); }

bool set_flag(const std::string& path, int flag) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                  (flags |= flag, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (fd >= 0) ::close(fd);
  return ok;
}

// In a child's own mount namespace, a small tmpfs at `folder` that the
// ordinary user owns. Root only; it goes with the child.
bool mount_small_folder(const std::string& folder, const Users& users, const char* size) {
  const std::string options = std::string("size=") + size + ",mode=0755,uid=" + std::to_string(users.user_uid) +
                              ",gid=" + std::to_string(users.user_gid);
  return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("orvane-test", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// The names in a folder, sorted, "|"-joined, as a child can hand them back.
std::string listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
  return out;
}

using WriteFileOnASmallFolder = testing::InTempFolder;

// A new file that cannot be written leaves no file: not an empty one, not
// the target of a link to nothing. Where the folder lets no name go, the
// reply says the file stayed.
TEST_F(WriteFileOnASmallFolder, AFailedSaveOfANewFileLeavesNoFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts a small file system and drops to nobody; run as root";
  struct Case {
    const char* name;
    const char* link_to;  // the name saved to is a link to this missing name
    bool append_only;
    const char* listing;  // afterwards
    const char* also;     // after the reason
  };
  const Case cases[] = {
      {"a new name", nullptr, false, "", ""},
      {"a link to a new name", "target.txt", false, "new.txt", ""},
      {"a new name in an append-only folder", nullptr, true, "new.txt",
       "; the new file at that name could not be removed: Operation not permitted (os error 1)"},
  };
  const Users users = ordinary_users();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string small = at("small");
    fs::create_directory(small);
    const std::string doc = small + "/new.txt";
    const ChildResult child = in_child([&]() -> std::string {
      if (!mount_small_folder(small, users, "64k")) return "<no mount>";
      if (c.link_to) fs::create_symlink(c.link_to, doc);
      if (c.append_only && !set_flag(small, FS_APPEND_FL)) return "<no flags>";
      if (!become(users)) return "<no setuid>";
      const std::string reply = write_reply(doc, std::string(256 << 10, 'n'));
      return reply + "|" + listing(small);
    });
    fs::remove(small);
    if (child.text == "<no mount>") GTEST_SKIP() << "cannot mount a file system here";
    if (child.text == "<no flags>") GTEST_SKIP() << "tmpfs keeps no append-only flag on this kernel";
    EXPECT_EQ(child.text,
              "Couldn't write " + doc + ": No space left on device (os error 28)" + c.also + "|" + c.listing);
  }
}

// In an append-only folder names can be made but never removed or renamed
// over: the save writes the file in place, links no temporary file, and
// where the folder's flags cannot be read, the one it had to leave holds
// nothing and the reply says where it is.
TEST_F(WriteFileOnASmallFolder, AnAppendOnlyFolderGetsNoTemporaryFileLeftInIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "sets the append-only flag and drops to nobody; run as root";
  const Users users = ordinary_users();
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  for (const bool flags_hidden : {false, true}) {
    SCOPED_TRACE(flags_hidden ? "its flags hidden" : "its flags seen");
    const std::string small = at("small");
    fs::create_directory(small);
    const std::string doc = small + "/doc.txt";
    const ChildResult child = in_child([&]() -> std::string {
      if (!mount_small_folder(small, users, "1m")) return "<no mount>";
      put(doc, "old text");
      if (::chown(doc.c_str(), users.user_uid, users.user_gid) != 0) return "<no chown>";
      const ino_t inode = stat_of(doc).st_ino;
      if (!set_flag(small, FS_APPEND_FL)) return "<no flags>";
      if (!become(users) || (flags_hidden && !hide_file_flags())) return "<no user>";
      const std::string reply = write_reply(doc, "new text");
      std::string left;
      for (const auto& e : fs::directory_iterator(small)) {
        if (e.path() != doc) left += e.path().filename().string() + "=" + std::to_string(fs::file_size(e.path()));
      }
      return reply + "|" + slurp(doc) + "|" + std::to_string(stat_of(doc).st_ino == inode) + "|" + left;
    });
    fs::remove(small);
    if (child.text == "<no mount>") GTEST_SKIP() << "cannot mount a file system here";
    if (child.text == "<no flags>") GTEST_SKIP() << "tmpfs keeps no append-only flag on this kernel";
    if (!flags_hidden) {
      EXPECT_EQ(child.text, "null|new text|1|");
      continue;
    }
    // "Couldn't write …: the text was saved, but the empty temporary file
    // .orvane-….tmp beside it could not be removed: …|new text|1|.orvane-….tmp=0"
    const std::string said = "Couldn't write " + doc + ": the text was saved, but the empty temporary file .orvane-";
    EXPECT_TRUE(child.text.starts_with(said)) << child.text;
    EXPECT_NE(child.text.find(".tmp beside it could not be removed: Operation not permitted (os error 1)|new text|1|"
                              ".orvane-"),
              std::string::npos)
        << child.text;
    EXPECT_TRUE(child.text.ends_with(".tmp=0")) << child.text;
  }
}

// Where the file system makes no unnamed files, a save killed part-way
// leaves its named temporary file; the next save beside it removes it, and
// only the stale ones of this user's that carry our prefix.
TEST_F(WriteFileOnASmallFolder, WithoutUnnamedFilesTheNextSaveClearsStaleTemporaryFiles) {
  const Users users = ordinary_users();
  const std::string folder = at("docs");
  fs::create_directory(folder);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  const std::string doc = folder + "/doc.txt";
  put(doc, "the old text");
  ASSERT_EQ(::chown(folder.c_str(), users.user_uid, users.user_gid), 0);
  ASSERT_EQ(::chown(doc.c_str(), users.user_uid, users.user_gid), 0);

  const ChildResult killed = in_child([&]() -> std::string {
    if (!become(users) || !refuse_unnamed_files()) return "<no filter>";
    std::signal(SIGXFSZ, [](int) { ::raise(SIGKILL); });
    const rlimit limit{1 << 20, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    return write_reply(doc, std::string(8 << 20, 'n'));
  });
  if (killed.text == "<no filter>") GTEST_SKIP() << "cannot filter system calls here";
  ASSERT_TRUE(WIFSIGNALED(killed.status)) << killed.text;
  const std::vector<std::string> stale = others(folder, {"doc.txt"});
  ASSERT_EQ(stale.size(), 1u);
  ASSERT_TRUE(stale[0].starts_with(".orvane-") && stale[0].ends_with(".tmp")) << stale[0];
  const std::string dead = stale[0].substr(0, stale[0].find('-', 8));  // ".orvane-<its process id>"

  // Kept: a live process's (this one's), names of another shape, and
  // another user's.
  const std::string kept[] = {".orvane-" + std::to_string(::getpid()) + "-1-0123456789abcdef.tmp",
                              ".orvane-notes.tmp", dead + "-1-0123.tmp", dead + "-1-0123456789abcdef.txt"};
  for (const std::string& name : kept) put(folder + "/" + name, "x");
  std::string theirs = stale[0];
  theirs[theirs.size() - 5] = theirs[theirs.size() - 5] == '0' ? '1' : '0';
  if (::geteuid() == 0) {
    put(folder + "/" + theirs, "x");
    ASSERT_EQ(::chown((folder + "/" + theirs).c_str(), other_uid, other_uid), 0);
  }
  for (const std::string& name : kept) ASSERT_EQ(::chown((folder + "/" + name).c_str(), users.user_uid, users.user_gid), 0);

  const ChildResult saved = in_child([&]() -> std::string {
    if (!become(users) || !refuse_unnamed_files()) return "<no filter>";
    return write_reply(doc, "the new text");
  });
  EXPECT_EQ(saved.text, "null");
  EXPECT_EQ(slurp(doc), "the new text");
  std::vector<std::string> want(std::begin(kept), std::end(kept));
  if (::geteuid() == 0) want.push_back(theirs);
  std::vector<std::string> left = others(folder, {"doc.txt"});
  std::sort(want.begin(), want.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, want);
}

// Names for a new file stay apart even with no random bytes at all.
TEST(TemporaryName, IsUniqueWithoutRandomBytes) {
  const auto no_random = [](unsigned char*, std::size_t) { return false; };
  std::set<std::string> names;
  for (int i = 0; i < 1000; ++i) names.insert(detail::temporary_name(no_random));
  EXPECT_EQ(names.size(), 1000u);
  for (const std::string& name : names) {
    EXPECT_TRUE(name.starts_with(".orvane-") && name.ends_with(".tmp")) << name;
  }
}

}  // namespace
}  // namespace orvane::commands
