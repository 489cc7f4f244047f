#include "commands/file_commands.h"

#include "base/os_error.h"
#include "base/utf8.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

namespace orvane::commands {
namespace {

constexpr std::string_view kNulInPath = "path contains a NUL byte";

// Closes on scope exit; close() closes early and reports the result.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

Error os_error(int error_number) { return Error{base::os_error_text(error_number)}; }

// Reading -------------------------------------------------------------------

// Only a regular file is read: a FIFO's open waits for a writer and its read
// for text, a device's read may never end, and the page's reads run on the
// main thread. A folder keeps the system's reason.
Result<> regular_file(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  return Error{std::string(not_regular_reason)};
}

Result<Fd> open_for_reading(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error{std::string(kNulInPath)};
  // Looked at before it is opened: opening a FIFO or a device is already an
  // act (a writer waiting on the FIFO goes on). What the open found is looked
  // at again, since the name may have changed meanwhile, and it never waits.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return os_error(errno);
  if (Result<> regular = regular_file(info); !regular) return regular.error();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return os_error(errno);
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  if (Result<> regular = regular_file(info); !regular) return regular.error();
  return fd;
}

// What fstat says a regular file holds; nothing for a device or a pipe.
std::size_t expected_size(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::size_t>(info.st_size);
}

// Reads the rest of the file. The text is sized from fstat, one byte over,
// so the read that finds the end needs no regrowth; anything the file grew
// by, or a file without a size, is read on in chunks.
Result<std::string> read_whole(int fd) {
  std::string text(expected_size(fd) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(filled + (1 << 16));
    ssize_t n = ::read(fd, text.data() + filled, text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  return text;
}

// The file's text as a JSON string, made as the file is read, a piece at a
// time that stays in the cache while it is checked and escaped. A read error
// wins over bad bytes read before it.
Result<std::string> read_json_string(const std::string& path) {
  Result<Fd> fd = open_for_reading(path);
  if (!fd) return fd.error();
  InPlaceJsonString json(expected_size(fd.value().get()));
  for (;;) {
    const std::span<char> space = json.next(std::size_t{1} << 18);
    ssize_t n = ::read(fd.value().get(), space.data(), space.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    json.took(static_cast<std::size_t>(n));
  }
  return std::move(json).finish();
}

// Writing -------------------------------------------------------------------

// The file open for writing as the plain open-and-truncate opens it, only
// not truncated, and whether this open made it (nothing was there, or a
// link to nothing): a failed save must not leave a new file behind.
struct Opened {
  Fd fd;
  bool made;
};

Result<Opened> open_for_writing(const std::string& path) {
  for (int attempt = 0;; ++attempt) {
    struct stat info {};
    const bool absent = ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
    // No name at all: O_EXCL tells whether this open made it. Through a
    // link to nothing the kernel follows the link, and the file it makes
    // could only be another's if it came in between.
    const bool no_entry = absent && ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (no_entry ? O_EXCL : 0), 0666));
    if (fd.get() >= 0) return Opened{std::move(fd), absent};
    if (!(no_entry && errno == EEXIST) || attempt == 100) return os_error(errno);
    // Made by another meanwhile: open it as it is now.
  }
}

// Every byte out, or the reason why not.
Result<> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return Error{"failed to write whole buffer"};
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// The plain way, on the descriptor already open: a regular file is emptied
// and written from its start; a device or a pipe is written to.
Result<> write_in_place(Fd fd, const struct stat& info, std::string_view contents) {
  if (S_ISREG(info.st_mode) && ::ftruncate(fd.get(), 0) != 0) return os_error(errno);
  if (Result<> written = write_all(fd.get(), contents); !written) return written;
  if (fd.close() != 0) return os_error(errno);
  return {};
}

// After a step of a replacement failed: a full disk or quota ends the save
// with that error and the old file kept; anything else (false) means the
// file is written in place instead.
Result<bool> no_room_or_not_here(int error_number) {
  if (error_number == ENOSPC || error_number == EDQUOT) return os_error(error_number);
  return false;
}

// `name` in the folder of `path`, spelt as relative or absolute as `path` is.
std::string beside(const std::string& path, const std::string& name) {
  return path.substr(0, path.rfind('/') + 1) + name;  // npos + 1 == 0: no folder part
}

// `path` with the symbolic links at its end followed to the file they reach,
// so that a link stays a link and its target is what gets replaced.
Result<std::string> final_path(std::string path) {
  for (int hops = 0; hops <= 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return os_error(errno);
    if (!S_ISLNK(info.st_mode)) return path;
    std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
    ssize_t n;
    for (;;) {
      n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0 || static_cast<std::size_t>(n) < link.size()) break;
      link.resize(link.size() * 2);  // the link grew since lstat
    }
    if (n < 0) return os_error(errno);
    link.resize(static_cast<std::size_t>(n));
    path = link.starts_with('/') ? std::move(link) : beside(path, link);
  }
  return os_error(ELOOP);
}

// The folder an open file lives in, and its name there.
struct Place {
  Fd folder;
  std::string name;
};

// Where the file that `path` opened as `opened` lives, or an error when its
// name there no longer holds that file (it was moved meanwhile).
Result<Place> locate(const std::string& path, const struct stat& opened) {
  Result<std::string> target = final_path(path);
  if (!target) return target.error();
  const std::string& at = target.value();
  const std::size_t slash = at.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
  Place place{Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), at.substr(slash + 1)};
  // A folder that can be searched but not listed still takes new files.
  if (place.folder.get() < 0 && errno == EACCES) {
    place.folder = Fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (place.folder.get() < 0) return os_error(errno);
  struct stat named {};
  if (::fstatat(place.folder.get(), place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) return os_error(errno);
  if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) return Error{"the file was moved"};
  return place;
}

// Whether the file carries extended attributes (an access list, a user's
// tags) that a new file would lack. Security labels are the system's to give
// a new file, so they do not count.
bool has_own_attributes(int fd) {
  ssize_t size = ::flistxattr(fd, nullptr, 0);
  if (size <= 0) return false;  // none, or none supported
  std::string names(static_cast<std::size_t>(size), '\0');
  size = ::flistxattr(fd, names.data(), names.size());
  if (size < 0) return true;  // they changed meanwhile: keep the file
  for (std::string_view rest(names.data(), static_cast<std::size_t>(size)); !rest.empty();) {
    const std::string_view name = rest.substr(0, rest.find('\0'));
    if (!name.starts_with("security.")) return true;
    rest.remove_prefix(std::min(rest.size(), name.size() + 1));
  }
  return false;
}

// Whether the folder lets no name in it go (append-only, immutable): a new
// file linked there could never be removed again, nor renamed over the old.
bool keeps_every_name(int folder) {
  int flags = 0;
  if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) return false;  // no such flags here
  return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Whether `name` is a temporary name of ours (detail::temporary_name) whose
// process no longer runs: a save killed part-way where the new file could
// not be unnamed. A process id in use by another process keeps the file,
// which errs on the side of keeping.
bool is_stale_temporary(std::string_view name) {
  constexpr std::string_view prefix = ".orvane-", suffix = ".tmp";
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const auto field = [&](auto is_part, std::size_t at_least, std::size_t at_most) {
    std::size_t n = 0;
    while (n < rest.size() && is_part(rest[n])) ++n;
    const std::string_view taken = rest.substr(0, n);
    rest.remove_prefix(n);
    return n >= at_least && n <= at_most ? taken : std::string_view();
  };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  const std::string_view pid_text = field(digit, 1, 9);
  if (pid_text.empty() || !rest.starts_with('-')) return false;
  rest.remove_prefix(1);
  if (field(digit, 1, 20).empty() || !rest.starts_with('-')) return false;
  rest.remove_prefix(1);
  if (field(hex, 16, 16).empty() || !rest.empty()) return false;
  long pid = 0;
  for (char c : pid_text) pid = pid * 10 + (c - '0');
  if (pid <= 0 || pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Removes this user's stale temporary files from the folder, where it can
// be listed.
void remove_stale_temporaries(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const uid_t user = ::geteuid();
  while (const dirent* entry = ::readdir(entries)) {
    if (!is_stale_temporary(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
        info.st_uid == user) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
  ::closedir(entries);
}

// Gives the new file the old one's owner, group and mode. False where the
// system will not (only root gives a file to another user, and only a member
// of a group gives a file to it), since the rename would then change them.
bool take_identity(int fd, const struct stat& old) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // After the owner, whose change clears the set-id bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &now) != 0) return false;
  return now.st_uid == old.st_uid && now.st_gid == old.st_gid && (now.st_mode & 07777) == (old.st_mode & 07777);
}

// The new file beside the old one. Unnamed (O_TMPFILE) where the system
// offers it, so that a save killed part-way leaves nothing behind: it takes
// a name only just before the rename. Elsewhere it has a temporary name from
// the start, and the stale ones of killed saves are cleared first. A name it
// still holds is removed with drop_name, or when it goes.
class NewFile {
 public:
  // Nothing when the folder takes no new file from this user (its mode, the
  // sticky bit, a read-only attribute); an error when there is no room.
  static Result<std::optional<NewFile>> make(int folder) {
    NewFile file(folder, Fd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)));
    if (file.fd_.get() < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
      remove_stale_temporaries(folder);
      for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = detail::temporary_name();
        file.fd_ = Fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (file.fd_.get() >= 0) file.name_ = std::move(name);
        if (file.fd_.get() >= 0 || errno != EEXIST) break;
      }
    }
    if (file.fd_.get() < 0) {
      Result<bool> no_room = no_room_or_not_here(errno);
      if (!no_room) return no_room.error();
      return std::optional<NewFile>();
    }
    return std::optional<NewFile>(std::move(file));
  }

  NewFile(NewFile&& other) noexcept
      : folder_(other.folder_), fd_(std::move(other.fd_)), name_(std::exchange(other.name_, {})) {}
  NewFile& operator=(NewFile&&) = delete;
  ~NewFile() {
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }

  int fd() const { return fd_.get(); }

  // Removes the name it holds. Where the folder will not let it go, the
  // file is emptied, so that it holds no copy of the text, and the error
  // says where it is.
  Result<> drop_name() {
    if (name_.empty() || ::unlinkat(folder_, name_.c_str(), 0) == 0) {
      name_.clear();
      return {};
    }
    const int error_number = errno;
    (void)::ftruncate(fd_.get(), 0);
    const std::string left = std::exchange(name_, {});
    return Error{"the empty temporary file " + left + " beside it could not be removed: " +
                 base::os_error_text(error_number)};
  }

  // Links an unnamed file into the folder under a temporary name: through
  // /proc, which any user may; where /proc is missing, by AT_EMPTY_PATH,
  // which needs privilege. False when neither works.
  Result<bool> take_name() {
    if (!name_.empty()) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = detail::temporary_name();
      int linked = ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
      if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
      if (linked == 0) {
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return no_room_or_not_here(errno);
    }
    return false;
  }

  // Renames the file over `target` in its folder; it then has no name of
  // its own to remove.
  bool rename_over(const std::string& target) {
    if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return false;
    name_.clear();
    return true;
  }

 private:
  NewFile(int folder, Fd fd) : folder_(folder), fd_(std::move(fd)) {}
  int folder_;
  Fd fd_;
  std::string name_;
};

enum class Way { replaced, in_place };

struct Replacement {
  Way way;
  std::string left_behind;  // a temporary file that could not be removed, and why
};

// Replaces the regular file open as `old_fd` through a new file beside it
// and a rename, where that keeps what the file is: it has one name, carries
// no attributes a new file would lack, its folder lets names go, and the new
// file can be made there and given its owner, group and mode. Otherwise
// `in_place`, with nothing changed but perhaps a temporary file that could
// not be removed. An error when the new text could not be stored (no room):
// the old file is then as it was.
Result<Replacement> replace(const std::string& path, int old_fd, const struct stat& old, std::string_view contents) {
  if (old.st_nlink != 1 || has_own_attributes(old_fd)) return Replacement{Way::in_place, {}};
  Result<Place> place = locate(path, old);
  if (!place || keeps_every_name(place.value().folder.get())) return Replacement{Way::in_place, {}};

  Result<std::optional<NewFile>> made = NewFile::make(place.value().folder.get());
  if (!made) return made.error();
  if (!made.value()) return Replacement{Way::in_place, {}};
  NewFile& fresh = *made.value();
  const auto fall_back = [&]() -> Replacement {
    Result<> dropped = fresh.drop_name();
    return {Way::in_place, dropped ? std::string() : dropped.error().description};
  };
  const auto failed = [&](const Error& error) -> Error {
    Result<> dropped = fresh.drop_name();
    return dropped ? error : Error{error.description + "; " + dropped.error().description};
  };
  if (!take_identity(fresh.fd(), old)) return fall_back();

  Result<> stored = write_all(fresh.fd(), contents);
  // On the disk before it takes the name, so that a crash leaves the old
  // text or the new one, never an empty file.
  if (stored && ::fdatasync(fresh.fd()) != 0) stored = os_error(errno);
  if (!stored) return failed(stored.error());

  Result<bool> named = fresh.take_name();
  if (!named) return failed(named.error());
  if (!named.value() || !fresh.rename_over(place.value().name)) return fall_back();
  // The save has succeeded. Syncing the folder makes the rename itself
  // durable where the system can; what it answers changes nothing.
  (void)::fsync(place.value().folder.get());
  return Replacement{Way::replaced, {}};
}

// After a failed save, removes the file that its open made, if its name
// still holds it.
Result<> remove_made(const std::string& path, const struct stat& made) {
  Result<std::string> at = final_path(path);
  struct stat now {};
  if (!at || ::lstat(at.value().c_str(), &now) != 0 || now.st_dev != made.st_dev || now.st_ino != made.st_ino) {
    return {};
  }
  if (::unlink(at.value().c_str()) != 0) {
    return Error{"the new file at that name could not be removed: " + base::os_error_text(errno)};
  }
  return {};
}

// Stores the text in the open file: replaced whole where that keeps what it
// is, else written in place. `left_behind` is told of a temporary file that
// could not be removed.
Result<> store(const std::string& path, Fd fd, const struct stat& info, std::string_view contents,
               std::string& left_behind) {
  if (S_ISREG(info.st_mode)) {
    Result<Replacement> replaced = replace(path, fd.get(), info, contents);
    if (!replaced) return replaced.error();
    if (replaced.value().way == Way::replaced) return {};
    left_behind = std::move(replaced.value().left_behind);
  }
  return write_in_place(std::move(fd), info, contents);
}

}  // namespace

namespace detail {

bool system_random(unsigned char* bytes, std::size_t size) {
  return ::getrandom(bytes, size, GRND_NONBLOCK) == static_cast<ssize_t>(size);
}

std::string temporary_name(RandomSource random) {
  static std::atomic<unsigned long long> count{0};
  unsigned long long salt = 0;
  if (!random(reinterpret_cast<unsigned char*>(&salt), sizeof salt)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    salt = static_cast<unsigned long long>(now.tv_sec) * 1'000'000'000ull + static_cast<unsigned long long>(now.tv_nsec);
  }
  char name[80];
  std::snprintf(name, sizeof name, ".orvane-%ld-%llu-%016llx.tmp", static_cast<long>(::getpid()), ++count, salt);
  return name;
}

}  // namespace detail

Result<std::string> read_text_file(const std::string& path) {
  Result<Fd> fd = open_for_reading(path);
  if (!fd) return fd.error();
  Result<std::string> text = read_whole(fd.value().get());
  if (text && !base::is_valid_utf8(text.value())) return Error{std::string(not_utf8_reason)};
  return text;
}

Result<> write_text_file(const std::string& path, std::string_view contents) {
  if (path.find('\0') != std::string::npos) return Error{std::string(kNulInPath)};
  // What the plain open refuses is refused here with its reason, and
  // nothing changes.
  Result<Opened> opened = open_for_writing(path);
  if (!opened) return opened.error();
  struct stat info {};
  if (::fstat(opened.value().fd.get(), &info) != 0) return os_error(errno);
  std::string left_behind;
  Result<> stored = store(path, std::move(opened.value().fd), info, contents, left_behind);
  // A failed save of a new file leaves no file.
  if (!stored && opened.value().made) {
    if (Result<> removed = remove_made(path, info); !removed) {
      stored = Error{stored.error().description + "; " + removed.error().description};
    }
  }
  if (left_behind.empty()) return stored;
  // Saved or not, a file left beside it is said.
  return Error{(stored ? "the text was saved, but " : stored.error().description + "; ") + left_behind};
}

void read_file(const CommandPayload& payload, CommandReply& reply) {
  Result<const std::string*> path = string_argument("read_file", payload, "path");
  if (!path) {
    reply.reply_error(path.error().description);
    return;
  }
  // The name's bytes, from the page's form of them.
  Result<std::string> name = base::unescape_name(*path.value());
  if (!name) {
    reply.reply_error("Couldn't read " + *path.value() + ": " + name.error().description);
    return;
  }
  std::string reason;
  try {
    Result<std::string> json = read_json_string(name.value());
    if (json) {
      if (reply.reply_ok(std::move(json).value())) return;
      reason = "out of memory";  // the reply could not be made for the page
    } else {
      reason = json.error().description;
    }
  } catch (const std::bad_alloc&) {
    // A file bigger than memory.
    reason = "out of memory";
  }
  reply.reply_error("Couldn't read " + *path.value() + ": " + reason);
}

void write_file(const CommandPayload& payload, CommandReply& reply) {
  Result<const std::string*> path = string_argument("write_file", payload, "path");
  if (!path) {
    reply.reply_error(path.error().description);
    return;
  }
  Result<const std::string*> contents = string_argument("write_file", payload, "contents");
  if (!contents) {
    reply.reply_error(contents.error().description);
    return;
  }
  Result<std::string> name = base::unescape_name(*path.value());
  if (!name) {
    reply.reply_error("Couldn't write " + *path.value() + ": " + name.error().description);
    return;
  }
  // A lone surrogate (a half of a pair, pasted perhaps) has no UTF-8 form:
  // U+FFFD in the file, as a browser writes it; nothing else changes.
  std::string_view text = *contents.value();
  std::string repaired;
  if (base::find_surrogate(text) != std::string_view::npos) {
    text = repaired = base::replace_lone_surrogates(std::string(text));
  }
  if (Result<> written = write_text_file(name.value(), text); !written) {
    reply.reply_error("Couldn't write " + *path.value() + ": " + written.error().description);
    return;
  }
  reply.reply_ok("null");
}

}  // namespace orvane::commands
