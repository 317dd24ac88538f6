#!/usr/bin/python3
"""Figures of the web page, measured in headless Chromium (software rendering) against the page
served from 127.0.0.1:

  - download size of each program: its JavaScript and WebAssembly, gzip-compressed
  - navigation to the first picture on the canvas
  - CPU of the page's renderer process while rosterview bounces
  - animation frames that showed the latest emulated frame, and the emulated clock against
    the page's clock over a long stretch
  - for comparison, the same browser's CPU for a bare page whose canvas (of the same size)
    changes two rows on every animation frame: what any page animating a canvas costs here

    measure_web.py PAGE_DIR [--seconds 30] [--runs 3]
Medians over the runs; every run's value is printed too.
"""
import argparse
import gzip
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "platform", "hosts", "web", "serve.py")
PROGRAMS = ["appform", "rosterview"]
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def gzip_size(path):
    with open(path, "rb") as f:
        return len(gzip.compress(f.read(), compresslevel=9))


def start_browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              "--window-size=1280,800", "--disable-extensions"]:
        options.add_argument(a)
    service = Service("/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    return driver, service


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


def wait_for(condition, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.02)
    raise RuntimeError("timed out")


def stats(driver):
    return driver.execute_script("return window.pageStats")


def open_program(driver, address, program):
    driver.get("about:blank")
    driver.get(f"{address}#{program}")
    wait_for(lambda: stats(driver)["pictures"] > 0)


def first_frame_ms(driver, address, program):
    open_program(driver, address, program)
    # performance.now() counts from the navigation's start.
    return stats(driver)["firstFrameAt"]


# A canvas of the page's size that changes two rows on every animation frame, and nothing else.
REFERENCE_PAGE = """<!DOCTYPE html><html><head><link rel="icon" href="data:,"></head><body>
<canvas id="screen" width="%d" height="%d"></canvas><script>
const c = document.getElementById('screen').getContext('2d', { alpha: false });
const rows = new ImageData(%d, 2);
window.pageStats = { pictures: 1, ticks: 0, ticksWithLatest: 0, emulatedMs: 0, realMs: 0 };
function tick() {
  requestAnimationFrame(tick);
  rows.data.fill(++window.pageStats.ticks & 255);
  c.putImageData(rows, 0, 0);
}
requestAnimationFrame(tick);
</script></body></html>"""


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


def reference(driver, service, width, height, seconds):
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "index.html"), "w") as f:
            f.write(REFERENCE_PAGE % (width, height, width))
        server = subprocess.Popen([sys.executable, SERVER, folder, "0", "--quiet"], stdout=subprocess.PIPE, text=True)
        try:
            open_program(driver, server.stdout.readline().strip(), "reference")
            time.sleep(2)
            return process_cpu(driver, service, seconds)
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
    return {"renderer": renderer, "gpu": gpu, "ticks": ticks, "latest": latest,
            "clock": (emulated - real) / real * 100, "real_s": real / 1000,
            "fps": ticks / (real / 1000)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()

    for program in PROGRAMS:
        js, wasm = (os.path.join(args.page, program + ext) for ext in (".js", ".wasm"))
        print(f"{program}: download {(gzip_size(js) + gzip_size(wasm)) / 1024:.1f} KB gzip "
              f"(JavaScript {gzip_size(js) / 1024:.1f} KB, WebAssembly {gzip_size(wasm) / 1024:.1f} KB; "
              f"uncompressed {(os.path.getsize(js) + os.path.getsize(wasm)) / 1024:.1f} KB)")
    shared = sum(gzip_size(os.path.join(args.page, f)) for f in ("index.html", "page.js", "page.css"))
    print(f"page itself (index.html, page.js, page.css): {shared / 1024:.1f} KB gzip")

    server = subprocess.Popen([sys.executable, SERVER, args.page, "0", "--quiet"],
                              stdout=subprocess.PIPE, text=True)
    address = server.stdout.readline().strip()
    driver, service = start_browser()
    try:
        open_program(driver, address, "appform")  # a first load warms the browser up
        for program in PROGRAMS:
            times = [first_frame_ms(driver, address, program) for _ in range(7)]
            print(f"{program}: navigation to first frame, median {statistics.median(times):.0f} ms "
                  f"(runs: {', '.join(f'{t:.0f}' for t in times)})")
        runs = [bounce(driver, service, address, args.seconds) for _ in range(args.runs)]
        for r in runs:
            print(f"  rosterview {r['real_s']:.1f} s: renderer {r['renderer']:.1f} % of a core, "
                  f"GPU process {r['gpu']:.1f} %, {r['ticks']} animation frames ({r['fps']:.2f}/s), "
                  f"{r['latest']} with the latest emulated frame, emulated clock {r['clock']:+.3f} %")
        med = lambda k: statistics.median(r[k] for r in runs)
        print(f"rosterview bouncing, median of {len(runs)}: renderer {med('renderer'):.1f} % of a core, "
              f"GPU process {med('gpu'):.1f} %, latest emulated frame in "
              f"{sum(r['latest'] for r in runs)} of {sum(r['ticks'] for r in runs)} animation frames, "
              f"emulated clock {med('clock'):+.3f} % against the page's")
        open_program(driver, address, "appform")
        wait_for(lambda: stats(driver)["emulatedMs"] > 6000, timeout=120)
        idle = [process_cpu(driver, service, 10) for _ in range(args.runs)]
        print(f"appform waiting at its first field, median of {len(idle)}: renderer "
              f"{statistics.median(r for r, _ in idle):.1f} % of a core, GPU process "
              f"{statistics.median(g for _, g in idle):.1f} %")
        size = driver.execute_script("const c = document.getElementById('screen'); return [c.width, c.height]")
        floor = [reference(driver, service, size[0], size[1], args.seconds) for _ in range(args.runs)]
        print(f"reference: a bare {size[0]}x{size[1]} canvas changing two rows every animation frame, "
              f"median of {len(floor)}: renderer {statistics.median(r for r, _ in floor):.1f} % of a core, "
              f"GPU process {statistics.median(g for _, g in floor):.1f} %")
    finally:
        driver.quit()
        server.terminate()


if __name__ == "__main__":
    main()
