"""Opens a page in headless Chromium and waits until an element of it shows a text.

  browser_page.py URL ELEMENT_ID TEXT [SECONDS]

Starts /usr/bin/chromium headless on URL with a private profile, talks to it over the DevTools
protocol (a websocket, through the websockets library) and reads the element's text until it holds
TEXT. Prints "shown: <element text>" and "ok" on success; exits 1 when the time is up.
Its Page and run_in_chromium drive other page tests too (api_page.py).
"""
import asyncio
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import websockets

CHROMIUM = "/usr/bin/chromium"


def devtools_port(profile, process, deadline):
    active = os.path.join(profile, "DevToolsActivePort")
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise SystemExit("chromium ended with status %d" % process.returncode)
        try:
            with open(active) as f:
                first = f.readline().strip()
            if first:
                return int(first)
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    raise SystemExit("chromium opened no DevTools port")


def page_socket(port, url, deadline):
    while time.monotonic() < deadline:
        with urllib.request.urlopen("http://127.0.0.1:%d/json/list" % port, timeout=5) as answer:
            targets = json.load(answer)
        for target in targets:
            if target.get("type") == "page" and target.get("url", "").startswith(url):
                return target["webSocketDebuggerUrl"]
        time.sleep(0.05)
    raise SystemExit("chromium shows no page for %s" % url)


class Page:
    """One page of Chromium over the DevTools protocol: evaluates expressions in it."""

    def __init__(self, devtools):
        self.devtools = devtools
        self.call = 0

    async def evaluate(self, expression):
        self.call += 1
        await self.devtools.send(json.dumps({"id": self.call, "method": "Runtime.evaluate",
                                             "params": {"expression": expression, "returnByValue": True}}))
        while True:
            reply = json.loads(await asyncio.wait_for(self.devtools.recv(), 10))
            if reply.get("id") == self.call:
                return reply.get("result", {}).get("result", {}).get("value")

    async def wait_for(self, expression, what, deadline):
        """Evaluates `expression` until it gives a true value, and returns that value."""
        value = None
        while time.monotonic() < deadline:
            value = await self.evaluate(expression)
            if value:
                return value
            await asyncio.sleep(0.05)
        raise SystemExit("the page never showed %s (last value %r)" % (what, value))


async def wait_for_text(page, element, text, deadline):
    expression = "(document.getElementById(%s) || {}).textContent || ''" % json.dumps(element)
    shown = await page.evaluate(expression) or ""
    while text not in shown:
        if time.monotonic() > deadline:
            raise SystemExit("the page never showed %r; it showed %r" % (text, shown))
        await asyncio.sleep(0.05)
        shown = await page.evaluate(expression) or ""
    return shown


def run_in_chromium(url, seconds, steps):
    """Opens `url` in headless Chromium with a private profile and runs `steps` (an async function of
    a Page and the deadline) on it; Chromium ends afterwards, also on failure."""
    deadline = time.monotonic() + seconds
    profile = tempfile.mkdtemp(prefix="browser_page.")
    process = subprocess.Popen(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
         "--disable-extensions", "--disable-background-networking", "--remote-debugging-port=0",
         "--user-data-dir=" + profile, url],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    async def on_page(socket_url):
        async with websockets.connect(socket_url, max_size=None, ping_interval=None) as devtools:
            return await steps(Page(devtools), deadline)

    try:
        port = devtools_port(profile, process, deadline)
        return asyncio.run(on_page(page_socket(port, url, deadline)))
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(profile, ignore_errors=True)


def main():
    url, element, text = sys.argv[1], sys.argv[2], sys.argv[3]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 30
    shown = run_in_chromium(url, seconds, lambda page, deadline: wait_for_text(page, element, text, deadline))
    print("shown: %s" % shown, flush=True)
    print("ok", flush=True)


if __name__ == "__main__":
    main()
