#!/usr/bin/python3
"""The page in headless Chromium: it loads cleanly, the title fades in, a filled-in form is
offered as the very file the headless host writes, a broken-off form offers nothing, the
roster moves by scan lines, and the page fits a phone's width.

Exit status 77 (skipped) when the web build is switched off. Waits are generous and nothing
here asserts on timing, so a loaded machine only makes it slower.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
ARGS = None
FORM_READY_MS = 5000  # emulated time by which the title's fades are over
# What the browser test and the headless host both type: seven fields, each ended by Enter.
FORM_KEYS = ["Ann Example", "ANNEX", "Harbour Lane", "VGA", "Six", "Two", "5551234567"]


def start_server(folder):
    server = subprocess.Popen([sys.executable, ARGS.server, folder, "0", "--quiet"],
                              stdout=subprocess.PIPE, text=True)
    address = server.stdout.readline().strip()
    if not address.startswith("http://"):
        server.kill()
        raise RuntimeError("the page server did not start")
    return server, address


def start_browser(download_dir, width=1280, height=800):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
              f"--window-size={width},{height}", "--autoplay-policy=no-user-gesture-required"]:
        options.add_argument(a)
    options.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                              "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": download_dir})
    driver.set_script_timeout(120)
    return driver


def wait_for(condition, timeout=60, what="a condition"):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


# Sums of the canvas's pixels at each of `frames` animation frames, sampled in the page.
CANVAS_SUMS = """
const [frames, done] = arguments;
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const sums = [];
function sample() {
  const d = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let s = 0;
  for (let i = 0; i < d.length; i += 4) s += d[i] + d[i + 1] + d[i + 2];
  sums.push(s);
  if (sums.length < frames) requestAnimationFrame(sample); else done(sums);
}
requestAnimationFrame(sample);
"""

# At each of `frames` animation frames: the emulated frame the canvas shows, then one
# fingerprint per canvas line.
CANVAS_LINES = """
const [frames, done] = arguments;
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const shots = [];
function sample() {
  const d = context.getImageData(0, 0, canvas.width, canvas.height).data;
  const lines = [window.pageStats.shownFrame];
  for (let y = 0; y < canvas.height; ++y) {
    let h = 2166136261;
    for (let i = y * canvas.width * 4; i < (y + 1) * canvas.width * 4; i += 4)
      h = Math.imul(h ^ (d[i] << 16 | d[i + 1] << 8 | d[i + 2]), 16777619) >>> 0;
    lines.push(h);
  }
  shots.push(lines);
  if (shots.length < frames) requestAnimationFrame(sample); else done(shots);
}
requestAnimationFrame(sample);
"""

# The bytes behind the download link, as numbers.
LINK_BYTES = """
const done = arguments[0];
fetch(document.getElementById('download').href).then((r) => r.arrayBuffer())
  .then((b) => done(Array.from(new Uint8Array(b))));
"""


def line_shift(a, b, limit=40):
    """How many lines picture b is moved against picture a (b[y] == a[y + s]), or None."""
    best, best_matches = None, 0
    for s in range(-limit, limit + 1):
        pairs = [(y, y + s) for y in range(len(b)) if 0 <= y + s < len(a)]
        matches = sum(1 for y, z in pairs if b[y] == a[z])
        if matches > best_matches:
            best, best_matches = s, matches
    return best if best_matches > 0.9 * (len(b) - abs(best or 0)) else None


def notice_lines(conf):
    """The notice's four lines as appform/notice.conf makes them."""
    with open(conf) as f:
        v = dict(re.findall(r'(?m)^\s*([A-Z_]+)\s*=\s*"(.*)"\s*$', f.read()))
    return [f"Ok now you have to UL your app to the WHQ {v['WHQ_BOARD_NAME']} {v['WHQ_BOARD_NUMBER']}",
            f"Logon As   ALIAS: {v['LOGON_ALIAS']}",
            f"           PHONE: {v['LOGON_PHONE_ANSWER']}",
            f"             DOB: {v['LOGON_DOB_ANSWER']}   if it asks"]


class Notice(unittest.TestCase):
    """The page's notice comes from appform/notice.conf, as the native builds' does."""

    def test_page_holds_the_notice_of_notice_conf(self):
        with open(os.path.join(ARGS.page, "appform.wasm"), "rb") as f:
            wasm = f.read()
        for line in notice_lines(ARGS.notice_conf):
            # Each line is a length-prefixed string built at compile time.
            self.assertTrue(bytes([len(line)]) + line.encode("ascii") in wasm, f"appform.wasm lacks {line!r}")

    def test_web_build_configures_again_when_notice_conf_changes(self):
        # The generator's list of files whose change runs CMake again.
        web_build = os.path.dirname(os.path.abspath(ARGS.page))
        lists = [os.path.join(web_build, "CMakeFiles", "Makefile.cmake"), os.path.join(web_build, "build.ninja")]
        found = [p for p in lists if os.path.exists(p)]
        self.assertTrue(found, f"no generator files in {web_build}")
        with open(found[0]) as f:
            self.assertTrue(os.path.realpath(ARGS.notice_conf) in f.read(), f"{found[0]} lacks notice.conf")


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.address = start_server(ARGS.page)
        cls.downloads = tempfile.mkdtemp(prefix="web-downloads-")
        cls.driver = start_browser(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.terminate()
        cls.server.wait()

    def setUp(self):
        for f in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, f))

    def tearDown(self):
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [], "console errors")

    def open(self, program):
        self.driver.get("about:blank")
        self.driver.get(self.address + "#" + program)
        wait_for(lambda: self.stats()["pictures"] > 0, what="the first picture")

    def stats(self):
        return self.driver.execute_script("return window.pageStats")

    def wait_emulated(self, ms):
        wait_for(lambda: self.stats()["emulatedMs"] >= ms, timeout=120, what=f"{ms} emulated ms")

    def canvas(self):
        return self.driver.find_element("id", "screen")

    def type_fields(self, fields):
        from selenium.webdriver.common.keys import Keys
        for value in fields:
            self.canvas().send_keys(value + Keys.ENTER)

    def status(self):
        return self.driver.find_element("id", "status").text

    def test_title_fades_in(self):
        self.open("appform")
        sums = self.driver.execute_async_script(CANVAS_SUMS, 180)
        rising = [b for a, b in zip(sums, sums[1:]) if b > a]
        self.assertGreaterEqual(len(set(rising)), 4, f"canvas brightness over the frames: {sums}")
        self.assertGreater(max(sums), sums[0])

    def test_filled_form_is_offered_as_the_headless_hosts_file(self):
        with tempfile.TemporaryDirectory() as expected_dir:
            keys = "".join(v + "\r" for v in FORM_KEYS)
            subprocess.run([ARGS.headless_file, keys], cwd=expected_dir, check=True)
            with open(os.path.join(expected_dir, "-ZANT.APP"), "rb") as f:
                expected = f.read()
        self.assertIn(b"Real Name: Ann Example\r\n", expected)

        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        self.type_fields(FORM_KEYS)
        link = wait_for(lambda: (lambda l: l if l.is_displayed() else None)(
            self.driver.find_element("id", "download")), what="the download link")
        self.assertEqual(link.get_attribute("download"), "-ZANT.APP")
        self.assertEqual(bytes(self.driver.execute_async_script(LINK_BYTES)), expected)

        link.click()
        path = os.path.join(self.downloads, "-ZANT.APP")
        wait_for(lambda: os.path.exists(path), what="the downloaded file")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), expected)

        # The notice waits for Enter; then the last screen stays and the run can start again.
        from selenium.webdriver.common.keys import Keys
        self.canvas().send_keys(Keys.ENTER)
        wait_for(lambda: "ended" in self.status(), what="the end of the run")
        self.assertIn("exit code 0", self.status())
        restart = self.driver.find_element("id", "restart")
        self.assertTrue(restart.is_displayed())
        restart.click()
        wait_for(lambda: self.status() == "", what="a new run")
        self.assertFalse(self.driver.find_element("id", "download").is_displayed())

    def test_break_mid_form_offers_no_file(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        self.type_fields(FORM_KEYS[:3])
        self.canvas().send_keys("Lo")
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
        wait_for(lambda: "ended" in self.status(), what="the end of the broken-off run")
        self.assertEqual(self.status(), "The program has ended: broken off (Ctrl-C): no file (exit code 255).")
        link = self.driver.find_element("id", "download")
        self.assertFalse(link.is_displayed())
        self.assertIsNone(link.get_attribute("href"))
        time.sleep(0.5)
        self.assertEqual(os.listdir(self.downloads), [])

    def test_roster_moves_by_scan_lines(self):
        self.open("rosterview")
        # Shown 800 pixels high, each of the card's 400 lines is two rows of the canvas exactly.
        self.driver.execute_script("const s = document.getElementById('screen').style;"
                                   "s.width = '1067px'; s.height = '800px';")
        wait_for(lambda: self.driver.execute_script("return document.getElementById('screen').height") == 800,
                 what="the picture scaled to the canvas's new size")
        shots = self.driver.execute_async_script(CANVAS_LINES, 90)
        frames = [shot[0] for shot in shots]
        shifts = [line_shift(a[1:], b[1:]) for a, b in zip(shots, shots[1:])]
        # A late animation frame may show several emulated frames later than the one before.
        steps = [b - a for a, b in zip(frames, frames[1:])]
        moves = [(s, n) for s, n in zip(shifts, steps) if s]
        report = f"shifts between samples: {shifts}, emulated frames between them: {steps}"
        self.assertGreaterEqual(len(moves), 10, report)
        self.assertTrue(all(n > 0 for _, n in moves), report)
        # A row scroll would move by whole character rows: 16 lines, 32 rows of the canvas.
        self.assertTrue(all(s % 2 == 0 for s, _ in moves), report)
        self.assertTrue(any(s % 32 for s, _ in moves), report)
        self.assertTrue(all(abs(s) <= 8 * n for s, n in moves), report)

    def test_phone_width(self):
        self.driver.set_window_size(375, 740)
        try:
            self.open("appform")
            width = self.driver.execute_script("return document.getElementById('screen').getBoundingClientRect().width")
            page = self.driver.execute_script("return document.documentElement.scrollWidth")
            inner = self.driver.execute_script("return window.innerWidth")
            self.assertLessEqual(width, inner)
            self.assertLessEqual(page, inner)
            self.assertTrue(self.driver.find_element("css selector", ".phone-note").is_displayed())
        finally:
            self.driver.set_window_size(1280, 800)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", default="")
    parser.add_argument("--headless-file", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--notice-conf", required=True)
    ARGS, rest = parser.parse_known_args()
    if not ARGS.page:
        print("skipped: the web build is switched off (WEB=off), so there is no page to test")
        return SKIP
    if not os.path.exists(os.path.join(ARGS.page, "index.html")):
        print(f"no page at {ARGS.page}: build it with ./dev build (the web build)")
        return 1
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
