#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page's picture in headless Chromium at device scales 1, 1.5 and 2: the canvas holds one
pixel for each device pixel it covers, at 4:3, and what the browser shows is the canvas's own
pixels, unfiltered (the program's sharp scaling is all the scaling there is); after the window
changes size it is so again.

Exit status 77 (skipped) when the web build is switched off.
"""
import argparse
import os
import sys
import unittest

from browser import start_chromium, start_server, wait_for

SKIP = 77
ARGS = None
FORM_READY_MS = 5000  # emulated time by which the title's fades are over


def start_browser(scale):
    return start_chromium(window=(1280, 900), scale=scale, console_log=True, script_timeout=60)


CANVAS = """
const c = document.getElementById('screen'), r = c.getBoundingClientRect();
return { width: c.width, height: c.height, x: r.x, y: r.y, cssWidth: r.width, cssHeight: r.height,
         scale: window.devicePixelRatio, pictures: window.pageStats.pictures,
         emulatedMs: window.pageStats.emulatedMs };
"""


# Until told to stop, every distinct picture the canvas holds at an animation frame (the
# form's cursor blinks, so a screenshot taken meanwhile shows one of them).
SAMPLE = """
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const states = window.canvasStates = { pictures: new Map(), stop: false, done: false };
function sample() {
  const d = context.getImageData(0, 0, canvas.width, canvas.height).data;
  let h = 2166136261;
  for (let i = 0; i < d.length; i += 4) h = Math.imul(h ^ (d[i] << 16 | d[i + 1] << 8 | d[i + 2]), 16777619) >>> 0;
  if (!states.pictures.has(h)) states.pictures.set(h, d);
  if (!states.stop) requestAnimationFrame(sample); else states.done = true;
}
requestAnimationFrame(sample);
"""

# The screenshot (a PNG in base64) against each picture sampled: the fewest pixels that differ.
COMPARE = """
const [png, done] = arguments;
const states = window.canvasStates;
states.stop = true;
const image = new Image();
image.onload = () => {
  const copy = new OffscreenCanvas(image.width, image.height).getContext('2d');
  copy.drawImage(image, 0, 0);
  const shown = copy.getImageData(0, 0, image.width, image.height).data;
  const finish = () => {
    let fewest = Infinity;
    for (const own of states.pictures.values()) {
      if (own.length !== shown.length) continue;
      let differing = 0;
      for (let i = 0; i < own.length; i += 4)
        if (own[i] !== shown[i] || own[i + 1] !== shown[i + 1] || own[i + 2] !== shown[i + 2]) ++differing;
      fewest = Math.min(fewest, differing);
    }
    done({ shownWidth: image.width, shownHeight: image.height, differing: fewest,
           pictures: states.pictures.size });
  };
  (function wait() { if (states.done) finish(); else setTimeout(wait, 20); })();
};
image.src = 'data:image/png;base64,' + png;
"""


class Picture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.address = start_server(ARGS.page, ARGS.server)

    @classmethod
    def tearDownClass(cls):
        cls.server.terminate()
        cls.server.wait()

    def shown_against_canvas(self, driver):
        """The screen where the canvas is, against the canvas's own pixels."""
        c = driver.execute_script(CANVAS)
        driver.execute_script(SAMPLE)
        # The screenshot is taken while the sampling runs: from its first picture until COMPARE.
        wait_for(lambda: driver.execute_script("return window.canvasStates.pictures.size > 0"),
                 what="the canvas sampled")
        shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
            "format": "png", "fromSurface": True,
            "clip": {"x": c["x"], "y": c["y"], "width": c["cssWidth"], "height": c["cssHeight"], "scale": 1}})
        return driver.execute_async_script(COMPARE, shot["data"])

    def assert_shown_unfiltered(self, driver, what):
        c = driver.execute_script(CANVAS)
        scale = c["scale"]
        self.assertEqual(c["width"] * 3, c["height"] * 4, f"{what}: a 4:3 canvas: {c}")
        self.assertAlmostEqual(c["cssWidth"] * scale, c["width"], delta=0.01, msg=f"{what}: {c}")
        self.assertAlmostEqual(c["cssHeight"] * scale, c["height"], delta=0.01, msg=f"{what}: {c}")
        r = self.shown_against_canvas(driver)
        self.assertEqual((r["shownWidth"], r["shownHeight"]), (c["width"], c["height"]), what)
        self.assertEqual(r["differing"], 0, f"{what}: pixels shown that differ from the canvas's ({r})")

    def test_canvas_shown_pixel_for_pixel(self):
        for scale in (1, 1.5, 2):
            with self.subTest(scale=scale):
                driver = start_browser(scale)
                try:
                    driver.get(self.address + "#appform")
                    wait_for(lambda: driver.execute_script(CANVAS)["emulatedMs"] >= FORM_READY_MS,
                             timeout=120, what="the form")
                    self.assert_shown_unfiltered(driver, f"scale {scale}")
                    before = driver.execute_script(CANVAS)["width"]
                    driver.set_window_size(900, 700)
                    wait_for(lambda: driver.execute_script(CANVAS)["width"] < before, what="a smaller canvas")
                    pictures = driver.execute_script(CANVAS)["pictures"]
                    wait_for(lambda: driver.execute_script(CANVAS)["pictures"] > pictures + 2,
                             what="the picture at the new size")
                    self.assert_shown_unfiltered(driver, f"scale {scale}, window resized")
                    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
                    self.assertEqual(errors, [], "console errors")
                finally:
                    driver.quit()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", default="")
    parser.add_argument("--server", required=True)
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
