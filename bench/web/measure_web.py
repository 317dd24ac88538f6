#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Figures of the web page, measured in headless Chromium (software rendering) against the page
served from 127.0.0.1, in a 1920x1080 window at each device scale asked for (1 and 2):

  - download size of each program: its JavaScript and WebAssembly, gzip-compressed
  - navigation to the first picture on the canvas
  - CPU of the page's renderer and GPU processes while rosterview bounces
  - animation frames that showed the latest emulated frame, and the emulated clock against
    the page's clock over a long stretch
  - the floor: the same browser's CPU for a bare page whose canvas has the page's size, is shown
    the way the page shows it, and takes a whole prepared picture on every animation frame
    (the roster's scroll changes every row): what any page animating such a canvas costs here
  - with --alternatives, the floor of the other way to present: a bare 720x400 canvas (the
    card's own pixels) that the browser scales to the page's size, smoothed and pixelated

    measure_web.py PAGE_DIR [--seconds 30] [--runs 3] [--scales 1,2] [--alternatives]
                   [--programs BUILD_DIR/programs.txt (default: beside PAGE_DIR)]
Medians over the runs; every run's value is printed too.
"""
import argparse
import gzip
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from browser import start_chromium, start_server, wait_for  # noqa: E402

PROGRAMS = []  # the page's programs, as the web build registers them (--programs)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def web_programs(listing):
    """The programs of programs.txt (PROGRAM HOST EXECUTABLE a line) that have a web build."""
    with open(listing) as f:
        return [fields[0] for fields in map(str.split, f) if len(fields) == 3 and fields[1] == "web"]


def gzip_size(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), compresslevel=9))


def start_browser(scale=1):
    driver = start_chromium(window=(1920, 1080), scale=scale, flags=["--disable-extensions"])
    return driver, driver.service


def descendants(pid):
    """All processes below pid, with their command lines."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            out.append(c)
            todo.append(c)
    return out


def cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace")
    except OSError:
        return ""


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS
    except (OSError, IndexError):
        return 0.0


def stats(driver):
    return driver.execute_script("return window.pageStats")


def open_program(driver, address, program):
    driver.get("about:blank")
    driver.get(f"{address}#{program}")
    wait_for(lambda: stats(driver)["pictures"] > 0, every=0.02)


def first_frame_ms(driver, address, program):
    open_program(driver, address, program)
    # performance.now() counts from the navigation's start.
    return stats(driver)["firstFrameAt"]


# A canvas of the page's size, shown at the page's size and in its way, that takes a whole
# prepared picture on every animation frame, and nothing else.
REFERENCE_PAGE = """<!DOCTYPE html><html><head><link rel="icon" href="data:,"></head><body style="margin:0">
<canvas id="screen" width="%(width)d" height="%(height)d"
        style="display:block;margin:16px auto 0;width:%(css_width)s;height:%(css_height)s;image-rendering:%(rendering)s">
</canvas><script>
const c = document.getElementById('screen').getContext('2d', { alpha: false });
const pictures = [0, 1].map((k) => {
  const p = new ImageData(%(width)d, %(height)d);
  for (let i = 0; i < p.data.length; ++i) p.data[i] = (i >> 2) * (k ? 7 : 13) & 255 | 3;
  return p;
});
window.pageStats = { pictures: 1, ticks: 0, ticksWithLatest: 0, emulatedMs: 0, realMs: 0 };
function tick() {
  requestAnimationFrame(tick);
  c.putImageData(pictures[++window.pageStats.ticks & 1], 0, 0);
}
requestAnimationFrame(tick);
</script></body></html>"""

# How the page shows its canvas: its pixels, its size in CSS pixels and its image-rendering.
CANVAS_SHOWN = """
const c = document.getElementById('screen'), s = getComputedStyle(c);
return { width: c.width, height: c.height, css_width: s.width, css_height: s.height,
         rendering: s.imageRendering, scale: window.devicePixelRatio };
"""


def process_cpu(driver, service, seconds):
    """CPU of the busiest renderer process and of the GPU process over `seconds`, in % of a core."""
    processes = descendants(service.process.pid)
    renderers = [p for p in processes if "--type=renderer" in cmdline(p)]
    gpus = [p for p in processes if "--type=gpu-process" in cmdline(p)]
    before = {p: cpu_seconds(p) for p in renderers + gpus}
    t0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - t0
    after = {p: cpu_seconds(p) for p in renderers + gpus}
    return (max((after[p] - before[p]) / wall for p in renderers) * 100,
            sum((after[p] - before[p]) / wall for p in gpus) * 100)


def reference(driver, service, shown, seconds):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(REFERENCE_PAGE % shown)
        server, address = start_server(folder)
        try:
            open_program(driver, address, "reference")
            time.sleep(2)
            s0 = stats(driver)
            t0 = time.monotonic()
            renderer, gpu = process_cpu(driver, service, seconds)
            fps = (stats(driver)["ticks"] - s0["ticks"]) / (time.monotonic() - t0)
            return renderer, gpu, fps
        finally:
            server.terminate()
            server.wait()


def bounce(driver, service, address, seconds):
    """CPU of renderer and GPU processes while rosterview runs, and the presentation counts."""
    open_program(driver, address, "rosterview")
    time.sleep(2)  # past the start-up
    s0 = stats(driver)
    # The page's renderer is the busiest one; the others are idle spares.
    renderer, gpu = process_cpu(driver, service, seconds)
    s1 = stats(driver)
    ticks = s1["ticks"] - s0["ticks"]
    latest = s1["ticksWithLatest"] - s0["ticksWithLatest"]
    emulated = s1["emulatedMs"] - s0["emulatedMs"]
    real = s1["realMs"] - s0["realMs"]
    rows = s1.get("rowsPut", 0) - s0.get("rowsPut", 0)
    pictures = s1["pictures"] - s0["pictures"]
    return {"renderer": renderer, "gpu": gpu, "ticks": ticks, "latest": latest,
            "rows": rows / pictures if pictures else 0,
            "clock": (emulated - real) / real * 100, "real_s": real / 1000,
            "fps": ticks / (real / 1000)}


def measure_scale(scale, address, args):
    driver, service = start_browser(scale)
    try:
        open_program(driver, address, "appform")  # a first load warms the browser up
        if scale == 1:
            for program in PROGRAMS:
                times = [first_frame_ms(driver, address, program) for _ in range(7)]
                print(f"{program}: navigation to first frame, median {statistics.median(times):.0f} ms "
                      f"(runs: {', '.join(f'{t:.0f}' for t in times)})")
        runs = [bounce(driver, service, address, args.seconds) for _ in range(args.runs)]
        shown = driver.execute_script(CANVAS_SHOWN)
        print(f"device scale {scale}: the canvas holds {shown['width']}x{shown['height']} pixels, shown at "
              f"{shown['css_width']} x {shown['css_height']} CSS, image-rendering {shown['rendering']}")
        for r in runs:
            print(f"  rosterview {r['real_s']:.1f} s: renderer {r['renderer']:.1f} % of a core, "
                  f"GPU process {r['gpu']:.1f} %, together {r['renderer'] + r['gpu']:.1f} %, "
                  f"{r['ticks']} animation frames ({r['fps']:.2f}/s), "
                  f"{r['latest']} with the latest emulated frame, {r['rows']:.0f} rows put per picture, "
                  f"emulated clock {r['clock']:+.3f} %")
        med = lambda k: statistics.median(r[k] for r in runs)
        both = statistics.median(r["renderer"] + r["gpu"] for r in runs)
        print(f"scale {scale}: rosterview bouncing, median of {len(runs)}: renderer {med('renderer'):.1f} % of a core, "
              f"GPU process {med('gpu'):.1f} %, together {both:.1f} % (runs "
              f"{min(r['renderer'] + r['gpu'] for r in runs):.1f}-{max(r['renderer'] + r['gpu'] for r in runs):.1f}); "
              f"{med('fps'):.2f} animation frames a second, latest emulated frame in "
              f"{sum(r['latest'] for r in runs)} of {sum(r['ticks'] for r in runs)}, "
              f"emulated clock {med('clock'):+.3f} % against the page's")
        open_program(driver, address, "appform")
        wait_for(lambda: stats(driver)["emulatedMs"] > 6000, timeout=120, every=0.02)
        idle = [process_cpu(driver, service, 10) for _ in range(args.runs)]
        print(f"scale {scale}: appform waiting at its first field, median of {len(idle)}: renderer "
              f"{statistics.median(r for r, _ in idle):.1f} % of a core, GPU process "
              f"{statistics.median(g for _, g in idle):.1f} %")
        floor = [reference(driver, service, shown, args.seconds) for _ in range(args.runs)]
        for r, g, fps in floor:
            print(f"  floor: renderer {r:.1f} %, GPU process {g:.1f} %, together {r + g:.1f} %, {fps:.2f} frames/s")
        print(f"scale {scale}: floor, a bare {shown['width']}x{shown['height']} canvas shown the same way taking a "
              f"whole picture every animation frame, median of {len(floor)}: renderer "
              f"{statistics.median(r for r, _, _ in floor):.1f} % of a core, GPU process "
              f"{statistics.median(g for _, g, _ in floor):.1f} %, together "
              f"{statistics.median(r + g for r, g, _ in floor):.1f} %")
        if args.alternatives:
            # The other way to present: a canvas of the card's own pixels that the browser scales
            # to the page's size, smoothed or to the nearest pixel.
            for rendering in ("auto", "pixelated"):
                other = {**shown, "width": 720, "height": 400, "rendering": rendering}
                runs = [reference(driver, service, other, args.seconds) for _ in range(args.runs)]
                print(f"scale {scale}: a bare 720x400 canvas shown at {shown['css_width']} x {shown['css_height']} "
                      f"CSS, image-rendering {rendering}, taking a whole picture every animation frame, median of "
                      f"{len(runs)}: renderer {statistics.median(r for r, _, _ in runs):.1f} % of a core, GPU process "
                      f"{statistics.median(g for _, g, _ in runs):.1f} %, together "
                      f"{statistics.median(r + g for r, g, _ in runs):.1f} %, "
                      f"{statistics.median(f for _, _, f in runs):.2f} frames/s")
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--scales", default="1,2", help="device scales, comma-separated")
    parser.add_argument("--alternatives", action="store_true",
                        help="also a bare 720x400 canvas scaled by the browser, smoothed and pixelated")
    parser.add_argument("--programs", help="the web build's programs.txt (default: the page folder's parent's)")
    args = parser.parse_args()
    PROGRAMS.extend(web_programs(args.programs or os.path.join(args.page, "..", "programs.txt")))
    if not PROGRAMS:
        sys.exit("measure_web.py: the web build lists no programs")

    for program in PROGRAMS:
        js, wasm = (os.path.join(args.page, program + ext) for ext in (".js", ".wasm"))
        print(f"{program}: download {(gzip_size(js) + gzip_size(wasm)) / 1024:.1f} KB gzip "
              f"(JavaScript {gzip_size(js) / 1024:.1f} KB, WebAssembly {gzip_size(wasm) / 1024:.1f} KB; "
              f"uncompressed {(os.path.getsize(js) + os.path.getsize(wasm)) / 1024:.1f} KB)")
    own = sorted(f for f in os.listdir(args.page)
                 if f.endswith((".html", ".js", ".css")) and os.path.splitext(f)[0] not in PROGRAMS)
    shared = sum(gzip_size(os.path.join(args.page, f)) for f in own)
    print(f"page itself ({', '.join(own)}): {shared / 1024:.1f} KB gzip")

    server, address = start_server(args.page)
    try:
        for scale in (float(x) if "." in x else int(x) for x in args.scales.split(",")):
            measure_scale(scale, address, args)
    finally:
        server.terminate()


if __name__ == "__main__":
    main()
