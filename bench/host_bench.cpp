// Figures for the host's asset serving and file commands on this machine.
// Prints medians; asserts nothing.
//   build/host-release/orvane_bench
#include "assets/asset_server.h"
#include "commands/dispatch.h"
#include "commands/file_commands.h"
#include "assets/page_assets.h"
#include "proc_status.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace assets = orvane::assets;
namespace commands = orvane::commands;
using Clock = std::chrono::steady_clock;

namespace {

// prepare() runs before each run, off the clock.
double median_ms(int runs, const std::function<void()>& work, const std::function<void()>& prepare = [] {}) {
  // The callers pass 15 or 7 runs, so times is never empty when indexed below.
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // After sorting, index size/2 is the middle run: with 7 runs that is index 3, the fourth of
  // seven; with 15 runs it is index 7.
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// How much more memory `work` takes at its peak than the process held
// before it: run in a child, with the peak reset first, in bytes.
long peak_bytes_of(const std::function<void()>& work) {
  // The child reports its figure through this pipe, because its memory and variables end with it.
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Writing 5 to clear_refs resets the kernel's peak resident size for this process, so VmHWM
    // afterwards measures only what work adds.
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak is now what the child holds
    const long before = status_kb("VmRSS");
    work();
    // Both status fields are in kB, so the difference is scaled by 1024 to give bytes.
    const long grown = (status_kb("VmHWM") - before) * 1024;
    ssize_t ignored = ::write(pipe_fds[1], &grown, sizeof grown);
    (void)ignored;
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  // If the read is short, for example because the child died before writing, the figure stays -1,
  // which callers print as it is.
  long grown = -1;
  if (::read(pipe_fds[0], &grown, sizeof grown) != static_cast<ssize_t>(sizeof grown)) grown = -1;
  ::close(pipe_fds[0]);
  ::waitpid(pid, nullptr, 0);
  return grown;
}

void shell(const std::string& command) {
  // A failing shell command is reported but does not stop the benchmark, so its time still enters
  // the median.
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Wraps the path in single quotes so the shell takes it as one word.
std::string quoted(const fs::path& p) {
  std::string out = p.string();
  out.insert(out.begin(), '\'');
  return out += '\'';
}

}  // namespace

int main() {
  assets::EmbeddedAssets source(assets::page_assets());

  std::size_t stored_total = 0, plain_total = 0, bible_stored = 0, bible_plain = 0;
  // The walk callback receives the asset as stored, and get returns the plain content, so the two
  // sizes sum separately.
  source.walk([&](std::string_view key, std::span<const std::uint8_t> stored) {
    std::size_t plain = source.get(key)->size();
    stored_total += stored.size();
    plain_total += plain;
    // The comma operator sets both Bible figures in one statement, for that one key only.
    if (key == "/assets/kjv.json") bible_stored = stored.size(), bible_plain = plain;
  });
  std::printf("stored page assets: %zu bytes of %zu\n", stored_total, plain_total);
  std::printf("stored Bible text:  %zu bytes of %zu\n", bible_stored, bible_plain);

  std::size_t served = 0;
  // Each run serves the asset by its app URL, and served keeps the body size of the last run for
  // the printout.
  double serve = median_ms(15, [&] { served = assets::serve_asset("app://localhost/assets/kjv.json", source).body.size(); });
  std::printf("serve /assets/kjv.json (look-up + Brotli, %zu bytes): %.1f ms\n", served, serve);

  // A 50 MB UTF-8 text with CR LF line ends.
  char name[] = "/tmp/orvane-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX in name in place; if it fails, the benchmark exits with 1 before
  // writing anything.
  if (::mkdtemp(name) == nullptr) return 1;
  const fs::path dir = name;
  std::string text;
  // Whole copies of this line are appended until the text is at least 50,000,000 bytes, so the
  // size is the first multiple of the line's length at or past that.
  const std::string line = "In the beginning God created the heaven and the earth. \xE2\x80\x94 Genesis 1:1\r\n";
  while (text.size() < 50'000'000) text += line;
  const fs::path file = dir / "big.txt", copy = dir / "copy.txt", out = dir / "out.txt";
  // Binary mode writes the CR LF ends byte for byte.
  std::ofstream(file, std::ios::binary) << text;
  std::printf("file: %.1f MB of prose, CR LF line ends\n", text.size() / 1e6);

  // Runs one command through the dispatcher and returns the size of its JSON reply, printing the
  // reply to stderr when it is not ok.
  auto command = [](const char* name, nlohmann::ordered_json args) {
    std::size_t reply_size = 0;
    commands::dispatch_command({name, std::move(args), commands::CommandReply([&](commands::CommandReplyValue v) {
                                if (!v.ok) std::fprintf(stderr, "%s failed: %s\n", name, v.json.c_str());
                                reply_size = v.json.size();
                              })});
    return reply_size;
  };

  const int runs = 7;
  // Reading with cat into /dev/null gives the floor that read_file is compared with.
  double cat = median_ms(runs, [&] { shell("cat " + quoted(file) + " > /dev/null"); });
  double read_text = median_ms(runs, [&] { (void)commands::read_text_file(file.string()); });
  double read_cmd = median_ms(runs, [&] { command("read_file", {{"path", file.string()}}); });
  std::printf("cat > /dev/null:               %7.1f ms\n", cat);
  std::printf("read_text_file (read + UTF-8): %7.1f ms\n", read_text);
  std::printf("read_file (+ JSON reply):      %7.1f ms  = %.1f x cat\n", read_cmd, read_cmd / cat);
  // The peak is measured in a forked child, so memory the parent already holds from earlier runs
  // does not hide what the command takes.
  const long peak = peak_bytes_of([&] { command("read_file", {{"path", file.string()}}); });
  std::printf("read_file at its peak:         %7.1f MB  = %.2f x the file\n", peak / 1e6,
              static_cast<double>(peak) / static_cast<double>(text.size()));

  // The arguments hold a full copy of the 50 MB text, built once outside any timing.
  nlohmann::ordered_json args = {{"path", out.string()}, {"contents", text}};
  double cp = median_ms(runs, [&] { shell("cp " + quoted(file) + " " + quoted(copy)); });
  // sync on the copy shows what it costs to get one file onto disk, for comparison with the
  // fdatasync in write_text_file.
  double cp_sync = median_ms(runs, [&] { shell("cp " + quoted(file) + " " + quoted(copy) + " && sync " + quoted(copy)); });
  double write_text = median_ms(runs, [&] { (void)commands::write_text_file(out.string(), text); });
  // The request is made before the clock starts, as the bridge hands it over.
  nlohmann::ordered_json request;
  // The work moves request into the dispatcher, so the prepare step copies args into it again
  // before each run; building that copy happens off the clock.
  double write_cmd = median_ms(runs, [&] { command("write_file", std::move(request)); }, [&] { request = args; });
  std::printf("cp:                            %7.1f ms\n", cp);
  std::printf("cp && sync FILE:               %7.1f ms\n", cp_sync);
  std::printf("write_text_file (new file, fdatasync, rename): %.1f ms\n", write_text);
  std::printf("write_file (command):          %7.1f ms\n", write_cmd);

  // The temporary folder is removed with all three files. Earlier returns do not reach this line.
  fs::remove_all(dir);
  return 0;
}
