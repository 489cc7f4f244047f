// Whole-file access for the paths the user picked in the native pickers. The
// path goes to the system as sent, its escaped bytes restored: no check,
// normalisation or confinement.
#pragma once

#include "commands/request.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::commands {

// The whole file, valid UTF-8, or the reason why not; a regular file only, as
// for read_file.
Result<std::string> read_text_file(const std::string& path);

// Leaves exactly `contents` under the path, or returns why not. The path is
// opened for writing first, not truncated: a path that cannot be opened so
// gets that error and nothing changes. A regular file is then replaced whole
// through a new file beside it, so that a failure leaves the old bytes as
// they were, where that keeps what the file is (one name, its owner, group,
// mode and attributes); otherwise, and for devices and pipes, the open file
// is written in place. A failure to store the new text (no room) keeps the
// old file, and leaves no file where there was none; once the rename is
// done, the save has succeeded. No temporary file is linked in a folder that
// lets no name go (append-only); one that could not be removed all the same
// is emptied and named in the error, even when the text was saved.
Result<> write_text_file(const std::string& path, std::string_view contents);

// What read_file says of a path that names no regular file nor folder (a
// FIFO, a socket, a device): refused at once, never read.
inline constexpr std::string_view not_regular_reason = "not a regular file";

// The commands: {path} -> the file's text; {path, contents} -> null. The
// path is in the page's form (base::unescape_name): its lone surrogates
// U+DC80..U+DCFF are the name's bytes that are not UTF-8. A lone surrogate
// in the contents is written as U+FFFD.
void read_file(const CommandPayload& payload, CommandReply& reply);
void write_file(const CommandPayload& payload, CommandReply& reply);

namespace detail {
// Fills `size` bytes from the system's random source, or returns false.
using RandomSource = bool (*)(unsigned char* bytes, std::size_t size);
bool system_random(unsigned char* bytes, std::size_t size);

// A name for a new file beside a document, ".orvane-<pid>-<count>-<salt>.tmp".
// The process id and the count keep it apart from every other name made
// while the process lives, in it or in another; the salt, random or else
// the time, from names a process of the same id made before.
std::string temporary_name(RandomSource random = system_random);
}  // namespace detail

}  // namespace orvane::commands
