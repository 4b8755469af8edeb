"""Opens a page in headless Chromium and waits until an element of it shows a text.

  browser_page.py URL ELEMENT_ID TEXT [SECONDS]

Starts /usr/bin/chromium headless on URL with a private profile, talks to it over the DevTools
protocol (a websocket, through the websockets library) and reads the element's text until it holds
TEXT. Prints "shown: <element text>" and "ok" on success; exits 1 when the time is up.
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


async def wait_for_text(socket_url, element, text, deadline):
    expression = "(document.getElementById(%s) || {}).textContent || ''" % json.dumps(element)
    async with websockets.connect(socket_url, max_size=None, ping_interval=None) as devtools:
        call = 0
        shown = ""
        while time.monotonic() < deadline:
            call += 1
            await devtools.send(json.dumps({"id": call, "method": "Runtime.evaluate",
                                            "params": {"expression": expression, "returnByValue": True}}))
            while True:
                reply = json.loads(await asyncio.wait_for(devtools.recv(), 10))
                if reply.get("id") == call:
                    break
            shown = reply.get("result", {}).get("result", {}).get("value", "")
            if text in shown:
                return shown
            await asyncio.sleep(0.05)
        raise SystemExit("the page never showed %r; it showed %r" % (text, shown))


def main():
    url, element, text = sys.argv[1], sys.argv[2], sys.argv[3]
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 30
    deadline = time.monotonic() + seconds
    profile = tempfile.mkdtemp(prefix="browser_page.")
    process = subprocess.Popen(
        [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
         "--disable-extensions", "--disable-background-networking", "--remote-debugging-port=0",
         "--user-data-dir=" + profile, url],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        port = devtools_port(profile, process, deadline)
        shown = asyncio.run(wait_for_text(page_socket(port, url, deadline), element, text, deadline))
        print("shown: %s" % shown, flush=True)
        print("ok", flush=True)
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    main()
