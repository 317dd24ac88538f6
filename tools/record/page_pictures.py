#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Pictures of the web page in headless Chromium, for the README:

    page_pictures.py PAGE_DIR OUT_DIR
writes page-appform.png (the form half filled in at 1280x800), page-rosterview.png (the roster
at 1280x800) and page-phone.png (the form on a 375-pixel-wide phone screen).
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from browser import start_chromium, start_server, wait_for  # noqa: E402


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    page, out = sys.argv[1], sys.argv[2]
    from selenium.webdriver.common.keys import Keys
    server, address = start_server(page)
    driver = start_chromium(flags=["--hide-scrollbars"])
    stats = lambda: driver.execute_script("return window.pageStats")
    # The viewport, not the window, is what the pictures show.
    viewport = lambda w, h: driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": w, "height": h, "deviceScaleFactor": 1, "mobile": w < 600})
    try:
        viewport(1280, 800)
        driver.get(address + "#appform")
        wait_for(lambda: stats()["emulatedMs"] >= 5000)
        keys = driver.find_element("id", "keys")  # the input element the picture hands keys to
        for value in ["Ann Example", "ANNEX", "Harbour Lane"]:
            keys.send_keys(value + Keys.ENTER)
        keys.send_keys("VG")
        time.sleep(1)
        driver.save_screenshot(os.path.join(out, "page-appform.png"))

        driver.get("about:blank")
        driver.get(address + "#rosterview")
        wait_for(lambda: stats()["emulatedMs"] >= 1500)
        driver.save_screenshot(os.path.join(out, "page-rosterview.png"))

        viewport(375, 740)
        driver.get("about:blank")
        driver.get(address + "#appform")
        wait_for(lambda: stats()["emulatedMs"] >= 5500)
        driver.save_screenshot(os.path.join(out, "page-phone.png"))
    finally:
        driver.quit()
        server.terminate()


if __name__ == "__main__":
    main()
