/*
 * Drives the read_file and write_file commands through the same entry as the page, mostly inside a
 * temporary folder, and checks each reply's value or its exact "Couldn't read/write <path>:
 * <reason>" text. The cases cover round-tripped bytes, memory use on a large read, names that are
 * not UTF-8 carried as lone surrogates, refusal of anything but a regular file, whole-file
 * replacement that keeps the mode, symlinks, part-way failures, read-only folders, devices and
 * pipes. Tests that change process-wide state (umask, current folder, file size limit, signal
 * action) put it back right after the calls they need it for.
 */
#include "commands/test_support.h"
#include "base/utf8.h"
#include "commands/arguments.h"
#include "commands/file_commands.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace orvane::commands {
namespace {

namespace fs = std::filesystem;
using testing::call;
using testing::Json;
using testing::Outcome;
using testing::put;
using testing::slurp;
using testing::stat_of;

Outcome read(const std::string& path) { return call("read_file", Json{{"path", path}}); }
Outcome write(const std::string& path, const std::string& contents) {
  return call("write_file", Json{{"path", path}, {"contents", contents}});
}
// The mask keeps only permission bits and drops the file type, so a regular file with mode 0100640
// compares as 0640.
mode_t mode_of(const fs::path& path) { return stat_of(path).st_mode & 07777; }

// A call whose arguments arrive as the page's JSON.stringify writes them.
Outcome call_as_sent(const std::string& name, const std::string& args_text) {
  Json args = parse_arguments(args_text);
  EXPECT_FALSE(args.is_discarded()) << args_text;
  return call(name, std::move(args));
}
// The text of the one error reply, read as the page reads it.
std::string error_as_read(const Outcome& out) {
  // A missing or successful reply yields a marker string instead of throwing, so the comparison
  // fails with readable text.
  if (out.replies.size() != 1 || out.replies[0].ok) return "<no error reply>";
  // The reply's json is JSON string text; parsing it gives the message the page would show.
  return parse_arguments(out.replies[0].json).get<std::string>();
}

using FileCommands = testing::InTempFolder;

TEST_F(FileCommands, ReadFileReturnsTheStoredTextUnchanged) {
  // Empty, a byte order mark, mixed line endings, two- and four-byte UTF-8 and an inner NUL; the
  // length-taking constructor keeps the NUL and the text after it, which a bare literal would
  // drop.
  const std::string texts[] = {"", "\xEF\xBB\xBF" "BOM first", "a\r\nb\nc\r", "caf\xC3\xA9 \xF0\x9F\x93\x96", std::string("nul\0inside", 10)};
  for (const std::string& text : texts) {
    put(at("t.txt"), text);
    EXPECT_EQ(read(at("t.txt")).value(), Json(text)) << ::testing::PrintToString(text);
  }
}

// Reading a file takes little more memory than the file: here it has room
// for twice its size, where making the reply once took three times.
TEST_F(FileCommands, ReadFileOfALargeTextNeedsLittleMoreMemoryThanTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator ends the process on any failed allocation";
#endif
  // Each line is 56 bytes, with the \r and \n counting one byte each.
  const std::string line = "And God said, Let there be light: and there was light.\r\n";
  std::size_t size = 0;
  {
    // The text exists only in this block, so its buffer is released before the child runs under
    // its limit.
    std::string text;
    while (text.size() < (std::size_t{64} << 20)) text += line;
    put(at("big.txt"), text);
    size = text.size();
  }
  // With 1198373 lines, size is 67108888; the reply adds 2 quotes plus 1 byte for each \r and each
  // \n, giving 69505636.
  const std::size_t json_size = size + 2 + 2 * (size / line.size());  // \r and \n take two bytes each
  const testing::ChildResult child = testing::in_child([&] {
    // If no limit can be set, the child returns a marker that fails the comparison rather than
    // passing without a limit.
    if (!testing::limit_address_space(2 * size)) return std::string("<no limit>");
    std::string got;
    dispatch_command({"read_file", Json{{"path", at("big.txt")}}, CommandReply([&](CommandReplyValue v) {
                        // Only the length and the escaped last line are kept, so no second copy of
                        // a reply of about 69 MB is made; an error reply is kept whole.
                        got = v.ok ? std::to_string(v.json.size()) + (v.json.ends_with("light.\\r\\n\"") ? " bytes" : "")
                                   : v.json;
                      })});
    return got;
  });
  EXPECT_EQ(child.text, std::to_string(json_size) + " bytes");
}

TEST_F(FileCommands, ReadFileFailuresNameThePathAsSent) {
  put(at("utf16.txt"), std::string("\xFF\xFEh\0i\0", 6));
  put(at("bad.txt"), "ok then \xC3(");
  fs::create_directory(at("folder"));
  // UTF-16 with its BOM and a cut two-byte sequence both fail the UTF-8 check; the NUL case is
  // refused with its own reason, without an os error number.
  const std::pair<std::string, std::string> cases[] = {
      {at("utf16.txt"), "stream did not contain valid UTF-8"},
      {at("bad.txt"), "stream did not contain valid UTF-8"},
      {at("missing.txt"), "No such file or directory (os error 2)"},
      {at("folder"), "Is a directory (os error 21)"},
      {at("bad.txt") + "/x", "Not a directory (os error 20)"},
      {"", "No such file or directory (os error 2)"},
      {std::string("a\0b", 3), "path contains a NUL byte"},
  };
  for (const auto& [path, reason] : cases) {
    auto out = read(path);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.error(), "Couldn't read " + path + ": " + reason);
  }
}

// A name is bytes. The picker hands the page the bytes that are not UTF-8
// as lone surrogates (file_name_json); the page sends them back so, and the
// commands read and write the file of those very bytes.
TEST_F(FileCommands, ANameThatIsNotUtf8IsReadAndWrittenUnderItsOwnBytes) {
  // A lone 0xFC byte is not UTF-8, so this folder name can only travel as a surrogate.
  const std::string folder = at("d\xFCr");  // Latin-1, as an old disk has it
  fs::create_directory(folder);
  const std::string doc = folder + "/caf\xE9.html";
  put(doc, "old");
  const std::string sent = file_name_json(doc);  // "…/d\udcfcr/caf\udce9.html"
  ASSERT_NE(sent.find("\\udce9"), std::string::npos) << sent;

  EXPECT_EQ(call_as_sent("read_file", R"({"path":)" + sent + "}").value(), Json("old"));
  EXPECT_EQ(call_as_sent("write_file", R"({"path":)" + sent + R"(,"contents":"new"})").value(), Json(nullptr));
  EXPECT_EQ(slurp(doc), "new");
  // A new name checks creation, not only replacement, under bytes that are not UTF-8.
  const std::string fresh = folder + "/\xA7new.txt";
  EXPECT_EQ(call_as_sent("write_file", R"({"path":)" + file_name_json(fresh) + R"(,"contents":"made"})").value(),
            Json(nullptr));
  EXPECT_EQ(slurp(fresh), "made");
  EXPECT_EQ(others(folder, {"caf\xE9.html", "\xA7new.txt"}), std::vector<std::string>{});

  // An error names the path as the page sent it.
  const std::string missing = folder + "/gone\xE9.txt";
  // The expected path is the escaped form, as the page holds it, not the raw bytes.
  EXPECT_EQ(error_as_read(call_as_sent("read_file", R"({"path":)" + file_name_json(missing) + "}")),
            "Couldn't read " + base::escape_name(missing) + ": No such file or directory (os error 2)");
}

// Only a regular file is read. Whatever else the path names is refused at
// once, so nothing waits for a FIFO's writer; a folder keeps the system's
// reason. A read that waited would end the child.
TEST_F(FileCommands, ReadFileRefusesAtOnceWhatIsNotARegularFile) {
  put(at("here.txt"), "text");
  fs::create_directory(at("folder"));
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);  // no writer: a plain open waits for one
  ASSERT_EQ(::mkfifo(at("fed pipe").c_str(), 0600), 0);
  // Opening a FIFO read-write does not wait; the open end keeps a writer present while writing
  // nothing, so a read of it would wait for data.
  const int writer = ::open(at("fed pipe").c_str(), O_RDWR | O_CLOEXEC);  // holds it open, writes nothing
  ASSERT_GE(writer, 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and at most size-1 bytes are copied, so the path stays terminated.
  std::strncpy(address.sun_path, at("socket").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // A link to the pipe checks that the type test follows the link.
  fs::create_symlink(at("pipe"), at("link to pipe"));
  fs::create_symlink(at("here.txt"), at("link to here"));
  const std::pair<std::string, std::string> cases[] = {
      {at("here.txt"), "\"text\""},
      {at("link to here"), "\"text\""},
      {at("folder"), "Couldn't read " + at("folder") + ": Is a directory (os error 21)"},
      {at("pipe"), "Couldn't read " + at("pipe") + ": not a regular file"},
      {at("fed pipe"), "Couldn't read " + at("fed pipe") + ": not a regular file"},
      {at("link to pipe"), "Couldn't read " + at("link to pipe") + ": not a regular file"},
      {at("socket"), "Couldn't read " + at("socket") + ": not a regular file"},
      {"/dev/null", "Couldn't read /dev/null: not a regular file"},
  };
  for (const auto& [path, reply] : cases) {
    const testing::ChildResult child = testing::in_child([&] {
      ::alarm(10);
      return testing::reply_text("read_file", Json{{"path", path}});
    });
    EXPECT_TRUE(WIFEXITED(child.status)) << path << ": the read waited";
    EXPECT_EQ(child.text, reply) << path;
  }
  ::close(writer);
  ::close(listener);
}

// A text that stands for no name gets a clear error, and no file is made
// under another name.
TEST_F(FileCommands, ANameThatCarriesNoBytesIsRefusedAndNothingIsMade) {
  // The folder as JSON string text; its closing quote is cut below and each case supplies its own.
  const std::string folder = Json(dir.string()).dump();
  // U+D800 is a high surrogate outside U+DC80..U+DCFF; U+DC41 lies below that range; U+DCC3 U+DCA9
  // stand for the bytes C3 A9, which together are valid UTF-8 (é), so none of them marks a byte
  // that is not UTF-8.
  const std::string cases[] = {R"(/lone\ud800.txt")", R"(/low\udc41.txt")", R"(/caf\udcc3\udca9.txt")"};
  for (const std::string& name : cases) {
    const std::string path = folder.substr(0, folder.size() - 1) + name;
    // The error message holds the path as parsed, not as escaped JSON.
    const std::string as_held = parse_arguments(path).get<std::string>();
    const Outcome wrote = call_as_sent("write_file", R"({"path":)" + path + R"(,"contents":"x"})");
    const Outcome read_back = call_as_sent("read_file", R"({"path":)" + path + "}");
    EXPECT_TRUE(error_as_read(wrote).starts_with("Couldn't write " + as_held + ": the name holds "))
        << error_as_read(wrote);
    EXPECT_TRUE(error_as_read(read_back).starts_with("Couldn't read " + as_held + ": the name holds "));
  }
  EXPECT_EQ(others(dir), std::vector<std::string>{});
}

// JSON.stringify writes a lone surrogate as its escape; the file gets
// U+FFFD in its place, and every other character as it was.
TEST_F(FileCommands, ALoneSurrogateInTheTextIsSavedAsTheReplacementCharacter) {
  const std::string path = Json(at("doc.html")).dump();
  const Outcome wrote = call_as_sent(
      "write_file", R"({"path":)" + path + R"(,"contents":"a\ud800b\udfff\n\ud83d\udcd6 caf\u00e9 \ud83d"})");
  EXPECT_EQ(wrote.value(), Json(nullptr));
  EXPECT_EQ(slurp(at("doc.html")), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\n\xF0\x9F\x93\x96 caf\xC3\xA9 \xEF\xBF\xBD");
}

TEST_F(FileCommands, RelativePathsResolveAgainstTheCurrentFolder) {
  const fs::path before = fs::current_path();
  // The current folder is process-wide and is put back before any check, so a failure does not
  // leave it changed.
  fs::current_path(dir);
  auto wrote = write("rel.txt", "here");
  auto got = read("./rel.txt");
  auto missing = read("nope.txt");
  fs::current_path(before);
  EXPECT_EQ(wrote.value(), Json(nullptr));
  EXPECT_EQ(slurp(dir / "rel.txt"), "here");
  EXPECT_EQ(got.value(), Json("here"));
  EXPECT_EQ(missing.error(), "Couldn't read nope.txt: No such file or directory (os error 2)");
}

TEST_F(FileCommands, WriteFileLeavesExactlyTheNewBytes) {
  // 0666 with umask 027 cleared gives 0640 for the created file.
  const mode_t old_umask = ::umask(027);
  auto created = write(at("new.txt"), "first\r\nline\n");
  ::umask(old_umask);
  EXPECT_EQ(created.value(), Json(nullptr));
  EXPECT_EQ(slurp(at("new.txt")), "first\r\nline\n");
  EXPECT_EQ(mode_of(at("new.txt")), 0640u);  // 0666 less the umask

  // A 10000-byte file then shorter texts, down to empty, shows that no old tail survives a
  // replacement.
  put(at("old.txt"), std::string(10000, 'x'));
  ::chmod(at("old.txt").c_str(), 0604);
  for (const std::string& text : {std::string("short"), std::string("bare\nlf\n"), std::string()}) {
    EXPECT_EQ(write(at("old.txt"), text).value(), Json(nullptr));
    EXPECT_EQ(slurp(at("old.txt")), text);
  }
  EXPECT_EQ(mode_of(at("old.txt")), 0604u);  // the replaced file's mode
  EXPECT_EQ(others(dir, {"new.txt", "old.txt"}), std::vector<std::string>{});
}

TEST_F(FileCommands, WriteFileWithBadContentsTouchesNothing) {
  put(at("keep.txt"), "old");
  // Contents of the wrong type give the same error for an existing and an absent path, and neither
  // file changes, so the arguments are checked before any open.
  for (const Json& contents : {Json(5), Json(nullptr), Json::array(), Json(true)}) {
    auto kept = call("write_file", Json{{"path", at("keep.txt")}, {"contents", contents}});
    auto absent = call("write_file", Json{{"path", at("absent.txt")}, {"contents", contents}});
    EXPECT_TRUE(kept.error().starts_with("invalid args `contents` for command `write_file`: invalid type: "));
    EXPECT_EQ(absent.error(), kept.error());
  }
  EXPECT_EQ(slurp(at("keep.txt")), "old");
  EXPECT_FALSE(fs::exists(at("absent.txt")));
}

TEST_F(FileCommands, WriteFileThroughASymlinkReplacesItsTarget) {
  fs::create_directory(at("real"));
  put(at("real/doc.txt"), "old");
  // The relative link resolves against its own folder, the chain reaches the file through a second
  // link, and the dangling link names a file that does not exist yet.
  fs::create_symlink("real/doc.txt", at("relative"));
  fs::create_symlink(at("relative"), at("chain"));  // absolute, to another link
  fs::create_symlink("real/new.txt", at("dangling"));
  for (const char* link : {"relative", "chain"}) {
    EXPECT_EQ(write(at(link), std::string("via ") + link).value(), Json(nullptr));
    EXPECT_EQ(slurp(at("real/doc.txt")), std::string("via ") + link);
  }
  EXPECT_EQ(write(at("dangling"), "made").value(), Json(nullptr));
  EXPECT_EQ(slurp(at("real/new.txt")), "made");
  // The links stay links: the write replaced their targets, never the links themselves.
  for (const char* link : {"relative", "chain", "dangling"}) EXPECT_TRUE(fs::is_symlink(at(link))) << link;
  EXPECT_EQ(others(dir, {"real", "relative", "chain", "dangling"}), std::vector<std::string>{});
  EXPECT_EQ(others(dir / "real", {"doc.txt", "new.txt"}), std::vector<std::string>{});
}

TEST_F(FileCommands, WriteFileErrorsForPathsThatNameNoFile) {
  fs::create_directory(at("folder"));
  put(at("plain"), "p");
  const std::pair<std::string, std::string> cases[] = {
      {at("folder"), "Is a directory (os error 21)"},
      {at("folder/"), "Is a directory (os error 21)"},
      {at("no/such/folder.txt"), "No such file or directory (os error 2)"},
      {at("plain/x"), "Not a directory (os error 20)"},
      {"", "No such file or directory (os error 2)"},
      {std::string("a\0b", 3), "path contains a NUL byte"},
  };
  for (const auto& [path, reason] : cases) EXPECT_EQ(write(path, "x").error(), "Couldn't write " + path + ": " + reason);
  EXPECT_EQ(slurp(at("plain")), "p");
  EXPECT_EQ(others(dir, {"folder", "plain"}), std::vector<std::string>{});
  EXPECT_EQ(others(dir / "folder"), std::vector<std::string>{});
}

TEST_F(FileCommands, WriteFileFailingPartWayKeepsTheOldFile) {
  put(at("doc.txt"), "the user's old text");
  fs::create_symlink("doc.txt", at("link"));
  // The system refuses bytes past 4 KiB, as a full disk would part-way.
  struct sigaction ignore {}, old_action {};
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &old_action);
  rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // Only the soft limit drops to 4096 bytes, so the saved limit can be restored; 100000 bytes go
  // well past it.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto direct = write(at("doc.txt"), std::string(100000, 'n'));
  auto via_link = write(at("link"), std::string(100000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  ::sigaction(SIGXFSZ, &old_action, nullptr);

  EXPECT_EQ(direct.error(), "Couldn't write " + at("doc.txt") + ": File too large (os error 27)");
  EXPECT_EQ(via_link.error(), "Couldn't write " + at("link") + ": File too large (os error 27)");
  EXPECT_EQ(slurp(at("doc.txt")), "the user's old text");
  EXPECT_TRUE(fs::is_symlink(at("link")));
  // Neither failure leaves a temporary file beside the document.
  EXPECT_EQ(others(dir, {"doc.txt", "link"}), std::vector<std::string>{});
}

// Makes a folder refuse new entries even for root (the immutable attribute),
// or, for anyone else, through its permission bits.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& path) : path_(path) {
    // Root passes over permission bits, so for root only the immutable attribute stops new
    // entries.
    if (::geteuid() == 0) {
      // This can fail, for instance where the file system has no such attribute; works() then
      // reports it.
      immutable_ = set_immutable(true);
    } else {
      fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  ~ReadOnlyFolder() {
    if (immutable_) set_immutable(false);
    // Owner access is given back in both cases so the temporary folder can be cleaned up.
    fs::permissions(path_, fs::perms::owner_all);
  }
  bool works() const { return ::geteuid() != 0 || immutable_; }
  // The immutable attribute makes creation fail with EPERM, the permission bits with EACCES.
  int error() const { return immutable_ ? EPERM : EACCES; }

 private:
  bool set_immutable(bool on) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    // The current flags are read first so that only the immutable bit changes.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  }
  fs::path path_;
  bool immutable_ = false;
};

// A folder that takes no new file: the file in it is written in place, as
// the plain open-and-truncate would, and only a new file fails.
TEST_F(FileCommands, WriteFileIntoAReadOnlyFolderWritesTheFileInPlace) {
  fs::create_directory(at("locked"));
  put(at("locked/doc.txt"), "old");
  // The inode is kept to show the file was written in place, not replaced.
  const ino_t inode = stat_of(at("locked/doc.txt")).st_ino;
  std::string expected_reason;
  Outcome existing, fresh;
  {
    ReadOnlyFolder locked(dir / "locked");
    // Skipping inside the block still runs the destructor, which unlocks the folder.
    if (!locked.works()) GTEST_SKIP() << "no way to make a folder read-only for root here";
    // The expected reason is built from the same strerror text and number the command reports.
    expected_reason = std::string(::strerror(locked.error())) + " (os error " + std::to_string(locked.error()) + ")";
    existing = write(at("locked/doc.txt"), "new");
    fresh = write(at("locked/fresh.txt"), "new");
  }
  EXPECT_EQ(existing.value(), Json(nullptr));
  EXPECT_EQ(slurp(at("locked/doc.txt")), "new");
  EXPECT_EQ(stat_of(at("locked/doc.txt")).st_ino, inode);
  EXPECT_EQ(fresh.error(), "Couldn't write " + at("locked/fresh.txt") + ": " + expected_reason);
  EXPECT_EQ(others(dir / "locked", {"doc.txt"}), std::vector<std::string>{});
}

// No fixture is needed: both devices exist on the system. Writing to /dev/full fails with ENOSPC.
TEST(FileCommandsOnDevices, AreWrittenInPlaceNeverReplaced) {
  struct stat before {}, after {};
  ASSERT_EQ(::stat("/dev/full", &before), 0);
  EXPECT_EQ(write("/dev/full", "x").error(), "Couldn't write /dev/full: No space left on device (os error 28)");
  ASSERT_EQ(::stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  // The same inode and device number show that /dev/full was written through, never replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_rdev, before.st_rdev);
  EXPECT_EQ(write("/dev/null", "gone").value(), Json(nullptr));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(FileCommands, WriteFileIntoAPipeWritesThroughIt) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  // Without a reader the writer's open would wait; O_NONBLOCK lets this open return at once.
  int reader = ::open(at("pipe").c_str(), O_RDONLY | O_NONBLOCK);  // so the writer's open does not wait
  ASSERT_GE(reader, 0);
  EXPECT_EQ(write(at("pipe"), "through").value(), Json(nullptr));
  // The zeroed 16-byte buffer keeps the 7 bytes read terminated for the string comparison.
  char buffer[16] = {};
  EXPECT_EQ(::read(reader, buffer, sizeof buffer), 7);
  ::close(reader);
  EXPECT_EQ(std::string(buffer), "through");
  EXPECT_TRUE(fs::is_fifo(at("pipe")));
}

}  // namespace
}  // namespace orvane::commands
