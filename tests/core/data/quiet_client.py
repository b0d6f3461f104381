# A WebSocket client of python3-websockets, as a script uses it: sends a command, stays
# quiet for the given seconds without closing, sends another; prints every reply.
# Usage: quiet_client.py PORT SECONDS LABEL
import asyncio
import sys

import websockets


async def main(port, quiet, label):
    async with websockets.connect("ws://127.0.0.1:%d/" % port) as socket:
        await socket.send("count?i=%s-first" % label)
        print(await socket.recv(), flush=True)
        await asyncio.sleep(quiet)
        await socket.send("count?i=%s-second" % label)
        print(await socket.recv(), flush=True)


asyncio.run(main(int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]))
