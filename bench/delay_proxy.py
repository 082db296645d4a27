#!/usr/bin/env python3
"""A TCP proxy that delivers every byte a fixed time after it arrived, in each direction, and holds
at most a bounded number of bytes per direction of each connection: a stand-in for a link with
latency where netem is unavailable.

    delay_proxy.py <listen port> <target port> <one-way delay ms> [window KiB=4096]

What it models: every request and every response reaches the other side one delay later (so a
request-response exchange costs one more round trip of twice the delay), and each connection
carries at most one window per delay in each direction, as a TCP connection whose window is that
size (4 MiB, 10 ms: at most 400 MiB/s per connection). When the window is full the proxy stops
reading, so the sender is held back through its socket, as by a receiver's window.

What it does not model: TCP's own behaviour over a long path (both of its connections are on
loopback, so slow start, congestion control and window growth see no delay), loss, reordering,
a bandwidth shared by the connections (each has its own window) and the sockets' own buffers
(the kernel's loopback buffers come on top of the window). It is also a Python process on the
same cores: its CPU competes with the programs measured and caps the total throughput.
"""
import asyncio
import sys
import time


async def pump(reader, writer, delay, window):
    queue = asyncio.Queue()
    held = 0  # bytes read and not yet delivered
    room = asyncio.Event()
    room.set()

    closed = False  # the receiving side went away: stop reading for it

    async def deliver():
        nonlocal held, closed
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            try:
                writer.write(data)
                await writer.drain()
            except ConnectionError:
                closed = True
                room.set()
                break
            held -= len(data)
            if held < window:
                room.set()
        writer.close()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            await room.wait()
            if closed:
                break
            data = await reader.read(min(262144, window - held))
            if not data:
                break
            held += len(data)
            if held >= window:
                room.clear()
            queue.put_nowait((time.monotonic() + delay, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except ConnectionError:
        pass


async def main():
    listen, target, delay = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]) / 1000
    window = (int(sys.argv[4]) if len(sys.argv) > 4 else 4096) * 1024

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay, window),
                             pump(server_reader, client_writer, delay, window))

    server = await asyncio.start_server(handle, "127.0.0.1", listen)
    async with server:
        await server.serve_forever()


asyncio.run(main())
