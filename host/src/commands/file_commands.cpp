#include "commands/file_commands.h"

#include "base/os_error.h"
#include "base/utf8.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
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
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

Error os_error(int error_number) { return Error{base::os_error_text(error_number)}; }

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

// The old behaviour, kept for what is not a regular file: a device or a pipe
// is opened, truncated and written, never replaced.
Result<> write_in_place(const std::string& path, std::string_view contents) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return os_error(errno);
  if (Result<> written = write_all(fd.get(), contents); !written) return written;
  if (fd.close() != 0) return os_error(errno);
  return {};
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// `name` in the folder of `path`, spelt as relative or absolute as `path` is.
std::string beside(const std::string& path, const std::string& name) {
  return path.substr(0, path.rfind('/') + 1) + name;  // npos + 1 == 0: no folder part
}

std::string random_suffix() {
  unsigned char bytes[6];
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Uniqueness only; O_EXCL and the retries guard against a clash.
    static unsigned counter = 0;
    unsigned long v = (static_cast<unsigned long>(::getpid()) << 16) ^ ++counter;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(v >>= 5);
  }
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

// Writes the bytes to a new file beside `target`, syncs it and renames it over
// `target`. `mode` is the replaced file's, or nothing for a new file, which
// then gets the default mode (0666 less the umask).
Result<> replace_file(const std::string& target, std::string_view contents, std::optional<mode_t> mode) {
  const std::string folder = folder_of(target);
  std::string temp;
  int raw = -1;
  for (int attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = beside(target, ".orvane-" + random_suffix() + ".tmp");
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) return os_error(errno);
  Fd fd(raw);

  Result<> done = write_all(fd.get(), contents);
  if (done && mode && ::fchmod(fd.get(), *mode) != 0) done = os_error(errno);
  if (done && ::fsync(fd.get()) != 0) done = os_error(errno);
  if (done && fd.close() != 0) done = os_error(errno);
  if (done && ::rename(temp.c_str(), target.c_str()) != 0) done = os_error(errno);
  if (!done) {
    ::unlink(temp.c_str());
    return done;
  }

  // Makes the rename itself durable. Some file systems cannot sync a folder.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0 && ::fsync(dir.get()) != 0 && errno != EINVAL) return os_error(errno);
  return {};
}

// The path a write lands on: the final file after following symbolic links,
// so the link stays and its target is replaced.
struct Target {
  std::string path;
  bool exists = false;
  struct stat info {};
  int error = 0;  // lstat's errno when neither found nor missing
};

Target resolve(const std::string& path) {
  Target t{path};
  for (int hops = 0;; ++hops) {
    if (::lstat(t.path.c_str(), &t.info) != 0) {
      t.error = errno == ENOENT ? 0 : errno;
      return t;
    }
    if (!S_ISLNK(t.info.st_mode)) {
      t.exists = true;
      return t;
    }
    if (hops == 40) {
      t.error = ELOOP;
      return t;
    }
    std::string link(static_cast<std::size_t>(t.info.st_size) + 1, '\0');
    ssize_t n;
    for (;;) {
      n = ::readlink(t.path.c_str(), link.data(), link.size());
      if (n < 0 || static_cast<std::size_t>(n) < link.size()) break;
      link.resize(link.size() * 2);  // the link grew since lstat
    }
    if (n < 0) {
      t.error = errno;
      return t;
    }
    link.resize(static_cast<std::size_t>(n));
    t.path = link.starts_with('/') ? std::move(link) : beside(t.path, link);
  }
}

// A name a new file can take: not empty, not ".", "..", or a folder form.
bool names_a_file(const std::string& path) {
  if (path.empty() || path.ends_with('/')) return false;
  std::string_view base = std::string_view(path).substr(path.rfind('/') + 1);
  return base != "." && base != "..";
}

}  // namespace

Result<std::string> read_text_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Error{std::string(kNulInPath)};
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);

  // Sized from fstat, one byte over so the read that finds the end needs no
  // regrowth; anything the file grew by, or a file without a size, is read
  // on in chunks.
  std::string text;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) text.resize(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == text.size()) text.resize(filled + (1 << 16));
    ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    filled += static_cast<std::size_t>(n);
  }
  text.resize(filled);
  if (!base::is_valid_utf8(text)) return Error{"stream did not contain valid UTF-8"};
  return text;
}

Result<> write_text_file(const std::string& path, std::string_view contents) {
  if (path.find('\0') != std::string::npos) return Error{std::string(kNulInPath)};
  const Target target = resolve(path);
  if (target.exists && S_ISREG(target.info.st_mode)) {
    // The rename needs only the folder's permission: ask first whether the
    // file itself may be written, as the plain open would, so a read-only
    // file is refused rather than replaced.
    if (::faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return os_error(errno);
    return replace_file(target.path, contents, target.info.st_mode & 07777);
  }
  if (!target.exists && target.error == 0 && names_a_file(target.path)) {
    return replace_file(target.path, contents, std::nullopt);
  }
  // Devices, pipes, folders and paths lstat could not reach: the system
  // gives the answer the plain open-and-truncate would.
  return write_in_place(path, contents);
}

void read_file(const CommandPayload& payload, CommandReply& reply) {
  Result<const std::string*> path = string_argument("read_file", payload, "path");
  if (!path) {
    reply.reply_error(path.error().description);
    return;
  }
  std::string reason;
  try {
    Result<std::string> text = read_text_file(*path.value());
    if (text) {
      reply.reply_ok(json_string(text.value()));
      return;
    }
    reason = text.error().description;
  } catch (const std::bad_alloc&) {
    // A file bigger than memory, or one that never ends (a device).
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
  if (Result<> written = write_text_file(*path.value(), *contents.value()); !written) {
    reply.reply_error("Couldn't write " + *path.value() + ": " + written.error().description);
    return;
  }
  reply.reply_ok("null");
}

}  // namespace orvane::commands
