#!/usr/bin/python3
"""The server's search page in a real browser (headless Chromium through
chromium-driver), against the real tolvaris-server on a random port over
stores indexed from samples/library plus one document with hostile names.

    web_page_test.py SERVER CLI SAMPLES_DIR WORK_DIR [SCREENSHOT_DIR]

Each step leaves a screenshot at 390x844 and 1440x900 in SCREENSHOT_DIR.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as ec
from selenium.webdriver.support.ui import WebDriverWait

SERVER, CLI, SAMPLES, WORK = sys.argv[1:5]
SHOTS = sys.argv[5] if len(sys.argv) > 5 else os.path.join(WORK, "screenshots")
del sys.argv[1:]

USER, PASSWORD = "coach", "right horse battery"
HOSTILE_TAG = "<img src=x onerror=\"window.__pwned=1\"> zyxhostile tag"
HOSTILE_FILE = "<img src=x onerror=window.__pwned=2> Hostile.docx"
HOSTILE_COLLECTION = "<svg onload=window.__pwned=3>"
PHONE, DESKTOP = (390, 844), (1440, 900)

sys.path.insert(0, SAMPLES + "/..")
import make_library as docs  # noqa: E402  (the sample library's own .docx writer)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def hostile_document():
    body = docs.para([docs.run("The zyxhostile marker "),
                      docs.run("is read aloud in every round", underline=True, highlight=True),
                      docs.run(" and "), docs.run("emphasised", emphasis=True), docs.run(".")])
    return [docs.para([docs.run("Hostile Pocket")], "Heading1"),
            docs.para([docs.run(HOSTILE_TAG)], "Heading4"),
            docs.para([docs.run("Mallory 21", bold=True), docs.run(" (<script>window.__pwned=4</script>)")]),
            body]


def build_library(root):
    for entry in os.listdir(SAMPLES):
        source = os.path.join(SAMPLES, entry)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(root, entry))
    docs.write_docx(os.path.join(root, HOSTILE_COLLECTION, HOSTILE_FILE), hostile_document())
    for entry in sorted(os.listdir(root)):
        subprocess.run([CLI, "update", os.path.join(root, entry)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Server:
    def __init__(self, root, users, ttl=None):
        self.port = free_port()
        command = [SERVER, "--library", root, "--users", users,
                   "--listen", f"127.0.0.1:{self.port}"]
        if ttl:
            command += ["--token-ttl", str(ttl)]
        self.process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.url = f"http://127.0.0.1:{self.port}"
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                urllib.request.urlopen(self.url + "/healthz", timeout=1)
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("the server did not start")

    def login(self):
        request = urllib.request.Request(self.url + "/api/login", method="POST",
                                         data=json.dumps({"username": USER, "password": PASSWORD}).encode())
        return json.load(urllib.request.urlopen(request))["token"]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def make_driver(downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", f"--user-data-dir={tempfile.mkdtemp(dir=WORK)}",
                 f"--window-size={DESKTOP[0]},{DESKTOP[1]}"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(WORK, exist_ok=True)
        os.makedirs(SHOTS, exist_ok=True)
        cls.tmp = tempfile.mkdtemp(dir=WORK)
        cls.root = os.path.join(cls.tmp, "library")
        os.makedirs(cls.root)
        build_library(cls.root)
        cls.users = os.path.join(cls.tmp, "users")
        subprocess.run([SERVER, "adduser", cls.users, USER], input=PASSWORD + "\n", text=True,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.server = Server(cls.root, cls.users)
        cls.downloads = os.path.join(cls.tmp, "downloads")
        os.makedirs(cls.downloads)
        cls.driver = make_driver(cls.downloads)
        cls.driver.execute_cdp_cmd("Browser.grantPermissions", {
            "origin": cls.server.url, "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
        cls.wait = WebDriverWait(cls.driver, 10)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # ---- helpers ----

    def el(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def viewport(self, size):
        width, height = size
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})

    def shoot(self, step):
        for size in (PHONE, DESKTOP):
            self.viewport(size)
            time.sleep(0.2)  # the preview frame lays out again at the new width
            self.driver.save_screenshot(os.path.join(SHOTS, f"{step}-{size[0]}x{size[1]}.png"))
        self.viewport(DESKTOP)

    def open_page(self):
        self.driver.get(self.server.url + "/")
        self.wait.until(lambda d: d.execute_script("return document.readyState") == "complete")

    def log_in(self, password=PASSWORD):
        self.wait.until(ec.visibility_of_element_located((By.ID, "login-form")))
        self.el("username").clear()
        self.el("username").send_keys(USER)
        self.el("password").clear()
        self.el("password").send_keys(password + Keys.ENTER)

    def logged_in(self):
        self.open_page()
        if self.el("login-view").is_displayed():
            self.log_in()
        self.wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "#collections input"))

    def search(self, text):
        box = self.el("query")
        box.clear()
        box.send_keys(text + Keys.ENTER)
        self.wait.until(lambda d: "result" in self.el("result-count").text or "No" in self.el("result-count").text)

    def result_count(self):
        """The rows in the list, once every row the count names is there."""
        shown = int(self.el("result-count").text.split()[0]) if self.el("result-count").text[0].isdigit() else 0
        self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#results > li")) == shown)
        return shown

    def preview_text(self):
        self.wait.until(lambda d: d.execute_script(
            "return document.getElementById('preview').srcdoc.length") > 0)
        return self.driver.execute_script("return document.getElementById('preview').srcdoc")

    def cli_results(self, text, *options):
        reply = subprocess.run([CLI, "remote", "--server", self.server.url, "--user", USER, "search",
                                "--json", *options, text], env=dict(os.environ, TOLVARIS_PASSWORD=PASSWORD),
                               check=True, capture_output=True, text=True)
        return json.loads(reply.stdout)

    def cli_count(self, text, *options):
        return len(self.cli_results(text, *options))

    def shown_rows(self):
        """(tag, copies) of every row in the list, copies 1 without a badge."""
        return self.driver.execute_script("""
            return [...document.querySelectorAll('#results > li')].map(li => [
              li.querySelector('.tag').textContent,
              Number((li.querySelector('.badge.dupes') || {textContent: '×1'}).textContent.slice(1))]);""")

    def assert_nothing_ran(self):
        self.assertIsNone(self.driver.execute_script("return window.__pwned"))
        self.assertEqual(self.driver.find_elements(By.CSS_SELECTOR, "img, svg, script:not([src])"), [])

    # ---- steps ----

    def test_01_wrong_password_is_refused_then_right_one_logs_in(self):
        self.open_page()
        self.shoot("01-login")
        self.log_in("not the password")
        self.wait.until(lambda d: "Invalid username or password" in self.el("login-message").text)
        self.assertTrue(self.el("login-view").is_displayed())
        self.shoot("02-login-refused")
        self.log_in()
        self.wait.until(ec.visibility_of_element_located((By.ID, "library-view")))
        self.wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#collections input")) == 6)
        token = self.driver.execute_script("return sessionStorage.getItem('tolvaris.token')")
        self.assertTrue(token)
        self.assertNotIn(token, self.driver.current_url)
        self.assertEqual(self.driver.get_cookies(), [])
        self.shoot("03-logged-in")

    def test_02_search_count_matches_the_command_line_client(self):
        self.logged_in()
        copies_seen = False
        for text, options, cli_options in [
            ("resilience", {}, []),
            ("resilience", {"text": "all"}, ["--all-text"]),
            ("capacity markets; brownout", {"text": "all", "sort": "date"}, ["--all-text", "--sort", "date"]),
            ("resilience", {"hide-dupes": False, "text": "all"}, ["--all-text", "--show-duplicates"]),
        ]:
            with self.subTest(text=text, options=options):
                self.driver.execute_script(
                    "document.getElementById('text').value = arguments[0];"
                    "document.getElementById('sort').value = arguments[1];"
                    "document.getElementById('hide-dupes').checked = arguments[2];",
                    options.get("text", "ul"), options.get("sort", "relevance"), options.get("hide-dupes", True))
                self.search(text)
                self.result_count()
                expected = [[r["raw_header"], max(r["duplicate_count"], r["db_frequency"])]
                            for r in self.cli_results(text, *cli_options)]
                # The same rows in the same order, with the same copies badges.
                self.assertEqual(self.shown_rows(), expected)
                copies_seen = copies_seen or any(copies > 1 for _, copies in expected)
        self.assertTrue(copies_seen, "no row of the sample library shows its copies")
        self.shoot("04-search")

    def test_03_ticked_collections_limit_the_search(self):
        self.logged_in()
        self.driver.execute_script("document.getElementById('text').value = 'all'")
        for box in self.driver.find_elements(By.CSS_SELECTOR, "#collections input"):
            if box.is_selected() != (box.get_attribute("data-name") == "Energy"):
                box.click()
        self.search("resilience")
        files = {li.find_element(By.CSS_SELECTOR, ".badge.doc").text
                 for li in self.driver.find_elements(By.CSS_SELECTOR, "#results > li")}
        self.assertTrue(files)
        self.assertTrue(files <= {"Grid Storage Aff.docx", "Grid Storage Answers.docx"}, files)
        self.assertEqual(self.result_count(), self.cli_count("resilience", "--all-text", "--db", "Energy"))
        self.shoot("05-one-collection")
        for box in self.driver.find_elements(By.CSS_SELECTOR, "#collections input"):
            if not box.is_selected():
                box.click()

    def test_04_preview_read_mode_and_keyboard(self):
        self.logged_in()
        self.driver.execute_script("document.getElementById('text').value = 'all'")
        self.search("resilience")
        first = self.preview_text()
        self.assertIn('class="search-hl-0"', first)
        self.assertIn("resilience", first.lower())
        self.assertEqual(self.el("result-0").get_attribute("aria-current"), "true")
        self.shoot("06-preview")
        self.el("query").send_keys(Keys.ARROW_DOWN)
        self.wait.until(lambda d: self.el("result-1").get_attribute("aria-current") == "true")
        self.wait.until(lambda d: self.preview_text() != first)
        self.el("query").send_keys(Keys.ARROW_UP)
        self.wait.until(lambda d: self.el("result-0").get_attribute("aria-current") == "true")
        self.wait.until(lambda d: self.preview_text() == first)
        self.el("read-mode").click()
        self.wait.until(lambda d: 'class="read-mode"' in self.preview_text())
        self.shoot("07-read-mode")
        self.el("read-mode").click()
        self.wait.until(lambda d: 'class="read-mode"' not in self.preview_text())
        # The dark scheme: the page's palette and the preview's pane follow it.
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        self.wait.until(lambda d: "background: #181825" in self.preview_text())
        self.assertEqual(self.driver.execute_script(
            "return getComputedStyle(document.body).backgroundColor"), "rgb(30, 30, 46)")
        self.shoot("07-dark")
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        self.wait.until(lambda d: "background: #FAFAFA" in self.preview_text())
        # The frame runs no script and shares nothing with the page.
        self.assertEqual(self.el("preview").get_attribute("sandbox"), "")

    def test_05_copy_puts_formatted_html_and_plain_text_on_the_clipboard(self):
        self.logged_in()
        self.driver.execute_script("document.getElementById('text').value = 'all'")
        self.search("resilience")
        self.preview_text()
        self.wait.until(lambda d: self.el("copy").is_enabled())
        self.el("copy").click()
        self.wait.until(lambda d: self.el("action-message").text == "Copied.")
        clip = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            navigator.clipboard.read().then(async (items) => {
              const out = {};
              for (const type of items[0].types) out[type] = await (await items[0].getType(type)).text();
              done(out);
            }).catch((e) => done({error: String(e)}));""")
        self.assertNotIn("error", clip)
        self.assertIn("text/html", clip)
        self.assertIn("text/plain", clip)
        self.assertIn("pmd-underline", clip["text/html"])
        self.assertIn("pmd-cite", clip["text/html"])
        self.assertNotIn("<", clip["text/plain"].split("\n")[0])
        tag = self.el("result-0").find_element(By.CSS_SELECTOR, ".tag").text
        self.assertTrue(clip["text/plain"].startswith(tag), (tag, clip["text/plain"][:80]))
        self.shoot("08-copied")

    def test_06_open_doc_downloads_the_document(self):
        self.logged_in()
        self.driver.execute_script("document.getElementById('text').value = 'all'")
        self.search("resilience")
        name = self.el("result-0").find_element(By.CSS_SELECTOR, ".badge.doc").text
        self.wait.until(lambda d: self.el("open-doc").is_enabled())
        self.el("open-doc").click()
        target = os.path.join(self.downloads, name)
        deadline = time.time() + 10
        while not os.path.exists(target) and time.time() < deadline:
            time.sleep(0.1)
        time.sleep(0.3)
        self.assertTrue(os.path.exists(target), os.listdir(self.downloads))
        original = os.path.join(self.root, "Energy", name)
        with open(target, "rb") as got, open(original, "rb") as want:
            self.assertEqual(got.read(), want.read())
        self.assertEqual(self.driver.execute_script(
            "return performance.getEntriesByType('resource').filter(e => e.name.includes('token')).length"), 0)
        self.shoot("09-downloaded")

    def test_07_hostile_names_show_as_text_and_run_nothing(self):
        self.logged_in()
        names = [box.get_attribute("data-name")
                 for box in self.driver.find_elements(By.CSS_SELECTOR, "#collections input")]
        self.assertIn(HOSTILE_COLLECTION, names)
        self.assertIn(HOSTILE_COLLECTION, self.el("collections").text)
        self.search("zyxhostile")
        self.assertEqual(self.result_count(), 1)
        item = self.el("result-0")
        self.assertIn(HOSTILE_TAG, item.find_element(By.CSS_SELECTOR, ".tag").text)
        self.assertEqual(item.find_element(By.CSS_SELECTOR, ".badge.doc").text, HOSTILE_FILE)
        page = self.preview_text()
        self.assertIn("&lt;img src=x onerror=", page)
        self.assertNotIn("<img", page)
        self.assertNotIn("<script>", page.split("</style>")[1])
        # Whatever the frame holds, it may run nothing: hover and wait for handlers.
        self.driver.execute_script("document.querySelectorAll('#results li, #collections li')"
                                   ".forEach(e => e.dispatchEvent(new MouseEvent('mouseover', {bubbles: true})))")
        time.sleep(0.3)
        self.assert_nothing_ran()
        self.shoot("10-hostile")

    def test_08_phone_width_has_no_horizontal_scroll(self):
        self.logged_in()
        self.driver.execute_script("document.getElementById('text').value = 'all'")
        self.search("resilience")
        self.preview_text()
        for width in (360, 390):
            with self.subTest(width=width):
                self.viewport((width, 800))
                time.sleep(0.2)
                scroll, client = self.driver.execute_script(
                    "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
                self.assertLessEqual(scroll, client)
        self.viewport(DESKTOP)

    def test_09_log_out_returns_to_the_login_and_forgets_the_token(self):
        self.logged_in()
        self.el("logout").click()
        self.wait.until(ec.visibility_of_element_located((By.ID, "login-form")))
        self.assertIsNone(self.driver.execute_script("return sessionStorage.getItem('tolvaris.token')"))
        self.shoot("11-logged-out")

    def test_10_an_expired_token_returns_to_the_login(self):
        # A second server with the same users and secret issues tokens that last one second.
        short = Server(self.root, self.users, ttl=1)
        try:
            token = short.login()
        finally:
            short.stop()
        time.sleep(1.5)
        self.open_page()
        self.driver.execute_script("sessionStorage.setItem('tolvaris.token', arguments[0])", token)
        self.open_page()
        self.wait.until(ec.visibility_of_element_located((By.ID, "login-form")))
        self.assertIn("session has ended", self.el("login-message").text)
        self.assertIsNone(self.driver.execute_script("return sessionStorage.getItem('tolvaris.token')"))
        self.shoot("12-expired")

    def test_11_page_headers_and_no_third_party_requests(self):
        reply = urllib.request.urlopen(self.server.url + "/")
        csp = reply.headers["Content-Security-Policy"]
        self.assertIn("script-src 'self'", csp)
        self.assertIn("frame-ancestors 'none'", csp)
        self.assertNotIn("unsafe-inline", csp.split("script-src")[1].split(";")[0])
        self.assertEqual(reply.headers["X-Content-Type-Options"], "nosniff")
        self.logged_in()
        self.search("resilience")
        self.preview_text()
        origins = self.driver.execute_script(
            "return performance.getEntriesByType('resource').map(e => new URL(e.name).origin)")
        self.assertTrue(all(origin == self.server.url for origin in origins), origins)
        errors = [entry for entry in self.driver.get_log("browser") if entry["level"] == "SEVERE"
                  and "401" not in entry["message"] and "favicon" not in entry["message"]]
        self.assertEqual(errors, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
