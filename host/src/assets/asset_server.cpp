/*
 * Serves page assets. An address becomes a path, a fixed chain of asset keys is tried against the
 * source, and the first hit becomes a response with a content type and fixed headers. The type is
 * sniffed from the first bytes, in this order: HTML openings, an XML prolog, a signature table, an
 * mp4 box and an Embedded OpenType marker. Failing that, the file extension decides, and then
 * text/html. HTML that is not valid UTF-8 is repaired before it is served, and a miss on every key
 * yields a plain-text 500 that names the path.
 */
#include "assets/asset_server.h"

#include "assets/page_policy.h"

#include "base/hex.h"
#include "base/page_origin.h"
#include "base/utf8.h"

#include <algorithm>
#include <array>

namespace orvane::assets {
namespace {

// "%XY" becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two bytes must follow the '%', so a trailing "%4" is copied as it is. hex_digit gives a
    // negative value for a non-hex character, which keeps "%zz" as three literal bytes.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = base::hex_digit(text[i + 1]), lo = base::hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // The result lies in 0..255. "%2F" becomes a '/', which asset_key later splits at like a
        // literal one.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// One row of a signature table: bytes under a mask, matched at offset 0.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // "" means every bit counts
  std::string_view type;
};

// Only the signature's length of leading bytes is compared, each one ANDed with its mask byte or
// 0xFF. A non-empty mask must be as long as the pattern, since mask[i] is read for every pattern
// index.
bool matches(std::span<const std::uint8_t> bytes, const Signature& s) {
  if (bytes.size() < s.pattern.size()) return false;
  for (std::size_t i = 0; i < s.pattern.size(); ++i) {
    unsigned char m = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((bytes[i] & m) != static_cast<unsigned char>(s.pattern[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// Images, media, fonts and archives, as the MIME sniffing standard lists them
// ("\xff" in a mask keeps a byte, "\0" ignores it).
constexpr Signature kBinarySignatures[] = {
    // images
    {"\0\0\1\0"sv, ""sv, "image/x-icon"sv},
    {"\0\0\2\0"sv, ""sv, "image/x-icon"sv},
    {"BM"sv, ""sv, "image/bmp"sv},
    {"GIF87a"sv, ""sv, "image/gif"sv},
    {"GIF89a"sv, ""sv, "image/gif"sv},
    {"RIFF\0\0\0\0WEBPVP"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff\xff\xff"sv, "image/webp"sv},
    {"\x89PNG\r\n\x1a\n"sv, ""sv, "image/png"sv},
    {"\xff\xd8\xff"sv, ""sv, "image/jpeg"sv},
    // audio and video
    {"\x1a\x45\xdf\xa3"sv, ""sv, "video/webm"sv},
    {".snd"sv, ""sv, "audio/basic"sv},
    {"FORM\0\0\0\0AIFF"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff"sv, "audio/aiff"sv},
    {"ID3"sv, ""sv, "audio/mpeg"sv},
    {"OggS\0"sv, ""sv, "application/ogg"sv},
    {"MThd\0\0\0\x06"sv, ""sv, "audio/midi"sv},
    {"RIFF\0\0\0\0AVI "sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff"sv, "video/avi"sv},
    {"RIFF\0\0\0\0WAVE"sv, "\xff\xff\xff\xff\0\0\0\0\xff\xff\xff\xff"sv, "audio/wave"sv},
    // fonts
    {"\0\1\0\0"sv, ""sv, "font/ttf"sv},
    {"OTTO"sv, ""sv, "font/otf"sv},
    {"ttcf"sv, ""sv, "font/collection"sv},
    {"wOFF"sv, ""sv, "font/woff"sv},
    {"wOF2"sv, ""sv, "font/woff2"sv},
    // archives and documents
    {"\x1f\x8b\x08"sv, ""sv, "application/x-gzip"sv},
    {"PK\x03\x04"sv, ""sv, "application/zip"sv},
    {"Rar!\x1a\x07\x00"sv, ""sv, "application/x-rar-compressed"sv},
    {"%PDF-"sv, ""sv, "application/pdf"sv},
    {"%!PS-Adobe-"sv, ""sv, "application/postscript"sv},
};

// Tags that open an HTML document, compared without letter case and followed
// by a space or ">".
constexpr std::string_view kHtmlOpenings[] = {
    "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE",
    "<A",             "<STYLE", "<TITLE", "<B",    "<BODY",   "<BR", "<P",  "<!--",
};

bool is_html_space(std::uint8_t c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// Leading HTML white space is skipped. Input letters a-z are raised to upper case to meet the
// upper-case table, so "<!doctype HTML>" matches.
bool starts_html(std::span<const std::uint8_t> bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && is_html_space(bytes[start])) ++start;
  for (std::string_view tag : kHtmlOpenings) {
    // start never exceeds bytes.size(), so this cannot wrap. A tag needs one extra byte for the '
    // ' or '>' checked after it, which is why "<br/>" fails.
    if (bytes.size() - start < tag.size() + 1) continue;
    bool same = std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                           [](char t, std::uint8_t b) {
                             return static_cast<unsigned char>(t) == (b >= 'a' && b <= 'z' ? b - 0x20 : b);
                           });
    std::uint8_t after = bytes[start + tag.size()];
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

// An ISO media file whose "ftyp" box names an mp4 brand.
bool is_mp4(std::span<const std::uint8_t> b) {
  if (b.size() < 12) return false;
  // The first four bytes are the box size, big-endian. It must be a multiple of 4, at least 12,
  // and no larger than the data, because brands are read up to it. For "\0\0\0\x18ftypmp42..." the
  // size is 24, and bytes 8..10 give "mp4" at once.
  std::size_t box = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
  if (box > b.size() || box % 4 != 0 || box < 12) return false;
  if (!(b[4] == 'f' && b[5] == 't' && b[6] == 'y' && b[7] == 'p')) return false;
  auto is_mp4_brand = [&](std::size_t i) { return b[i] == 'm' && b[i + 1] == 'p' && b[i + 2] == '4'; };
  if (is_mp4_brand(8)) return true;
  // Compatible brands start at 16, so bytes 12..15 are not read as a brand. Because box does not
  // exceed b.size(), every index read here is in range.
  for (std::size_t i = 16; i + 4 <= box; i += 4) {
    if (is_mp4_brand(i)) return true;
  }
  return false;
}

constexpr std::pair<std::string_view, std::string_view> kByExtension[] = {
    {"css", "text/css"},         {"js", "text/javascript"}, {"mjs", "text/javascript"},
    {"json", "application/json"}, {"html", "text/html"},     {"txt", "text/plain"},
    {"svg", "image/svg+xml"},
};

}  // namespace

// A linear search in sent order by exact, case-sensitive name, so "content-type" does not find
// "Content-Type".
std::string_view AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return {};
}

std::string requested_path(std::string_view address) {
  // The cut is at the first '?' or '#', whichever comes first, so "a.js#b?c" gives "a.js".
  // Decoding happens after the cut, so "%3F" becomes a '?' inside the path.
  address = address.substr(0, address.find_first_of("?#"));
  std::string_view path;
  // An address outside the page origin leaves path empty and so gets "index.html".
  if (address.starts_with(base::page_origin)) path = address.substr(base::page_origin.size());
  // Only one trailing '/' is removed ("docs//" gives "docs/"), and below only one leading '/'
  // ("//main.js" gives "/main.js").
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = base::repair_utf8(percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // The loop runs while start is at most the size, so the segment after the last separator is
  // handled too; start = size + 1 ends it.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    // Empty and "." segments are dropped but ".." is kept. "img/../main.js" becomes
    // "/img/../main.js", a key of its own, not "/main.js".
    if (!segment.empty() && segment != ".") {
      key += '/';
      key += segment;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string_view sniff_content_type(std::span<const std::uint8_t> bytes) {
  // The first hit wins, so HTML openings are judged before the binary rows. The XML row has no
  // mask, and its empty type is not used.
  if (starts_html(bytes)) return "text/html";
  if (matches(bytes, {"<?xml", "", ""})) return "text/xml";
  for (const Signature& s : kBinarySignatures) {
    if (matches(bytes, s)) return s.type;
  }
  if (is_mp4(bytes)) return "video/mp4";
  // Embedded OpenType: "LP" at offset 34.
  if (bytes.size() >= 36 && bytes[34] == 'L' && bytes[35] == 'P') return "application/vnd.ms-fontobject";
  return {};
}

std::string_view content_type(std::string_view path, std::span<const std::uint8_t> bytes) {
  // SVG text would sniff as text/xml or HTML, so ".svg" paths skip sniffing and get image/svg+xml
  // from the extension.
  if (!path.ends_with(".svg")) {
    std::string_view sniffed = sniff_content_type(bytes);
    if (!sniffed.empty()) return sniffed;
  }
  // The comparison is exact and case-sensitive, so "A.CSS" finds nothing and falls through to
  // text/html, as does an unsniffed "a.wasm".
  std::size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = path.substr(dot + 1);
    for (const auto& [ext, type] : kByExtension) {
      if (ext == extension) return type;
    }
  }
  return "text/html";
}

std::string_view content_security_policy() {
  std::string_view text = content_security_policy_txt;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return text;
}

AssetResponse serve_asset(std::string_view address, const assets::AssetSource& source) {
  const std::string path = requested_path(address);
  // The keys are tried in order: the exact path, the path plus ".html", the path plus
  // "/index.html", and then the site index. So "docs" finds docs.html before docs/index.html, and
  // an unknown path is answered with index.html and status 200.
  const std::string candidates[] = {asset_key(path), asset_key(path + ".html"), asset_key(path + "/index.html"),
                                    asset_key("index.html")};
  for (const std::string& key : candidates) {
    std::optional<std::vector<std::uint8_t>> bytes = source.get(key);
    // A missing key is skipped, and so, the tests show, is an entry whose stored stream does not
    // decode.
    if (!bytes) continue;
    AssetResponse response;
    // Only ".html" keys are checked and repaired; the repaired text replaces the body.
    if (key.ends_with(".html")) {
      std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
      if (!base::is_valid_utf8(text)) {
        std::string repaired = base::repair_utf8(text);
        bytes->assign(repaired.begin(), repaired.end());
      }
    }
    response.headers = {{"Access-Control-Allow-Origin", std::string(base::page_origin)},
                        {"Content-Type", std::string(content_type(path, *bytes))},
                        {"Content-Security-Policy", std::string(content_security_policy())}};
    response.body = std::move(*bytes);
    return response;
  }
  AssetResponse missing;
  // The 500 answer sends Content-Type first, unlike the header order of a hit.
  missing.status = 500;
  missing.headers = {{"Content-Type", "text/plain"},
                     {"Access-Control-Allow-Origin", std::string(base::page_origin)},
                     {"Content-Security-Policy", std::string(content_security_policy())}};
  std::string text = "asset not found: " + path;
  missing.body.assign(text.begin(), text.end());
  return missing;
}

}  // namespace orvane::assets
