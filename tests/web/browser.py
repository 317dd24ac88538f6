# SPDX-License-Identifier: GPL-2.0-or-later
"""What the scripts that drive the page in a browser share: the page's server on 127.0.0.1,
headless Chromium through Selenium with Debian's chromium and chromedriver, and waiting for a
condition. Used by the browser tests here, tools/record/page_pictures.py and
bench/web/measure_web.py."""
import os
import subprocess
import sys
import time

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "hosts", "web", "serve.py")


def start_server(folder, server=SERVER):
    """Serves `folder` on a free port of 127.0.0.1; returns the process and the page's address."""
    process = subprocess.Popen([sys.executable, server, folder, "0", "--quiet"], stdout=subprocess.PIPE, text=True)
    address = process.stdout.readline().strip()
    if not address.startswith("http://"):
        process.kill()
        process.wait()
        raise RuntimeError("the page server did not start")
    return process, address


def start_chromium(window=None, scale=None, downloads=None, flags=(), console_log=False, script_timeout=None):
    """Headless Chromium: `window` (width, height) in CSS pixels, `scale` the device scale,
    `downloads` the folder downloads land in without asking; `flags` more command-line flags.
    The driver's `service` is the chromedriver process the browser runs under."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", *flags]:
        options.add_argument(flag)
    if window:
        options.add_argument(f"--window-size={window[0]},{window[1]}")
    if scale is not None:
        options.add_argument(f"--force-device-scale-factor={scale}")
    if downloads:
        options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                  "download.prompt_for_download": False})
    if console_log:
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    if downloads:
        driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    if script_timeout:
        driver.set_script_timeout(script_timeout)
    return driver


def wait_for(condition, timeout=60, what="a condition", every=0.05):
    """The first true value of condition(), polled every `every` seconds; fails after `timeout`."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(every)
    raise AssertionError(f"timed out waiting for {what}")
