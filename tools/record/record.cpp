// SPDX-License-Identifier: GPL-2.0-or-later
// Records scripted runs of appform and rosterview on the headless host as pictures:
//   record DIR
// writes DIR/appform-title.png, appform-form.png, appform-notice.png, appform.png (animated),
// rosterview-top.png, rosterview-bottom.png and rosterview.png (animated).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/render/png.h"
#include "platform/render/render.h"
#include "platform/hosts/headless/headless_host.h"
#ifdef RECORD_APPFORM
#include "appform/appform.h"
#endif
#ifdef RECORD_ROSTERVIEW
#include "rosterview/rosterview.h"
#endif

namespace fs = std::filesystem;

namespace {

bool failed = false;

void save_png(const fs::path& path, const Frame& frame) {
  if (write_png(path.string(), frame)) {
    std::printf("record: %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "record: cannot write %s\n", path.c_str());
    failed = true;
  }
}

// The frame on the screen at emulated time `at`.
Frame frame_at(const HeadlessHost& host, Ticks at) {
  const HeadlessHost::RecordedFrame* shown = &host.frames.front();
  for (const auto& f : host.frames)
    if (f.at <= at) shown = &f;
  return render_frame(shown->display, shown->number);
}

// An animation of the recorded frames from `from` to `to`, at most one frame in `every`
// emulated frames so that fades and scrolls stay a reasonable size.
void save_animation(const fs::path& path, const HeadlessHost& host, Ticks from, Ticks to, std::uint64_t every) {
  ApngWriter apng;
  FrameRenderer renderer;
  Frame frame;
  std::uint64_t last = 0;
  bool any = false;
  for (const auto& f : host.frames) {
    if (f.at < from || f.at > to) continue;
    if (any && f.number - last < every) continue;
    renderer.render(f.display, f.number, frame);
    apng.add(frame, f.at);
    last = f.number;
    any = true;
  }
  if (apng.write(path.string(), std::min(to, host.ended_at))) {
    std::printf("record: %s (%zu frames)\n", path.c_str(), apng.frames());
  } else {
    std::fprintf(stderr, "record: cannot write %s\n", path.c_str());
    failed = true;
  }
}

#ifdef RECORD_APPFORM
void record_appform(const fs::path& dir) {
  HeadlessHost host;
  Ticks at = ms_to_ticks(4500);  // the title has faded in, held and faded out by then
  const char* fields[] = {"Ada", "Pixie", "HarbourLane", "ANSI", "Ten", "Twelve", "5552014477"};
  Ticks form_shown = 0;
  for (const char* value : fields) {
    at = host.type(at, value, ms_to_ticks(90)) + ms_to_ticks(400);
    host.key(at, keys::ENTER);
    if (value == fields[3]) form_shown = at - ms_to_ticks(200);
  }
  const Ticks notice_shown = at + ms_to_ticks(2500);
  host.key(notice_shown + ms_to_ticks(1500), keys::ENTER);

  // The program writes its application file into the current directory: run it in a
  // scratch one.
  std::error_code ec;
  const fs::path home = fs::current_path();
  const fs::path scratch = fs::temp_directory_path() / ("record-appform-" + std::to_string(::getpid()));
  fs::create_directories(scratch, ec);
  fs::current_path(scratch, ec);
  const int code = host.run(appform_main);
  fs::current_path(home, ec);
  fs::remove_all(scratch, ec);
  if (code != 0 || host.frames.empty()) {
    std::fprintf(stderr, "record: appform ended with %d\n", code);
    failed = true;
    return;
  }
  save_png(dir / "appform-title.png", frame_at(host, ms_to_ticks(1800)));
  save_png(dir / "appform-form.png", frame_at(host, form_shown));
  save_png(dir / "appform-notice.png", frame_at(host, notice_shown));
  save_animation(dir / "appform.png", host, 0, host.ended_at, 3);
}
#endif

#ifdef RECORD_ROSTERVIEW
void record_rosterview(const fs::path& dir) {
  HeadlessHost host;
  const Ticks end = 700 * TICKS_PER_FRAME;  // one whole bounce and a little
  host.key(end, keys::ch(' '));
  const int code = host.run(run_roster_viewer);
  if (code != 0 || host.frames.size() < 400) {
    std::fprintf(stderr, "record: rosterview ended with %d\n", code);
    failed = true;
    return;
  }
  // Origin 1 is shown on frames 1-2, origin 341 on frame 342.
  save_png(dir / "rosterview-top.png", render_frame(host.frames[2].display, host.frames[2].number));
  save_png(dir / "rosterview-bottom.png", render_frame(host.frames[342].display, host.frames[342].number));
  // Two seconds of the glide, every other frame (two scan lines apart) to keep the file small.
  save_animation(dir / "rosterview.png", host, 0, 140 * TICKS_PER_FRAME, 2);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: record DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "record: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  int recorded = 0;
#ifdef RECORD_APPFORM
  record_appform(fs::absolute(dir));
  ++recorded;
#endif
#ifdef RECORD_ROSTERVIEW
  record_rosterview(fs::absolute(dir));
  ++recorded;
#endif
  if (recorded == 0) std::fprintf(stderr, "record: built without appform and rosterview: nothing to record\n");
  return failed || recorded == 0 ? 1 : 0;
}
