/*
 * Finds where one piece of a long reply ends, backing off from the limit over UTF-8 continuation
 * bytes and byte order marks.
 */
#include "bridge/reply_pieces.h"

namespace orvane::bridge {

std::size_t piece_end(std::string_view text, std::size_t from, std::size_t piece) {
  if (text.size() - from <= piece) return text.size();
  const auto can_end = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && !text.substr(at).starts_with(kByteOrderMark);
  };
  std::size_t end = from + piece;
  while (end > from + 1 && !can_end(end)) --end;
  if (can_end(end)) return end;
  // Reached only when every place back to from + 1 fails: five marks then 'z' give 15.
  for (end = from + piece; end < text.size() && !can_end(end);) ++end;
  return end;
}

}  // namespace orvane::bridge
