#!/usr/bin/env python3
"""A TCP proxy that stands in for a long line: every byte arrives `--rtt-ms`/2
later in each direction, a new connection costs one more round trip (its
handshake), and with `--rate-mbit` all connections share one line of that rate.
It counts connections: SIGUSR1 writes "<opened> <most at once>" since the last
SIGUSR1 to `--stats FILE` and starts counting anew.
Usage: delay_proxy.py --target HOST:PORT [--rtt-ms N] [--rate-mbit N] --stats FILE
Prints "listening on 127.0.0.1:PORT" once it accepts connections."""

import argparse
import asyncio
import os
import signal
import time

CHUNK = 256 * 1024
QUEUED_CHUNKS = 64  # per direction: a receive window far above the line's bytes in flight


class Line:
    """One shared line: chunks leave one after another at `rate` bytes a second."""

    def __init__(self, bytes_per_second):
        self.rate = bytes_per_second
        self.free_at = 0.0

    async def send(self, size):
        if not self.rate:
            return
        now = time.monotonic()
        start = max(now, self.free_at)
        self.free_at = start + size / self.rate
        await asyncio.sleep(self.free_at - now)


class Proxy:
    def __init__(self, args):
        host, port = args.target.rsplit(":", 1)
        self.target = (host, int(port))
        self.delay = args.rtt_ms / 2000.0
        self.handshake = args.rtt_ms / 1000.0
        self.line = Line(args.rate_mbit * 1e6 / 8)
        self.stats = args.stats
        self.open = 0
        self.opened = 0
        self.most = 0

    def write_stats(self):
        with open(self.stats + ".tmp", "w") as out:
            out.write(f"{self.opened} {self.most}\n")
        os.replace(self.stats + ".tmp", self.stats)
        self.opened = 0
        self.most = self.open

    async def pipe(self, reader, writer, abort):
        """Reads as it comes, delivers each chunk `delay` after it was read;
        `abort` ends both directions when one fails."""
        queue = asyncio.Queue(QUEUED_CHUNKS)

        async def deliver():
            try:
                await deliver_all()
            except (ConnectionError, OSError):
                abort()

        async def deliver_all():
            while True:
                due, data = await queue.get()
                if data is None:
                    break
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                await self.line.send(len(data))
                writer.write(data)
                await writer.drain()
            if writer.can_write_eof():
                writer.write_eof()

        sender = asyncio.ensure_future(deliver())
        try:
            while True:
                data = await reader.read(CHUNK)
                await queue.put((time.monotonic() + self.delay, data or None))
                if not data:
                    break
            await sender
        except (ConnectionError, OSError):
            sender.cancel()
            abort()

    async def serve(self, client_reader, client_writer):
        self.open += 1
        self.opened += 1
        self.most = max(self.most, self.open)
        try:
            await asyncio.sleep(self.handshake)
            server_reader, server_writer = await asyncio.open_connection(*self.target)

            def abort():
                server_writer.close()
                client_writer.close()

            await asyncio.gather(
                self.pipe(client_reader, server_writer, abort),
                self.pipe(server_reader, client_writer, abort),
            )
            server_writer.close()
        except (ConnectionError, OSError):
            pass
        finally:
            client_writer.close()
            self.open -= 1


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--target", required=True)
    parser.add_argument("--rtt-ms", type=float, default=0)
    parser.add_argument("--rate-mbit", type=float, default=0)
    parser.add_argument("--stats", required=True)
    args = parser.parse_args()
    proxy = Proxy(args)
    server = await asyncio.start_server(proxy.serve, "127.0.0.1", 0)
    asyncio.get_running_loop().add_signal_handler(signal.SIGUSR1, proxy.write_stats)
    print(f"listening on 127.0.0.1:{server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
