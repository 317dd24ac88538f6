#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page in headless Chromium: it loads cleanly, the title fades in, a filled-in form is
offered as the very file the headless host writes (typed on a desktop, on a phone's on-screen
keyboard, or pasted), a broken-off form offers nothing, the end of a run says what became of
the file and shows the program's last screen, the roster moves by scan lines, the screen's
text is there for a screen reader and for copying, Tab leaves the program, a phone shows a
readable part of the screen, and a page opened from a file says what it needs.

Exit status 77 (skipped) when the web build is switched off. Waits are generous and nothing
here asserts on timing, so a loaded machine only makes it slower.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
import urllib.request

from browser import start_chromium, start_server, wait_for

SKIP = 77
ARGS = None
FORM_READY_MS = 5000  # emulated time by which the title's fades are over
# What the browser test and the headless host both type: seven fields, each ended by Enter.
FORM_KEYS = ["Ann Example", "ANNEX", "Harbour Lane", "VGA", "Six", "Two", "5551234567"]


def start_browser(download_dir, width=1280, height=800):
    return start_chromium(window=(width, height), downloads=download_dir, console_log=True, script_timeout=120,
                          flags=["--autoplay-policy=no-user-gesture-required"])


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

# Everything the live region says from now on, in window.said.
RECORD_ANNOUNCEMENTS = """
window.said = [];
new MutationObserver(() => window.said.push(document.getElementById('announce').textContent))
  .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
"""

# A paste event on the input element, as the context menu's paste sends it.
PASTE = """
const data = new DataTransfer();
data.setData('text/plain', arguments[0]);
document.getElementById('keys').dispatchEvent(
  new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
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


def headless_file(keys):
    """The application file the headless host writes for `keys`."""
    with tempfile.TemporaryDirectory() as expected_dir:
        subprocess.run([ARGS.headless_file, keys], cwd=expected_dir, check=True)
        with open(os.path.join(expected_dir, "-ZANT.APP"), "rb") as f:
            return f.read()


# The form's fields as the build wrote them beside the page from the form's own table
# (appform-facts.json): prompt, row, column and mask.
FIELDS = []


def prompt(field):
    return FIELDS[field]["prompt"].rstrip()


def mask_literal(c):
    """What a mask character shows where it is a literal, or None for a cell that takes a key."""
    return None if c in "0A " else (" " if c == "_" else c)


def typed_value(field, taken):
    """The field's text with `taken` typed: the mask's literals up to the last character taken."""
    mask, value = FIELDS[field]["mask"], ""
    while len(value) < len(mask) and mask_literal(mask[len(value)]) is not None:
        value += mask_literal(mask[len(value)])
    for i, c in enumerate(taken):
        value += c
        while i + 1 < len(taken) and len(value) < len(mask) and mask_literal(mask[len(value)]) is not None:
            value += mask_literal(mask[len(value)])
    return value


def at_field(field, taken=""):
    """The screen's text from the start of the field's row to what was typed into it."""
    f = FIELDS[field]
    return f["prompt"].ljust(f["column"] - 1)[:f["column"] - 1] + typed_value(field, taken)


def cells(field, kinds="0A "):
    return sum(1 for c in FIELDS[field]["mask"] if c in kinds)


def notice_lines(conf):
    """The notice's four lines as appform/settings.cmake fills them in from notice.conf."""
    script = os.path.join(os.path.dirname(os.path.abspath(conf)), "settings.cmake")
    out = subprocess.run(["cmake", f"-DNOTICE_CONF={conf}", "-P", script], check=True,
                         capture_output=True, text=True).stdout
    return re.findall(r"(?m)^-- line [1-4]: (.*)$", out)


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if ARGS.address:
            # A page another server serves (the installed page behind nginx).
            cls.server, cls.address = None, ARGS.address
        else:
            cls.server, cls.address = start_server(ARGS.page, ARGS.server)
        cls.downloads = tempfile.mkdtemp(prefix="web-downloads-")
        cls.driver = start_browser(cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        if cls.server:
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

    def wait_emulated_more(self, ms):
        """A while of the program's own time, in which something that should not happen could."""
        self.wait_emulated(self.stats()["emulatedMs"] + ms)

    def settle(self, frames=3):
        """The layout after a resize: it is done within a few animation frames."""
        self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            let left = arguments[0];
            const step = () => (--left > 0 ? requestAnimationFrame(step) : done());
            requestAnimationFrame(step);""", frames)

    def canvas(self):
        return self.driver.find_element("id", "screen")

    def keys(self):
        """The input element the picture hands the keys to."""
        return self.driver.find_element("id", "keys")

    def type_fields(self, fields):
        from selenium.webdriver.common.keys import Keys
        for value in fields:
            self.keys().send_keys(value + Keys.ENTER)

    def status(self):
        return self.driver.find_element("id", "status").text

    def download_bytes(self):
        wait_for(lambda: self.driver.find_element("id", "download").is_displayed(), what="the download link")
        return bytes(self.driver.execute_async_script(LINK_BYTES))

    def screen_rows(self):
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#mirror > div')].map((e) => e.textContent)")

    def wait_screen(self, text):
        return wait_for(lambda: any(text in r for r in self.screen_rows()), what=f"{text!r} on the screen")

    def accessible_names(self):
        tree = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
        return [n["name"]["value"] for n in tree["nodes"] if n.get("name", {}).get("value")]

    def test_title_fades_in(self):
        self.open("appform")
        sums = self.driver.execute_async_script(CANVAS_SUMS, 180)
        rising = [b for a, b in zip(sums, sums[1:]) if b > a]
        self.assertGreaterEqual(len(set(rising)), 4, f"canvas brightness over the frames: {sums}")
        self.assertGreater(max(sums), sums[0])

    def test_filled_form_is_offered_as_the_headless_hosts_file(self):
        expected = headless_file("".join(v + "\r" for v in FORM_KEYS))
        self.assertIn(FORM_KEYS[0].encode() + b"\r\n", expected)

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
        self.keys().send_keys(Keys.ENTER)
        wait_for(lambda: "exit code" in self.status(), what="the end of the run")
        self.assertIn("exit code 0", self.status())
        restart = self.driver.find_element("id", "restart")
        self.assertTrue(restart.is_displayed())
        restart.click()
        wait_for(lambda: self.status() == "", what="a new run")
        # The file stays offered, as it would stay on a disk, until a run completes another.
        self.assertEqual(self.download_bytes(), expected)

    def ctrl_c(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()

    def test_break_mid_form_offers_no_file(self):
        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        self.type_fields(FORM_KEYS[:3])
        self.keys().send_keys("Lo")
        self.ctrl_c()
        wait_for(lambda: "broken off" in self.status(), what="the end of the broken-off run")
        self.assertEqual(self.status(), "Ctrl-C: the program was broken off; no file was written (exit code 255).")
        link = self.driver.find_element("id", "download")
        self.assertFalse(link.is_displayed())
        self.assertIsNone(link.get_attribute("href"))
        self.assertEqual(os.listdir(self.downloads), [])

    def test_end_says_what_became_of_the_file(self):
        # At the notice the file is complete: Ctrl-C there ends the run and says so.
        expected = headless_file("".join(v + "\r" for v in FORM_KEYS))
        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        self.type_fields(FORM_KEYS)
        self.wait_screen("Ok now you have to UL")
        self.ctrl_c()
        wait_for(lambda: "broken off" in self.status(), what="the end of the broken-off run")
        self.assertEqual(self.status(),
                         "Ctrl-C: the program was broken off; your file -ZANT.APP was complete (exit code 255).")
        self.assertEqual(self.download_bytes(), expected)
        # A run broken off mid-form leaves the earlier file as it was, and says so.
        self.driver.find_element("id", "restart").click()
        wait_for(lambda: self.status() == "", what="a new run")
        self.wait_emulated(FORM_READY_MS)
        self.type_fields(["Someone Else", "OTHER"])
        self.wait_screen(prompt(2))
        self.ctrl_c()
        wait_for(lambda: "broken off" in self.status(), what="the end of the second run")
        self.assertEqual(self.status(),
                         "Ctrl-C: the program was broken off; the earlier -ZANT.APP is kept as it was (exit code 255).")
        self.assertEqual(self.download_bytes(), expected)

    def test_typed_ahead_end_shows_the_last_screen(self):
        # Enter typed ahead at the last field ends the run as the notice fades in: the page
        # shows the notice as the program left it, in the picture and in the text.
        self.open("appform")
        self.driver.execute_script(RECORD_ANNOUNCEMENTS)
        self.wait_emulated(FORM_READY_MS)
        self.driver.execute_script(PASTE, "".join(v + "\r\n" for v in FORM_KEYS) + "\r\n")
        wait_for(lambda: "exit code" in self.status(), what="the end of the run")
        self.assertEqual(self.status(), "The form is finished: your file -ZANT.APP is ready (exit code 0).")
        self.wait_screen("Press Enter")
        self.wait_screen(notice_lines(ARGS.notice_conf)[0])
        self.assertIn("Press Enter", " ".join(self.driver.execute_script("return window.said")))
        brightest = self.driver.execute_script(
            "const c = document.getElementById('screen'); const d = c.getContext('2d')"
            ".getImageData(0, 0, c.width, c.height).data; let m = 0;"
            "for (let i = 0; i < d.length; i += 4) m = Math.max(m, d[i], d[i + 1], d[i + 2]); return m")
        self.assertGreater(brightest, 150, "the notice at full brightness")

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

    def boxes(self):
        """The bounding boxes of the picture's window, the status line and the controls, the
        visual viewport, the note, and the share of each screen row that is in view."""
        return self.driver.execute_script("""
            const box = (id) => { const e = document.getElementById(id); const r = e.getBoundingClientRect();
                                  return e.hidden || !r.width ? null : [r.left, r.top, r.right, r.bottom]; };
            const v = document.getElementById('viewport').getBoundingClientRect();
            const rows = [...document.querySelectorAll('#mirror > div')].map((e) => {
              const r = e.getBoundingClientRect();
              return [e.textContent, Math.max(0, Math.min(r.bottom, v.bottom) - Math.max(r.top, v.top)) / r.height]; });
            return { view: box('viewport'), bar: box('bar'), download: box('download'), help: box('notice-help'),
                     rule: box('field-help'),
                     lines: box('notice-lines'), seen: [visualViewport.width, visualViewport.height],
                     column: document.getElementById('stage').getBoundingClientRect().width / 80,
                     note: document.getElementById('note').hidden ? '' : document.getElementById('note').textContent,
                     rows, pageWidth: document.documentElement.scrollWidth };""")

    def assert_seen(self, boxes, names):
        width, height = boxes["seen"]
        for name in names:
            b = boxes[name]
            self.assertIsNotNone(b, f"{name} shown")
            self.assertTrue(b[0] >= -0.5 and b[1] >= -0.5 and b[2] <= width + 0.5 and b[3] <= height + 0.5,
                            f"{name} {b} inside the visual viewport {width}x{height}")

    def row_in_view(self, boxes, text):
        return max((share for row, share in boxes["rows"] if text in row), default=0)

    def test_phone_layouts(self):
        # A phone held upright, turned on its side, and on its side with the on-screen keyboard
        # up (a lower visual viewport), one after the other in one page: the layout follows.
        # Sideways the whole screen shows at 6 CSS pixels a column or more; upright and with the
        # keyboard up, a window onto it that follows the cursor, down as well as across.
        cdp = self.driver.execute_cdp_cmd
        sizes = {"upright": (390, 844), "sideways": (844, 390), "keyboard up": (844, 200), "upright keyboard up": (390, 420)}

        def hold(name):
            width, height = sizes[name]
            cdp("Emulation.setDeviceMetricsOverride", {"width": width, "height": height, "deviceScaleFactor": 2, "mobile": True})
            self.settle()  # the resize, then the layout at the next animation frame
            return self.boxes()

        try:
            self.open("appform")
            hold("keyboard up")
            self.wait_emulated(FORM_READY_MS)
            self.type_fields(FORM_KEYS[:5])
            self.wait_screen(prompt(5))
            self.settle()
            b = self.boxes()
            self.assertGreaterEqual(b["column"], 6)
            self.assert_seen(b, ["view"])
            self.assertEqual(self.row_in_view(b, prompt(5)), 1, "the cursor's row is in view")
            self.assertEqual(b["note"], "")
            for name in ["sideways", "upright", "upright keyboard up"]:
                with self.subTest(layout=name, at="a field"):
                    b = hold(name)
                    self.assert_seen(b, ["view", "bar", "rule"])
                    self.assertLessEqual(b["pageWidth"], b["seen"][0])
                    self.assertEqual(self.row_in_view(b, prompt(5)), 1, "the cursor's row is in view")
                    if name == "sideways":
                        self.assertGreaterEqual(b["column"], 6)
                        self.assertEqual(self.row_in_view(b, prompt(0)), 1, "the whole screen")
                        self.assertEqual(b["note"], "")
                    else:
                        self.assertGreaterEqual(b["column"], 8)
                    if name == "upright":
                        self.assertIn("turn the phone on its side", b["note"])

            self.driver.execute_script(PASTE, "".join(v + "\r\n" for v in FORM_KEYS[5:]))
            self.wait_screen("Press Enter")
            notice = notice_lines(ARGS.notice_conf)
            for name in ["upright", "sideways", "keyboard up", "upright keyboard up"]:
                with self.subTest(layout=name, at="the notice"):
                    b = hold(name)
                    # The status line and the file in view at the notice, without scrolling.
                    self.assert_seen(b, ["view", "bar", "download"])
                    if sizes[name][0] > sizes[name][1]:
                        self.assertNotIn("turn", b["note"])
                    if name == "upright":
                        # The notice in full: its lines wrapped beneath the window, in view.
                        self.assert_seen(b, ["lines"])
                        wrapped = self.driver.find_element("id", "notice-lines").text
                        for line in notice:
                            for word in line.split():
                                self.assertIn(word, wrapped)
                    if name == "sideways":
                        self.assertTrue(all(self.row_in_view(b, line) == 1 for line in notice), b["rows"][:5])
                        self.assertIsNone(b["lines"], "the notice's lines are on the screen itself")
        finally:
            cdp("Emulation.clearDeviceMetricsOverride", {})

    def test_phone_keyboard_fills_the_form(self):
        expected = headless_file("".join(v + "\r" for v in FORM_KEYS))
        cdp = self.driver.execute_cdp_cmd
        cdp("Emulation.setDeviceMetricsOverride", {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
        cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
        try:
            self.open("appform")
            self.wait_emulated(FORM_READY_MS)
            self.driver.execute_script("document.activeElement.blur()")
            x, y = self.driver.execute_script(
                "const r = document.getElementById('stage').getBoundingClientRect();"
                "return [r.x + r.width / 3, r.y + r.height / 2]")
            cdp("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
            cdp("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})
            focused = wait_for(lambda: self.driver.execute_script(
                "const e = document.activeElement;"
                "return e && (e.isContentEditable || e.tagName === 'TEXTAREA' || e.tagName === 'INPUT') && e.id"),
                what="an editable element focused by the tap")
            self.assertEqual(focused, "keys")
            # The on-screen keyboard: text as an input method composes and commits it, its Enter
            # without a key position.
            for value in FORM_KEYS:
                cdp("Input.imeSetComposition", {"text": value[:3], "selectionStart": 3, "selectionEnd": 3})
                cdp("Input.insertText", {"text": value})
                for kind in ("keyDown", "keyUp"):
                    cdp("Input.dispatchKeyEvent", {"type": kind, "key": "Enter", "code": "",
                                                   "windowsVirtualKeyCode": 13, "text": "\r" if kind == "keyDown" else ""})
            self.assertEqual(self.download_bytes(), expected)
            # Readable: the notice's start is in view, at 8 CSS pixels a column or more.
            column = self.driver.execute_script("return document.getElementById('stage').getBoundingClientRect().width / 80")
            self.assertGreaterEqual(column, 8)
            self.wait_screen("Ok now you have to UL")
        finally:
            cdp("Emulation.setTouchEmulationEnabled", {"enabled": False})
            cdp("Emulation.clearDeviceMetricsOverride", {})

    def textbox(self):
        """The input element as the accessibility tree has it: name, value, description."""
        tree = self.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
        node = next(n for n in tree["nodes"] if n.get("role", {}).get("value") == "textbox")
        return {k: node.get(k, {}).get("value", "") for k in ("name", "value", "description")}, tree

    def test_throwing_answers_away_is_asked_first(self):
        from selenium.webdriver.common.keys import Keys
        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        dialog = self.driver.find_element("id", "confirm")
        roster = self.driver.find_element("css selector", "nav button[data-program='rosterview']")
        form = self.driver.find_element("css selector", "nav button[data-program='appform']")
        # Nothing typed yet: the other program comes at once.
        roster.click()
        wait_for(lambda: self.driver.execute_script("return location.hash") == "#rosterview", what="the roster")
        self.assertFalse(dialog.is_displayed())
        form.click()
        self.wait_emulated(FORM_READY_MS)
        self.type_fields(FORM_KEYS[:1])
        self.keys().send_keys("AN")
        self.wait_screen(at_field(1, "AN"))
        # A paste while a page button has the focus is not the program's.
        roster.send_keys("")  # the focus on the button
        self.driver.execute_script("""
            const data = new DataTransfer(); data.setData('text/plain', 'PASTED');
            document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));""")
        # Switching asks; Esc and Cancel decline, and the form stays as it was.
        for decline in ("escape", "cancel"):
            with self.subTest(decline=decline):
                roster.click()
                wait_for(dialog.is_displayed, what="the question")
                if decline == "escape":
                    self.driver.switch_to.active_element.send_keys(Keys.ESCAPE)
                else:
                    dialog.find_element("css selector", "button[value='cancel']").click()
                wait_for(lambda: not dialog.is_displayed(), what="the question gone")
                self.wait_emulated_more(300)
                self.assertEqual(self.driver.execute_script("return location.hash"), "#appform")
                self.assertNotIn("exit code", self.status())
                self.wait_screen(at_field(1, "AN"))
        self.assertFalse(any("PASTED" in r for r in self.screen_rows()))
        # The address bar's choice asks too; going ahead switches.
        self.driver.execute_script("location.hash = '#rosterview'")
        wait_for(dialog.is_displayed, what="the question")
        self.driver.find_element("id", "confirm-discard").click()
        wait_for(lambda: self.driver.execute_script(
            "return document.querySelector('nav button[aria-pressed=true]').dataset.program") == "rosterview",
            what="the roster")

    def test_field_rule_is_shown_beside_the_picture(self):
        # The rule the screen reader hears, on the page for everyone, outside the picture; its
        # room is kept from the title on, so the picture does not move when it comes.
        self.open("appform")
        rule = self.driver.find_element("id", "field-help")
        stage = lambda: self.driver.find_element("id", "stage").rect
        at_title = stage()
        self.assertFalse(rule.text)
        self.wait_emulated(FORM_READY_MS)
        for typed, words in [("", "Real Name: up to 28 letters, digits or blanks. Enter ends the field."),
                             ("".join(v + "\r\n" for v in FORM_KEYS[:6]),
                              "Voice Num: up to 10 digits; the brackets and dash are filled in. Enter ends the field.")]:
            with self.subTest(rule=words):
                if typed:
                    self.driver.execute_script(PASTE, typed)
                wait_for(lambda: rule.text == words, what=f"the rule {words!r}")
                self.assertTrue(self.textbox()[0]["description"].startswith(words), self.textbox()[0])
                self.assertTrue(rule.is_displayed())
                s, r = stage(), rule.rect
                self.assertGreaterEqual(r["y"], s["y"] + s["height"], "below the picture, not over it")
                self.assertEqual(s, at_title, "the picture stays where it was")
        self.driver.execute_script(PASTE, FORM_KEYS[6] + "\r\n")
        self.wait_screen("Press Enter")
        wait_for(lambda: not rule.is_displayed(), what="no rule at the notice")
        self.open("rosterview")
        self.assertFalse(self.driver.find_element("id", "field-help").is_displayed())

    def test_the_instruction_follows_the_pointer(self):
        cdp = self.driver.execute_cdp_cmd
        instruction = lambda: self.driver.find_element("id", "instruction").text
        screen_label = lambda: self.canvas().get_attribute("aria-label")
        self.open("appform")
        self.assertEqual(instruction(), "Click the screen and type; Tab leaves it.")
        try:
            cdp("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
            self.assertTrue(self.driver.execute_script("return matchMedia('(pointer: coarse)').matches"))
            wait_for(lambda: instruction() == "Tap the screen and type.", what="the instruction for a finger")
            self.assertIn("tap it", screen_label())
            self.open("appform")  # a page opened on a touch screen says so from the start
            self.assertEqual(instruction(), "Tap the screen and type.")
        finally:
            cdp("Emulation.setTouchEmulationEnabled", {"enabled": False})
        wait_for(lambda: instruction() == "Click the screen and type; Tab leaves it.", what="the instruction for a mouse")
        self.assertIn("click it", screen_label())

    def test_composition_shows_at_the_cursor(self):
        cdp = self.driver.execute_cdp_cmd
        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        self.keys().send_keys("Zo")
        self.wait_screen(at_field(0, "Zo"))
        composing = self.driver.find_element("id", "composing")
        cdp("Input.imeSetComposition", {"text": "Anx", "selectionStart": 3, "selectionEnd": 3})
        wait_for(composing.is_displayed, what="the composition shown")
        self.assertEqual(composing.text, "Anx")
        shown = self.driver.execute_script("""
            const c = document.getElementById('composing'), s = document.getElementById('stage').getBoundingClientRect();
            const r = c.getBoundingClientRect();
            return [getComputedStyle(c).textDecorationLine, (r.left - s.left) / (s.width / 80), (r.top - s.top) / (s.height / 25)]""")
        self.assertIn("underline", shown[0])
        self.assertAlmostEqual(shown[1], 14, delta=0.1)  # the cursor's column, after "Zo"
        self.assertAlmostEqual(shown[2], 0, delta=0.1)
        # A delete while composing edits the composition, not the typed letters.
        for kind in ("rawKeyDown", "keyUp"):
            cdp("Input.dispatchKeyEvent", {"type": kind, "key": "Backspace", "code": "Backspace", "windowsVirtualKeyCode": 8})
        cdp("Input.imeSetComposition", {"text": "An", "selectionStart": 2, "selectionEnd": 2})
        self.wait_emulated_more(300)
        self.wait_screen(at_field(0, "Zo") + "\u00b7")
        cdp("Input.insertText", {"text": "Ann"})
        self.wait_screen(at_field(0, "ZoAnn"))
        wait_for(lambda: not composing.is_displayed(), what="the composition gone")
        self.assertEqual(self.textbox()[0]["value"], "ZoAnn")

    def test_screen_reader_reads_the_fields(self):
        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        self.keys().send_keys("Ann")
        self.wait_screen(at_field(0, "Ann"))
        box, _ = wait_for(lambda: (lambda b: b if b[0]["value"] == "Ann" else None)(self.textbox()), what="the value")
        self.assertEqual(box["name"], prompt(0).rstrip(":"))
        row, column = FIELDS[0]["row"], FIELDS[0]["column"] + len("Ann")
        for words in [f"up to {cells(0)} letters", f"Row {row}, column {column}"]:
            self.assertIn(words, box["description"])
        # A paste through the other fields: every prompt is said, in order.
        self.driver.execute_script("document.getElementById('announce').replaceChildren()")
        self.driver.execute_script(PASTE, "\r\n" + "".join(v + "\r\n" for v in FORM_KEYS[1:6]) + "555")
        phone = len(FIELDS) - 1
        self.wait_screen(at_field(phone, "555"))
        said = wait_for(lambda: (lambda s: s if prompt(phone) in s else None)(self.driver.execute_script(
            "return [...document.getElementById('announce').children].map((e) => e.textContent)")), what="the last prompt said")
        prompts = [prompt(i) for i in range(1, len(FIELDS))]
        self.assertEqual([p for p in said if p in prompts], prompts, said)
        box, tree = wait_for(lambda: (lambda b: b if b[0]["value"] == typed_value(phone, "555") else None)(self.textbox()),
                             what="the phone's value")
        self.assertEqual(box["name"], prompt(phone).rstrip(":"))
        self.assertIn(f"{cells(phone, '0')} digits", box["description"])
        # The screen's text as read: no fill dots, no empty field's punctuation.
        texts = [n["name"]["value"] for n in tree["nodes"]
                 if n.get("role", {}).get("value") == "StaticText" and n.get("name", {}).get("value")]
        self.assertTrue(any(t.startswith(prompt(phone)) for t in texts), texts)
        # Nothing of the part of the field not yet reached: the value the field keeps ends with
        # the literals that follow what was typed, the rest of the mask is not read.
        mask, start = FIELDS[phone]["mask"], FIELDS[phone]["column"] - 1
        kept = typed_value(phone, "555")
        while len(kept) < len(mask) and mask_literal(mask[len(kept)]) is not None:
            kept += mask_literal(mask[len(kept)])
        for t in texts:
            self.assertNotIn("\u00b7", t)
            if t.startswith(prompt(phone)):
                self.assertFalse(set(t[start + len(kept):]) & set(mask[len(kept):]), t)

    def test_full_screen(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.open("appform")
        self.wait_emulated(FORM_READY_MS)
        self.keys().send_keys("Ann")
        self.wait_screen(at_field(0, "Ann"))
        button = self.driver.find_element("id", "full-screen")
        self.assertTrue(button.is_displayed())
        button.click()
        wait_for(lambda: self.driver.execute_script("return document.fullscreenElement && document.fullscreenElement.id"),
                 what="full screen")
        measure = """
            const r = document.getElementById('stage').getBoundingClientRect(), c = document.getElementById('screen');
            return [[r.left, r.top, r.width, r.height], [innerWidth, innerHeight], [c.width, c.height], document.activeElement.id]"""
        # The program draws its next picture at the canvas's new size. A size passed through on
        # the way to full screen also has the canvas at the stage's size: the final one is the
        # one that two readings some frames apart agree on.
        def settled():
            first = self.driver.execute_script(measure)
            self.settle(5)
            second = self.driver.execute_script(measure)
            return second if first == second and second[2] == [round(second[0][2]), round(second[0][3])] else None
        stage, seen, canvas, focused = wait_for(settled, what="the picture at full screen's final size")
        width, height = seen
        # As large as the screen allows at 4:3, centred, at the screen's own pixels.
        self.assertAlmostEqual(stage[2], min(width, height * 4 / 3), delta=4)
        self.assertAlmostEqual(stage[2] * 3 / 4, stage[3], delta=1)
        self.assertAlmostEqual(stage[0] * 2 + stage[2], width, delta=2)
        self.assertEqual(canvas, [round(stage[2]), round(stage[3])])
        self.assertEqual(focused, "keys")
        # Esc comes back, and is not the program's (it would end the field).
        ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
        wait_for(lambda: not self.driver.execute_script("return document.fullscreenElement"), what="full screen left")
        self.keys().send_keys("e")
        self.wait_screen(at_field(0, "Anne"))

    def test_first_sight(self):
        # A heading and the instruction in view on a desktop; at the notice, the file as the
        # main action and what the notice asks in plain words, from notice.conf.
        self.open("appform")
        for id_ in ["instruction"]:
            self.assertTrue(self.driver.find_element("id", id_).is_displayed())
        self.assertEqual(self.driver.find_element("tag name", "h1").text, "Zantaru: application form and roster")
        self.assertEqual(self.driver.title, "Zantaru: application form and roster")
        self.assertTrue(self.driver.find_element("tag name", "h1").is_displayed())
        self.assertEqual(self.driver.find_element("id", "instruction").text, "Click the screen and type; Tab leaves it.")
        # A button for each program the build registered, in its order, the first chosen.
        with open(ARGS.programs) as f:
            registered = [line.split()[0] for line in f if line.split()[1:2] == ["web"]]
        buttons = self.driver.find_elements("css selector", "nav button")
        self.assertEqual([b.get_attribute("data-program") for b in buttons], registered)
        self.assertEqual([b.text for b in buttons], ["Application form", "Roster"])
        self.assertEqual(buttons[0].get_attribute("aria-pressed"), "true")
        self.wait_emulated(FORM_READY_MS)
        self.driver.execute_script(PASTE, "".join(v + "\r\n" for v in FORM_KEYS))
        help_ = self.driver.find_element("id", "notice-help")
        wait_for(help_.is_displayed, what="the notice's explanation")
        with open(ARGS.notice_conf) as f:
            v = dict(re.findall(r'(?m)^\s*([A-Z_]+)\s*=\s*"(.*)"\s*$', f.read()))
        text = help_.text
        for words in ['upload ("UL")', 'world headquarters ("WHQ")', "-ZANT.APP", *v.values()]:
            self.assertIn(words, text)
        # A screen reader hears it too: the explanation is in the accessibility tree.
        heard = wait_for(lambda: [n for n in self.accessible_names() if 'upload ("UL")' in n], what="the explanation heard")
        for words in ["-ZANT.APP", *v.values()]:
            self.assertIn(words, " ".join(heard))
        colours = self.driver.execute_script(
            "return ['download', 'full-screen'].map((id) => getComputedStyle(document.getElementById(id)).backgroundColor)")
        self.assertNotEqual(colours[0], colours[1], "Download stands out from the other buttons")
        self.assertLess(self.driver.find_element("id", "download").rect["x"],
                        self.driver.find_element("id", "full-screen").rect["x"])

    def test_paste_is_typed_whole(self):
        # One paste: a 40-character address (longer than the field) and the fields
        # after it, with CR LF, LF and CR line ends; far more than the PC's 15-key buffer.
        address = "Harbour Lane 12 Old Town Bay Area Northw"
        self.assertEqual(len(address), 40)
        rest = FORM_KEYS[3:]
        # Each control character other than the line ends drops itself, NUL included.
        pasted = (address[:2] + "\0" + address[2:10] + "\t\x1b" + address[10:] + "\r\n" + rest[0] + "\n" + rest[1] +
                  "\r" + rest[2] + "\0\r\n" + rest[3] + "\r\n")
        expected = headless_file("".join(v + "\r" for v in FORM_KEYS[:2]) + address + "\r" + "".join(v + "\r" for v in rest))
        self.assertIn(address[:cells(2)].encode() + b"\r\n", expected)

        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.open("appform")
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.address.rstrip("/"), "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        self.wait_emulated(FORM_READY_MS)
        # The first two fields from the clipboard with Ctrl-V, the rest in a paste event.
        self.driver.execute_async_script("navigator.clipboard.writeText(arguments[0]).then(arguments[1])",
                                         FORM_KEYS[0] + "\r\n" + FORM_KEYS[1] + "\r\n")
        self.driver.find_element("id", "stage").click()  # a click on the picture gives it the keys
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
        self.wait_screen(prompt(2))
        self.driver.execute_script(PASTE, pasted)
        self.assertEqual(self.download_bytes(), expected)

    def test_screen_text_is_read_and_copied(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        self.open("appform")
        self.driver.execute_script(RECORD_ANNOUNCEMENTS)
        self.wait_emulated(FORM_READY_MS)
        self.wait_screen(prompt(0))
        self.assertTrue(any(prompt(0) in n for n in self.accessible_names()), self.accessible_names())

        # Tab and Shift-Tab leave the running program for the page's controls.
        self.keys().send_keys(Keys.SHIFT + Keys.TAB)
        self.assertEqual(self.driver.execute_script("return document.activeElement.textContent"), "Roster")
        self.keys().send_keys(Keys.TAB)
        self.assertNotEqual(self.driver.execute_script("return document.activeElement.id"), "keys")
        self.assertNotIn("exit code", self.status())

        # While the program waits for a key, its text stays as it is, though the cursor blinks:
        # over a second of the program's own time, four blinks.
        self.driver.execute_script(
            "window.mirrorChanges = 0; new MutationObserver((m) => window.mirrorChanges += m.length)"
            ".observe(document.getElementById('mirror'), { childList: true, characterData: true, subtree: true })")
        self.wait_emulated(self.stats()["emulatedMs"] + 1000)
        self.assertEqual(self.driver.execute_script("return window.mirrorChanges"), 0)

        self.type_fields(FORM_KEYS)
        # The notice, as notice.conf fills it in: the page's program is built from the same file.
        lines = notice_lines(ARGS.notice_conf)
        self.assertEqual(len(lines), 4, lines)
        for line in lines:
            self.wait_screen(line)
        row = lines[0]
        self.assertTrue(any(row in n for n in self.accessible_names()), self.accessible_names())
        # What appeared was said, what was typed was not.
        said = " ".join(self.driver.execute_script("return window.said"))
        for text in [prompt(0), prompt(1), prompt(len(FIELDS) - 1), "Ok now you have to UL"]:
            self.assertIn(text, said)
        for value in FORM_KEYS:
            if not any(value in prompt(i) for i in range(len(FIELDS))):  # what a prompt says is said
                self.assertNotIn(value, said)

        # Selected with the mouse and copied, the notice's row is its text.
        self.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": self.address.rstrip("/"), "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        element = next(e for e in self.driver.find_elements("css selector", "#mirror > div") if "Ok now" in e.text or
                       "Ok now" in e.get_attribute("textContent"))
        width = element.size["width"]
        (ActionChains(self.driver).move_to_element_with_offset(element, -width // 2 + 1, 0).click_and_hold()
         .move_to_element_with_offset(element, width // 2 - 1, 0).release().perform())
        self.assertIn("Ok now you have", self.driver.execute_script("return String(document.getSelection())"))
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys("c").key_up(Keys.CONTROL).perform()
        copied = self.driver.execute_async_script(
            "navigator.clipboard.readText().then(arguments[0], (e) => arguments[0]('failed: ' + e))")
        self.assertEqual(copied.strip(), row)
        self.assertNotIn("exit code", self.status(), "Ctrl-C over a selection copies, it does not break")

    def test_page_says_what_it_needs(self):
        # Opened from a file: browsers refuse the page's modules there.
        self.driver.get("file://" + os.path.abspath(os.path.join(ARGS.page, "index.html")))
        said = wait_for(self.status, what="the status line")
        self.assertIn("opened from a file", said)
        self.assertIn("./dev run web", said)
        self.driver.get_log("browser")  # the browser's own complaint about the module
        # A browser without WebAssembly.
        script = self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                             {"source": "delete window.WebAssembly"})
        try:
            self.driver.get("about:blank")
            self.driver.get(self.address + "#appform")
            said = wait_for(self.status, what="the status line")
            self.assertIn("need WebAssembly", said)
            self.assertEqual(self.stats()["pictures"], 0)
        finally:
            self.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", script)

    def test_roster_scroll_is_not_announced(self):
        # The picture bounces; its text is in the page once, as first written, and not said.
        self.open("rosterview")
        wait_for(lambda: any(r.strip() for r in self.screen_rows()), what="the roster's text")
        self.driver.execute_script(RECORD_ANNOUNCEMENTS)
        self.driver.execute_script(
            "window.mirrorChanges = 0; new MutationObserver((m) => window.mirrorChanges += m.length)"
            ".observe(document.getElementById('mirror'), { childList: true, characterData: true, subtree: true })")
        before = self.driver.execute_script("return window.said.length")
        shots = self.driver.execute_async_script(CANVAS_LINES, 60)
        self.assertTrue(any(a[1:] != b[1:] for a, b in zip(shots, shots[1:])), "the picture moved")
        self.assertEqual(self.driver.execute_script("return window.mirrorChanges"), 0)
        self.assertEqual(self.driver.execute_script("return window.said.length"), before)

def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", default="")
    parser.add_argument("--headless-file", required=True)
    parser.add_argument("--server", default="")
    parser.add_argument("--address", default="", help="the page as another server serves it, instead of --page")
    parser.add_argument("--notice-conf", required=True)
    parser.add_argument("--programs", required=True, help="the web build's programs.txt: the registered programs")
    ARGS, rest = parser.parse_known_args()
    if not ARGS.page and not ARGS.address:
        print("skipped: the web build is switched off (WEB=off), so there is no page to test")
        return SKIP
    if not ARGS.address and not os.path.exists(os.path.join(ARGS.page, "index.html")):
        print(f"no page at {ARGS.page}: build it with ./dev build (the web build)")
        return 1
    # The facts as the page gets them: from the folder, or from the server that serves it.
    if ARGS.address:
        with urllib.request.urlopen(urllib.parse.urljoin(ARGS.address, "appform-facts.json"), timeout=30) as f:
            FIELDS.extend(json.load(f)["fields"])
    else:
        with open(os.path.join(ARGS.page, "appform-facts.json")) as f:
            FIELDS.extend(json.load(f)["fields"])
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
