"""Websocket clients for the gateway's hub tests, on a client library that is not the gateway's.

  ws_client.py order URL CLIENTS COUNT     CLIENTS clients each read COUNT messages, in order
  ws_client.py limit URL                   a 512-byte message passes, a 513-byte one closes with 1009
  ws_client.py slow URL COUNT              one client stops reading, the other reads COUNT messages
  ws_client.py close URL CODE              connects and closes with CODE
  ws_client.py idle URL SECONDS            stays idle, answering pings, then reads one message

Prints "ready" once connected, then "ok" when everything went as expected; exits 1 otherwise.
"""
import asyncio
import socket
import sys
from urllib.parse import urlparse

import websockets


def ready():
    print("ready", flush=True)


async def expect_in_order(ws, count):
    for i in range(count):
        message = await asyncio.wait_for(ws.recv(), 20)
        if not message.startswith("m%d " % i) and message != "m%d" % i:
            raise SystemExit("message %d was %r" % (i, message[:40]))


async def order(url, clients, count):
    sockets = [await websockets.connect(url, ping_interval=None) for _ in range(clients)]
    ready()
    await asyncio.gather(*(expect_in_order(ws, count) for ws in sockets))
    for ws in sockets:
        await ws.close()


async def limit(url):
    ws = await websockets.connect(url, ping_interval=None)
    ready()
    await ws.send("a" * 512)
    await ws.send("b" * 513)
    try:
        await asyncio.wait_for(ws.recv(), 10)
        raise SystemExit("the connection stayed open")
    except websockets.ConnectionClosed as closed:
        if closed.rcvd is None or closed.rcvd.code != 1009:
            raise SystemExit("closed with %r" % (closed.rcvd,))


async def slow(url, count):
    parts = urlparse(url)
    raw = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    raw.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    raw.connect((parts.hostname, parts.port))
    # Reads nothing: with one message queued the library stops reading the socket.
    stalled = await websockets.connect(url, sock=raw, max_queue=1, read_limit=4096, ping_interval=None)
    reader = await websockets.connect(url, max_size=None, ping_interval=None)
    ready()
    await expect_in_order(reader, count)
    await reader.close()
    stalled.transport.abort()


async def close(url, code):
    ws = await websockets.connect(url, ping_interval=None)
    ready()
    await ws.close(code=code)


async def idle(url, seconds):
    ws = await websockets.connect(url, ping_interval=None)
    ready()
    await asyncio.sleep(seconds)
    await expect_in_order(ws, 1)
    await ws.close()


def main():
    mode, url = sys.argv[1], sys.argv[2]
    args = [int(a) if a.isdigit() else float(a) for a in sys.argv[3:]]
    run = {"order": order, "limit": limit, "slow": slow, "close": close, "idle": idle}[mode]
    asyncio.run(run(url, *args))
    print("ok", flush=True)


if __name__ == "__main__":
    main()
