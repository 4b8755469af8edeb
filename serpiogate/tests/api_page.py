"""The API page as a newcomer first meets it, in headless Chromium.

  api_page.py --binary path/to/serpiogate --static folder

Starts the gateway with -swagger on a free port, opens /swagger/index.html and checks that the page
loaded "doc.json", shows the tag of every area that the document names, and that "Try it out" and
"Execute" on GET /v2/system/time show a 200 answer. Prints each step and "ok"; exits 1 on failure.
"""
import json
import os
import random
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_page  # noqa: E402

OPERATION_PATH = "/v2/system/time"
OPERATION_TAG = "system"


def free_port():
    # Below the kernel's ephemeral range (32768 on), so that no client connection takes it meanwhile.
    for _ in range(50):
        port = random.randint(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise SystemExit("no free port")


def start_gateway(binary, folder, deadline):
    """The gateway on a free port and its document; a gateway that ends before it answers (its port
    taken meanwhile) is started again on another, a few times."""
    env = dict(os.environ, AMPLIFIER_CONFIGURATION_FILE_PATH="/nonexistent/amplifier.json")
    for _ in range(5):
        port = free_port()
        gateway = subprocess.Popen([binary, "-port", str(port), "-static", folder, "-swagger"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        while time.monotonic() < deadline and gateway.poll() is None:
            try:
                with urllib.request.urlopen("http://127.0.0.1:%d/swagger/doc.json" % port, timeout=5) as answer:
                    return gateway, port, json.load(answer)
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.05)
        stop(gateway)
    raise SystemExit("the gateway did not stay up")


def stop(gateway):
    gateway.terminate()
    try:
        gateway.wait(10)
    except subprocess.TimeoutExpired:
        gateway.kill()
        gateway.wait()


# The operation's block on the page, found by its method and path ("" until it is there).
FIND_OPERATION = """(() => {
  for (const block of document.querySelectorAll('.opblock-get')) {
    const path = block.querySelector('.opblock-summary-path');
    if (!path) continue;
    const shown = path.getAttribute('data-path') || path.textContent.replace(/\\u200b/g, '');
    if (shown === %s) return block;
  }
  return null;
})()""" % json.dumps(OPERATION_PATH)


def in_operation(body):
    """An expression that runs `body` with `block`, the operation's block, or gives '' without it."""
    return "(() => { const block = %s; if (!block) return ''; %s })()" % (FIND_OPERATION, body)


async def steps(page, deadline, tags):
    loaded = await page.wait_for(
        "performance.getEntriesByType('resource').some(e => e.name.endsWith('/swagger/doc.json')) && "
        "document.querySelectorAll('.opblock-tag').length > 0 ? "
        "JSON.stringify([...document.querySelectorAll('.opblock-tag')].map(t => t.getAttribute('data-tag'))) : ''",
        "the tags of doc.json", deadline)
    shown = json.loads(loaded)
    missing = sorted(set(tags) - set(shown))
    if missing:
        raise SystemExit("the page shows no tag for %s; it shows %s" % (missing, shown))
    print("doc.json loaded; tags shown: %s" % " ".join(shown), flush=True)

    # Every section starts collapsed: open the area, then the operation, as a reader does.
    await page.evaluate("document.querySelector('.opblock-tag[data-tag=%s]').click()" % json.dumps(OPERATION_TAG))
    await page.wait_for(in_operation("return 'there';"), "GET %s" % OPERATION_PATH, deadline)
    await page.evaluate(in_operation(
        "(block.querySelector('.opblock-summary-control') || block.querySelector('.opblock-summary')).click(); return 'x';"))
    await page.wait_for(in_operation(
        "const b = block.querySelector('.try-out__btn'); if (!b) return ''; b.click(); return 'clicked';"),
        "the Try it out button", deadline)
    await page.wait_for(in_operation(
        "const b = block.querySelector('button.execute'); if (!b) return ''; b.click(); return 'clicked';"),
        "the Execute button", deadline)
    status = await page.wait_for(in_operation(
        "const s = block.querySelector('.live-responses-table .response .response-col_status'); "
        "return s ? s.textContent.trim() : '';"),
        "an answer of GET %s" % OPERATION_PATH, deadline)
    body = await page.evaluate(in_operation(
        "const b = block.querySelector('.live-responses-table .response-col_description pre'); "
        "return b ? b.textContent : '';"))
    print("GET %s answered %s: %s" % (OPERATION_PATH, status, " ".join((body or "").split())), flush=True)
    if status != "200":
        raise SystemExit("GET %s answered %s, not 200" % (OPERATION_PATH, status))


def main():
    args = dict(zip(sys.argv[1::2], sys.argv[2::2]))
    deadline = time.monotonic() + 90
    gateway, port, doc = start_gateway(args["--binary"], args["--static"], deadline)
    try:
        tags = sorted({op["tags"][0] for operations in doc["paths"].values() for op in operations.values()})
        url = "http://127.0.0.1:%d/swagger/index.html" % port
        browser_page.run_in_chromium(url, max(10.0, deadline - time.monotonic()),
                                     lambda page, until: steps(page, until, tags))
    finally:
        stop(gateway)
    print("ok", flush=True)


if __name__ == "__main__":
    main()
