"""Uploads an image from headless Chromium as the web application does: a FormData with a text
field and the image as a Blob, posted with fetch.

  browser_upload.py BASE_URL SIZE [SECONDS]

Opens BASE_URL (the gateway itself, so that the upload is same-origin) and posts SIZE bytes, byte i
being (i * 31 + 7) % 256, as the part "file" to BASE_URL/v2/mender/upload. Prints "answer: <status>
<body>" and "ok" when the status is 200; exits 1 otherwise or when the time is up.
"""
import asyncio
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import websockets

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from browser_page import CHROMIUM, devtools_port, page_socket  # noqa: E402

UPLOAD = """(async () => {
  const bytes = new Uint8Array(%d);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) %% 256;
  const form = new FormData();
  form.append("note", "not the image");
  form.append("file", new Blob([bytes], {type: "application/octet-stream"}), "image.mender");
  const answer = await fetch("/v2/mender/upload", {method: "POST", body: form});
  return answer.status + " " + await answer.text();
})()"""


async def evaluate(devtools, call, expression, deadline):
    await devtools.send(json.dumps({"id": call, "method": "Runtime.evaluate", "params": {
        "expression": expression, "awaitPromise": True, "returnByValue": True}}))
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise SystemExit("no answer from the page in time")
        reply = json.loads(await asyncio.wait_for(devtools.recv(), left))
        if reply.get("id") == call:
            return reply.get("result", {})


async def upload(socket_url, base, size, deadline):
    async with websockets.connect(socket_url, max_size=None, ping_interval=None) as devtools:
        # The target shows the address before its document has it: wait for the gateway's own page.
        call = 0
        while True:
            call += 1
            shown = await evaluate(devtools, call, "location.origin + ' ' + document.readyState", deadline)
            if shown.get("result", {}).get("value", "") == base + " complete":
                break
            await asyncio.sleep(0.05)
        result = await evaluate(devtools, call + 1, UPLOAD % size, deadline)
        if "exceptionDetails" in result:
            raise SystemExit("the upload failed in the page: %s" % json.dumps(result["exceptionDetails"]))
        return result.get("result", {}).get("value", "")


def main():
    base, size = sys.argv[1], int(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 60
    deadline = time.monotonic() + seconds
    profile = tempfile.mkdtemp(prefix="browser_upload.")
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--no-default-browser-check",
             "--disable-extensions", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--remote-debugging-port=0", "--user-data-dir=" + profile]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")
    process = subprocess.Popen([CHROMIUM] + flags + [base + "/"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        port = devtools_port(profile, process, deadline)
        answer = asyncio.run(upload(page_socket(port, base, deadline), base, size, deadline))
        print("answer: %s" % answer, flush=True)
        if not answer.startswith("200 "):
            sys.exit(1)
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
