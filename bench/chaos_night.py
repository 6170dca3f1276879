#!/usr/bin/env python3
"""A chaos night: two or more recorders record unattended from the channel
simulator at high speed through a proxy that spoils a share of the answers
(resets and stalls in a body, 500/503/429, HTML and empty 200 bodies, bodies
cut mid-packet or on a packet boundary with a matching or no Content-Length,
slow trickles, portal pages, empty and cut playlists, outages), and each
recorder is killed (kill -9) a few times at random and started again by the
same command line. Afterwards every part is compared byte for byte with the
segment the simulator serves for its number.

Prints the seed, what the proxy did, and per channel: parts exact, parts
faked (cut inside a packet / whole packets), duplicates, segments missing
without a logged gap, gaps logged, Matroska files made, abandoned recordings,
peak memory. With --check it exits 1 when a part is faked inside a packet,
a segment is recorded twice or missing without a line, a recording was
abandoned or a recorder did not make its Matroska file.

The seed fixes every choice the bench makes (which answer gets which fault,
outage times and lengths, kill times); which request meets which choice
still depends on timing.

Usage: chaos_night.py [build] [--channels Morv,Quil] [--minutes 120]
       [--speed 8] [--seed N] [--fault-rate 0.08] [--kills 3] [--outages N]
       [--outage-seconds 10-90] [--stall-seconds 35] [--work DIR] [--check]"""

import argparse
import asyncio
import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

PACKET = 188
# What a captive portal answers in place of a playlist or a segment.
PORTAL = (b"<!DOCTYPE html>\n<html><head><title>Anmeldung</title></head>\n"
          b"<body><p>Bitte melden Sie sich an.</p></body></html>\n")
SEGMENT_FAULTS = {  # kind: weight
    "reset": 3, "stall": 1, "500": 2, "503": 2, "429": 2, "html": 2, "empty": 2,
    "cut-mid-length": 2, "cut-edge-length": 2, "cut-mid-close": 2, "cut-edge-close": 2,
    "trickle": 2,
}
PLAYLIST_FAULTS = {"playlist-html": 3, "playlist-empty": 2, "playlist-cut": 3, "playlist-500": 2}
# A part identifies its segment by the hash of its first bytes.
HEAD_BYTES = PACKET * 64


class FaultProxy:
    """HTTP/1.1 in front of the simulator; each answer of 200 to a playlist
    or segment request gets a fault with probability `rate`."""

    def __init__(self, target_port, rng, rate, stall_seconds, outages):
        self.target_port = target_port
        self.port = 0  # its own, once listening
        self.playlists = set()  # what the recorders asked for
        self.rng = rng
        self.rate = rate
        self.stall_seconds = stall_seconds
        self.outages = outages  # (start, end) in time.monotonic()
        self.counts = {}
        self.requests = 0

    def count(self, kind):
        self.counts[kind] = self.counts.get(kind, 0) + 1

    def in_outage(self):
        now = time.monotonic()
        return any(start <= now < end for start, end in self.outages)

    def choose(self, path):
        if self.rng.random() >= self.rate:
            return None
        table = PLAYLIST_FAULTS if path.endswith(".m3u8") else SEGMENT_FAULTS
        kinds = list(table)
        return self.rng.choices(kinds, weights=[table[k] for k in kinds])[0]

    async def upstream(self, target):
        reader, writer = await asyncio.open_connection("127.0.0.1", self.target_port)
        writer.write(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
                     .encode())
        await writer.drain()
        data = await asyncio.wait_for(reader.read(-1), 120)
        writer.close()
        head, _, body = data.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        if target.split("?")[0].endswith(".m3u8"):
            # The playlists name the simulator's own address: through the proxy too.
            body = body.replace(f"127.0.0.1:{self.target_port}".encode(),
                                f"127.0.0.1:{self.port}".encode())
        return status, headers.get("content-type", "application/octet-stream"), body

    @staticmethod
    def head(status, content_type, length, close=False):
        reasons = {200: "OK", 404: "Not Found", 429: "Too Many Requests",
                   500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable"}
        lines = [f"HTTP/1.1 {status} {reasons.get(status, 'Status')}",
                 f"Content-Type: {content_type}"]
        if length is not None:
            lines.append(f"Content-Length: {length}")
        if status in (429, 503):
            lines.append("Retry-After: 1")
        lines.append("Connection: close" if close else "Connection: keep-alive")
        return ("\r\n".join(lines) + "\r\n\r\n").encode()

    @staticmethod
    def reset(writer):
        sock = writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        writer.transport.abort()

    def cut(self, body, on_boundary):
        packets = len(body) // PACKET
        if on_boundary:
            return PACKET * self.rng.randint(1, max(1, packets - 1))
        return self.rng.randint(1, max(2, len(body) - 1)) // PACKET * PACKET + \
            self.rng.randint(1, PACKET - 1)

    async def respond(self, writer, path, status, ctype, body):
        """Writes the answer, spoiled or not; False when the connection ends."""
        kind = self.choose(path) if status == 200 and not path.endswith("probe.txt") else None
        if kind is None:
            writer.write(self.head(status, ctype, len(body)) + body)
            await writer.drain()
            return True
        self.count(kind)
        if kind in ("500", "503", "429", "playlist-500"):
            text = b"error\n"
            writer.write(self.head(int(kind[-3:]), "text/plain", len(text)) + text)
        elif kind in ("html", "playlist-html"):
            writer.write(self.head(200, "text/html", len(PORTAL)) + PORTAL)
        elif kind in ("empty", "playlist-empty"):
            writer.write(self.head(200, ctype, 0))
        elif kind == "playlist-cut":
            cut = body[:self.rng.randint(0, max(0, len(body) - 1))]
            writer.write(self.head(200, ctype, len(cut)) + cut)
        elif kind in ("cut-mid-length", "cut-edge-length"):
            cut = body[:self.cut(body, kind.startswith("cut-edge"))]
            writer.write(self.head(200, ctype, len(cut)) + cut)
        elif kind in ("cut-mid-close", "cut-edge-close"):
            cut = body[:self.cut(body, kind.startswith("cut-edge"))]
            writer.write(self.head(200, ctype, None, close=True) + cut)
            await writer.drain()
            writer.close()
            return False
        elif kind in ("reset", "stall"):
            writer.write(self.head(200, ctype, len(body)) + body[:self.rng.randint(0, len(body) - 1)])
            await writer.drain()
            if kind == "stall":
                await asyncio.sleep(self.stall_seconds)
            self.reset(writer)
            return False
        elif kind == "trickle":
            # Well above the recorders' stall bound, well within their total bound.
            rate = self.rng.uniform(60e3, 250e3)
            writer.write(self.head(200, ctype, len(body)))
            for at in range(0, len(body), 16384):
                writer.write(body[at:at + 16384])
                await writer.drain()
                await asyncio.sleep(16384 / rate)
        await writer.drain()
        return True

    async def serve(self, reader, writer):
        try:
            while True:
                request = await reader.readline()
                if not request:
                    break
                while (await reader.readline()) not in (b"\r\n", b"\n", b""):
                    pass
                self.requests += 1
                if self.in_outage():
                    self.count("outage-refused")
                    self.reset(writer)
                    return
                target = request.decode("latin-1").split()[1]
                path = target.split("?")[0]
                if path.endswith(".m3u8"):
                    self.playlists.add(target)
                try:
                    status, ctype, body = await self.upstream(target)
                except (OSError, asyncio.TimeoutError, ValueError, IndexError):
                    writer.write(self.head(502, "text/plain", 0, close=True))
                    await writer.drain()
                    break
                if not await self.respond(writer, path, status, ctype, body):
                    return
        except (ConnectionError, OSError, asyncio.IncompleteReadError):
            pass
        finally:
            if not writer.transport.is_closing():
                writer.close()


def start_proxy(proxy):
    """Runs the proxy on a loop thread of its own; its port."""
    loop = asyncio.new_event_loop()
    ready = threading.Event()
    holder = {}

    async def main():
        server = await asyncio.start_server(proxy.serve, "127.0.0.1", 0, backlog=1024)
        proxy.port = holder["port"] = server.sockets[0].getsockname()[1]
        ready.set()
        async with server:
            await server.serve_forever()

    thread = threading.Thread(target=lambda: loop.run_until_complete(main()), daemon=True)
    thread.start()
    ready.wait(30)
    return holder["port"]


def get(url, headers=None, timeout=60):
    with urllib.request.urlopen(urllib.request.Request(url, headers=headers or {}),
                                timeout=timeout) as answer:
        return answer.read()


class Recorder:
    """One channel's recorder, started and killed only by its own pids."""

    def __init__(self, tag, index, minutes, work, rng, kills, span):
        self.tag = tag
        self.command = [f"./{tag}.exe", str(minutes), str(index)]
        self.work = work
        self.kill_at = sorted(time.monotonic() + rng.uniform(0.05, 0.85) * span
                              for _ in range(kills))
        self.restart_pause = [rng.uniform(0.5, 3.0) for _ in range(kills)]
        self.process = None
        self.kills = 0
        self.status = None
        self.peak_kb = 0
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        self.env = env
        self.start()

    def start(self):
        out = open(os.path.join(self.work, f"{self.tag}.out"), "ab")
        self.process = subprocess.Popen(self.command, cwd=self.work, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        out.close()

    def poll(self):
        """False once the recorder ended by itself."""
        if self.status is not None:
            return False
        try:
            with open(f"/proc/{self.process.pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        self.peak_kb = max(self.peak_kb, int(line.split()[1]))
        except OSError:
            pass
        ended = self.process.poll()
        if ended is not None:
            self.status = ended
            return False
        if self.kills < len(self.kill_at) and time.monotonic() >= self.kill_at[self.kills]:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()
            time.sleep(self.restart_pause[self.kills])
            self.kills += 1
            self.start()
        return True

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


def segment_template(playlists, channel_path, sim_root):
    """The simulator's URL of a segment number, from two neighbours in a playlist
    of the channel that a recorder asked for: (template with {}, width)."""
    urls = []
    for target in sorted(playlists):
        if target.startswith(channel_path):
            body = get(sim_root + target.lstrip("/")).decode("utf-8", "replace")
            urls += [l.strip() for l in body.splitlines() if l.strip() and not l.startswith("#")]
    for a, b in zip(urls, urls[1:]):
        for ma, mb in zip(re.finditer(r"\d+", a), re.finditer(r"\d+", b)):
            if int(mb.group()) == int(ma.group()) + 1 and a[:ma.start()] == b[:mb.start()]:
                url = a[:ma.start()] + "{}" + a[ma.end():]
                url = re.sub(r"^https?://[^/]+/", sim_root, url)
                return url, ma.end() - ma.start()
    raise RuntimeError(f"no playlist of {channel_path} with two neighbouring segments")


class Reference:
    """The simulator's segments (it serves expired ones again once told to)."""

    def __init__(self, template, width, first, last):
        self.template, self.width = template, width
        self.by_head = {}
        self.cache = {}
        for number in range(first, last + 1):
            head = get(self.url(number), {"Range": f"bytes=0-{HEAD_BYTES - 1}"})[:HEAD_BYTES]
            self.by_head.setdefault(hashlib.sha1(head).digest(), number)

    def url(self, number):
        return self.template.format(str(number).zfill(self.width))

    def body(self, number):
        if number not in self.cache:
            if len(self.cache) > 8:
                self.cache.clear()
            self.cache[number] = get(self.url(number))
        return self.cache[number]


def parts_in_order(work, tag):
    """Part files of every recording of the channel: set-aside folders by their
    dated names, then the current one."""
    folders = sorted(d for d in os.listdir(work) if d.startswith(f"Einzelteile{tag}-"))
    folders.append(f"Einzelteile{tag}")
    for folder in folders:
        path = os.path.join(work, folder)
        if os.path.isdir(path):
            for name in sorted(n for n in os.listdir(path) if re.fullmatch(r"\d+\.ts", n)):
                yield os.path.join(path, name)


def logged_gaps(log, title):
    """Segment numbers covered by the channel's gap lines, and how many lines."""
    covered, lines = set(), 0
    for line in log.splitlines():
        if f" {title}: " not in line or "Lücke" not in line:
            continue
        lines += 1
        for m in re.finditer(r"Segmente? (\d+)(?: bis (\d+))?", line):
            first = int(m.group(1))
            covered.update(range(first, int(m.group(2) or first) + 1))
    return covered, lines


def judge(work, tag, reference, log):
    figures = {"exact": 0, "faked-mid": 0, "faked-whole": 0, "duplicates": 0,
               "silent-missing": 0}
    covered, figures["gaps-logged"] = logged_gaps(log, f"{tag} Tessaly")
    seen = set()
    previous = None
    for part in parts_in_order(work, tag):
        with open(part, "rb") as f:
            data = f.read()
        number = reference.by_head.get(hashlib.sha1(data[:HEAD_BYTES]).digest()) \
            if len(data) >= HEAD_BYTES else None
        if number is None and previous is not None:
            number = previous + 1
        if number is not None and data == reference.body(number):
            figures["exact"] += 1
            if number in seen:
                figures["duplicates"] += 1
            seen.add(number)
            if previous is not None and number > previous + 1:
                figures["silent-missing"] += sum(
                    1 for n in range(previous + 1, number) if n not in covered and n not in seen)
            previous = number
        else:
            figures["faked-mid" if len(data) % PACKET else "faked-whole"] += 1
            if number is not None:
                previous = number
    figures["matroska"] = sum(1 for n in os.listdir(work)
                              if n.startswith(f"Ausgabe{tag}") and n.endswith(".mkv"))
    figures["set-aside"] = sum(1 for n in os.listdir(work) if n.startswith(f"Einzelteile{tag}-"))
    return figures


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default="build", help="the build folder")
    parser.add_argument("--channels", default="Morv,Quil")
    parser.add_argument("--minutes", type=int, default=120, help="simulated minutes recorded")
    parser.add_argument("--speed", type=float, default=8)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--fault-rate", type=float, default=0.08)
    parser.add_argument("--kills", type=int, default=3, help="per recorder")
    parser.add_argument("--outages", type=int, default=None, help="default: one per 30 minutes")
    parser.add_argument("--outage-seconds", default="10-90", help="real seconds, MIN-MAX")
    parser.add_argument("--stall-seconds", type=float, default=35)
    parser.add_argument("--work", help="keep the run in this (new) folder")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()

    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    print(f"seed {seed}", flush=True)
    rng = random.Random(seed)
    suite = os.path.join(os.path.abspath(args.build), "suite")
    work = args.work or tempfile.mkdtemp(prefix="chaos-night-")
    os.makedirs(work, exist_ok=True)
    for name in os.listdir(suite):
        if os.path.isfile(os.path.join(suite, name)) and name != "Status.exe":
            shutil.copy2(os.path.join(suite, name), work)

    sim_out = open(os.path.join(work, "sim.out"), "wb")
    sim = subprocess.Popen([os.path.join(work, "channel_sim"), "--port", "0",
                            "--speed", str(args.speed),
                            "--write-settings", os.path.join(work, "sim.ini")],
                           cwd=work, stdout=sim_out, stderr=subprocess.STDOUT)
    recorders = []
    status = 0
    try:
        for _ in range(600):
            text = open(os.path.join(work, "sim.out"), errors="replace").read()
            if (m := re.search(r"listening on [0-9.]+:(\d+)", text)):
                sim_port = int(m.group(1))
                break
            time.sleep(0.1)
        else:
            raise RuntimeError("the simulator did not start")
        sim_root = f"http://127.0.0.1:{sim_port}/"
        state = json.loads(get(sim_root + "_control/state"))["channels"]
        tags = args.channels.split(",")
        first = {tag: state[tag]["oldest"] for tag in tags}

        span = args.minutes * 60 / args.speed
        low, high = (float(x) for x in args.outage_seconds.split("-"))
        outages = []
        for _ in range(args.outages if args.outages is not None else max(1, args.minutes // 30)):
            start = time.monotonic() + rng.uniform(0.1, 0.8) * span
            outages.append((start, start + rng.uniform(low, high)))
        proxy = FaultProxy(sim_port, rng, args.fault_rate, args.stall_seconds, outages)
        proxy_port = start_proxy(proxy)

        # The recorders' settings: every address through the proxy, pauses
        # shortened as the simulator's time runs faster.
        settings = open(os.path.join(work, "sim.ini"), encoding="utf-8").read()
        settings = settings.replace(f"127.0.0.1:{sim_port}", f"127.0.0.1:{proxy_port}")
        facts = {}
        for tag in tags:
            out = subprocess.run([os.path.join(args.build, "channels", "channel_facts"),
                                  tag], capture_output=True, text=True, check=True).stdout.split()
            facts[tag] = int(out[1])
        for tag in tags:
            # The channels' own pauses at the live edge (their profiles), in
            # the simulator's faster time.
            pause = max(1, round({"Quil": 15, "Pell": 180}.get(tag, 900) / args.speed))
            settings = re.sub(rf"(\[{tag}\]\r?\n)", rf"\g<1>PauseSeconds={pause}\n", settings)
        with open(os.path.join(work, "Einstellungen.ini"), "w", encoding="utf-8") as ini:
            ini.write(settings)

        started = time.monotonic()
        recorders = [Recorder(tag, facts[tag], args.minutes, work, rng, args.kills, span)
                     for tag in tags]
        deadline = started + 3 * span + 600
        while any([r.poll() for r in recorders]) and time.monotonic() < deadline:
            time.sleep(0.25)
        wall = time.monotonic() - started
        for r in recorders:
            if r.status is None:
                print(f"{r.tag}: did not end in {deadline - started:.0f} s", flush=True)
                r.stop()

        get(sim_root + "_control/expired?keep=1")
        state = json.loads(get(sim_root + "_control/state"))["channels"]
        log = ""
        if os.path.exists(os.path.join(work, "Meldungen.txt")):
            log = open(os.path.join(work, "Meldungen.txt"), encoding="utf-8",
                       errors="replace").read()
        print(f"{args.minutes} simulated minutes at speed {args.speed:g} in {wall:.0f} s; "
              f"{proxy.requests} requests, faults: "
              + ", ".join(f"{k} {v}" for k, v in sorted(proxy.counts.items())), flush=True)
        print("outages: " + ", ".join(f"{e - s:.0f} s" for s, e in outages))
        header = ("channel", "exact", "faked mid-packet", "faked whole packets", "duplicates",
                  "silent missing", "gaps logged", "Matroska", "abandoned", "kills",
                  "exit", "peak MB")
        print(" | ".join(header))
        for r in recorders:
            channel_path = "/" + state[r.tag]["streamBase"].split("/", 3)[3]
            template, width = segment_template(proxy.playlists, channel_path, sim_root)
            reference = Reference(template, width, first[r.tag], state[r.tag]["edge"])
            f = judge(work, r.tag, reference, log)
            abandoned = f["set-aside"] + (0 if r.status == 0 else 1)
            print(" | ".join(str(x) for x in (
                r.tag, f["exact"], f["faked-mid"], f["faked-whole"], f["duplicates"],
                f["silent-missing"], f["gaps-logged"], f["matroska"], abandoned, r.kills,
                r.status, f"{r.peak_kb / 1024:.1f}")), flush=True)
            if f["faked-mid"] or f["duplicates"] or f["silent-missing"] or abandoned \
                    or f["matroska"] == 0:
                status = 1
        print(f"work folder: {work}")
    finally:
        for r in recorders:
            r.stop()
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(30)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
        if not args.work and status == 0:
            shutil.rmtree(work, ignore_errors=True)
    return status if args.check else 0


if __name__ == "__main__":
    sys.exit(main())
