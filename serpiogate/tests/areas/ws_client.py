"""Websocket clients for the areas' tests, on a client library that is not the gateway's.

  ws_client.py read URL CLIENTS COUNT      CLIENTS clients each read COUNT messages; prints every
                                           message as "<client> <message>", in order per client
  ws_client.py send URL MESSAGE...         sends each MESSAGE in turn on one connection, then closes

Prints "ready" once connected and "ok" at the end; exits 1 when a read times out or the connection
closes early.
"""
import asyncio
import sys

import websockets


async def read_all(index, ws, count, lines):
    for _ in range(count):
        message = await asyncio.wait_for(ws.recv(), 20)
        lines.append("%d %s" % (index, message))


async def read(url, clients, count):
    sockets = [await websockets.connect(url, ping_interval=None) for _ in range(clients)]
    print("ready", flush=True)
    lines = []
    await asyncio.gather(*(read_all(i, ws, count, lines) for i, ws in enumerate(sockets)))
    for ws in sockets:
        await ws.close()
    for line in lines:
        print(line)


async def send(url, messages):
    ws = await websockets.connect(url, ping_interval=None)
    print("ready", flush=True)
    for message in messages:
        await ws.send(message)
        # A connection the gateway closed shows at the next send or at the ping.
        await asyncio.sleep(0.05)
    pong = await ws.ping()
    await asyncio.wait_for(pong, 10)
    await ws.close()


def main():
    mode, url = sys.argv[1], sys.argv[2]
    try:
        if mode == "read":
            asyncio.run(read(url, int(sys.argv[3]), int(sys.argv[4])))
        elif mode == "send":
            asyncio.run(send(url, sys.argv[3:]))
        else:
            raise SystemExit("unknown mode " + mode)
    except (asyncio.TimeoutError, websockets.ConnectionClosed) as error:
        print("failed: %r" % (error,), flush=True)
        raise SystemExit(1)
    print("ok", flush=True)


if __name__ == "__main__":
    main()
