// Where a long reply is cut: the page asks for it piece by piece, and reads
// each piece as text of its own. No web view here.
#pragma once

#include <cstddef>
#include <string_view>

namespace orvane::bridge {

// A reply longer than this goes in pieces of it, one request each: the page's
// process takes a response's reads in a time that grows with the square of
// their number (a read of 200 MB took 20 s in one, 3.5 s in pieces).
inline constexpr std::size_t kReplyPiece = 4 << 20;

// U+FEFF in UTF-8. The page's reading of a response as text drops one that
// begins it, as a byte order mark.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Where the piece of `text` that starts at `from` ends: at most `piece`
// bytes on, never inside a character, so that each piece reads as UTF-8,
// and never just before a U+FEFF, which the page's reading of the next piece
// would drop as its byte order mark. Only where that leaves no place before
// (a run of marks), past the run instead.
std::size_t piece_end(std::string_view text, std::size_t from, std::size_t piece = kReplyPiece);

}  // namespace orvane::bridge
