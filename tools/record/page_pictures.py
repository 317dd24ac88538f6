#!/usr/bin/python3
"""Pictures of the web page in headless Chromium, for the README:

    page_pictures.py PAGE_DIR OUT_DIR
writes page-appform.png (the form half filled in at 1280x800), page-rosterview.png (the roster
at 1280x800) and page-phone.png (the form on a 375-pixel-wide phone screen).
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "platform", "hosts", "web", "serve.py")


def wait_for(condition, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.05)
    raise RuntimeError("the page did not get there in time")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    page, out = sys.argv[1], sys.argv[2]
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.keys import Keys
    server = subprocess.Popen([sys.executable, SERVER, page, "0", "--quiet"], stdout=subprocess.PIPE, text=True)
    address = server.stdout.readline().strip()
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars"]:
        options.add_argument(a)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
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
