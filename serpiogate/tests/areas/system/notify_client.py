"""One browser on the notification websocket, on a client library that is not the gateway's.

  notify_client.py URL UNTIL     reads until a message that holds the text UNTIL

Writes "ready" once connected, then every message but the hub's keep-alive "Ping" (unless UNTIL
is in it) as it arrives, each on its own line of standard error; exits 0 after the message holding UNTIL, 1 when nothing
arrives for 20 s or the connection closes first.
"""
import asyncio
import json
import sys

import websockets


async def follow(url, until):
    async with websockets.connect(url, ping_interval=None) as ws:
        print("ready", file=sys.stderr, flush=True)
        while True:
            message = await asyncio.wait_for(ws.recv(), 20)
            if json.loads(message).get("MessageType") == "Ping" and until not in message:
                continue
            print(message, file=sys.stderr, flush=True)
            if until in message:
                return


def main():
    try:
        asyncio.run(follow(sys.argv[1], sys.argv[2]))
    except Exception as error:  # a silence, a close, a refused connection
        print("failed: %r" % error, file=sys.stderr, flush=True)
        sys.exit(1)


main()
