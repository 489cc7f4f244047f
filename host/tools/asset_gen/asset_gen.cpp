// Turns a page folder into C++ source: every file as one Brotli stream in a
// table sorted by asset key, plus the hash texts of the page scripts.
//
// usage: orvane_asset_gen PAGE_DIR OUT_CPP QUALIFIED_FUNCTION
//   e.g. orvane_asset_gen src page_assets.cpp orvane::assets::page_assets
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;  // "/" + path inside the page folder, joined by "/"
  std::string plain;
  std::string stored;
};

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  std::size_t size = out.size();
  // A 4 MiB window: a larger one saves a few dozen bytes on the Bible text,
  // but every decode then sets up a ring buffer four times the size and
  // takes several times as long.
  constexpr int window_bits = 22;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, window_bits, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// 'sha256-<base64>' over the script with CR LF and lone CR turned into LF.
std::string script_hash(const std::string& script) {
  std::string normal;
  normal.reserve(script.size());
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '\r') {
      normal += '\n';
      if (i + 1 < script.size() && script[i + 1] == '\n') ++i;
    } else {
      normal += script[i];
    }
  }
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(normal.data()), static_cast<gssize>(normal.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string text = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return text;
}

// A C++ string literal; bytes outside printable ASCII as three-digit octal
// escapes, which never run into the next character. '?' too: two of them and
// a third character are a trigraph, which the compiler refuses.
void write_literal(std::ostream& out, const std::string& bytes) {
  static const char digits[] = "01234567";
  out << '"';
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= 96) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      out << '\\' << digits[c >> 6] << digits[(c >> 3) & 7] << digits[c & 7];
      column += 4;
    }
  }
  out << '"';
}

std::vector<Asset> collect(const fs::path& root) {
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string key = std::string("/").append(entry.path().lexically_relative(root).generic_string());
    std::string plain = read_whole(entry.path());
    std::string stored = compress(plain);
    assets.push_back({std::move(key), std::move(plain), std::move(stored)});
  }
  // std::string compares bytes as unsigned char, as the run-time look-up does.
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

std::string generate(const std::vector<Asset>& assets, const std::string& qualified) {
  auto split = qualified.rfind("::");
  std::string ns = split == std::string::npos ? "" : qualified.substr(0, split);
  std::string function = split == std::string::npos ? qualified : qualified.substr(split + 2);

  std::ostringstream out;
  out << "// Generated from the page folder by orvane_asset_gen. Do not edit.\n"
      << "#include \"assets/embedded_asset_set.h\"\n\n"
      << "namespace {\n\nusing namespace orvane::assets;\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << ": " << assets[i].plain.size() << " bytes\n"
        << "constexpr unsigned char kStored" << i << "[] =\n    ";
    write_literal(out, assets[i].stored);
    out << ";\n\n";
  }
  out << "constexpr AssetEntry kAssets[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "    {";
    write_literal(out, assets[i].key);
    // The literal's closing NUL is not part of the stream.
    out << ", {kStored" << i << ", sizeof kStored" << i << " - 1}},\n";
  }
  out << "};\n\n";

  std::vector<std::string> hashes;
  for (const Asset& a : assets) {
    if (a.key.ends_with(".js")) hashes.push_back(script_hash(a.plain));
  }
  if (hashes.empty()) {
    out << "constexpr std::span<const CspHash> kScriptHashes;\n\n";
  } else {
    out << "constexpr CspHash kScriptHashes[] = {\n";
    for (const std::string& h : hashes) out << "    {CspHashKind::Script, \"" << h << "\"},\n";
    out << "};\n\n";
  }
  out << "}  // namespace\n\n";
  if (!ns.empty()) out << "namespace " << ns << " {\n\n";
  out << "EmbeddedAssetSet " << function << "() noexcept {\n"
      << "  return EmbeddedAssetSet{kAssets, kScriptHashes, {}};\n"
      << "}\n";
  if (!ns.empty()) out << "\n}  // namespace " << ns << "\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: " << argv[0] << " PAGE_DIR OUT_CPP QUALIFIED_FUNCTION\n";
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const fs::path out_path = argv[2];
    std::vector<Asset> assets = collect(root);
    if (assets.empty()) throw std::runtime_error("no files under " + root.string());

    // Written beside the target and renamed, so a failed run leaves no half file.
    fs::path temp = out_path;
    temp += ".part";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << generate(assets, argv[3]);
      if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    fs::rename(temp, out_path);

    std::size_t plain = 0, stored = 0;
    for (const Asset& a : assets) {
      plain += a.plain.size();
      stored += a.stored.size();
      std::cout << "  " << a.key << ": " << a.stored.size() << " bytes stored of " << a.plain.size() << "\n";
    }
    std::cout << "  " << assets.size() << " page files: " << stored << " bytes stored of " << plain << "\n";
  } catch (const std::exception& e) {
    std::cerr << argv[0] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
