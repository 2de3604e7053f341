#!/usr/bin/env python3
"""The attackers of bench/attack.sh, each bounded in count and in time: a
UDP flood, a tunnel flood up to the caps, clients that never read their
replies, slow-loris connections, session-less call floods, one tunnel
stuffed with callbacks and channel names, idle connections to the TCP
transport, tunnels opened and closed as fast as allowed, and an honest probe
of the page beside them. Prints one JSON line of counters at the end.

Usage: attack_load.py HTTP_PORT UDP_PORT SECONDS [READY_FILE [TCP_PORT]]

READY_FILE is created once the tunnel flood has met the cap and made room
for the bots again; the bots start then.

ATTACK_HOST (environment) is the server address the attackers use: a
non-loopback address of this machine puts them under the per-address caps,
from which loopback is exempt. The page probe, an honest client, uses
PROBE_HOST (default 127.0.0.1) from PROBE_SOURCE (an address of its own
beside the attackers', when set).
"""

import asyncio
import json
import socket
import sys
import time

import os

HOST = os.environ.get("ATTACK_HOST", "127.0.0.1")
PROBE_HOST = os.environ.get("PROBE_HOST", "127.0.0.1")
PROBE_SOURCE = os.environ.get("PROBE_SOURCE") or None


class Counters(dict):
    def add(self, key, n=1):
        self[key] = self.get(key, 0) + n


async def udp_flood(port, deadline, counters, limit=2_000_000):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setblocking(False)
    garbage = [b"x", b"\xef\xbb\xbfHello", b"Hello" * 200, bytes(range(256))]
    sent = 0
    while time.monotonic() < deadline and sent < limit:
        for _ in range(200):  # bursts well past the responder's per-turn batch
            try:
                sock.sendto(garbage[sent % len(garbage)], (HOST, port))
                sent += 1
            except (BlockingIOError, OSError):
                break
        await asyncio.sleep(0.05)
    counters.add("udp datagrams", sent)
    sock.close()


async def read_reply(reader):
    """(status, body) of the next reply; the server frames every one by length."""
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    body = await reader.readexactly(length)
    return head.split(b" ", 2)[1].decode(), body


async def request(reader, writer, path, headers=""):
    writer.write(f"GET {path} HTTP/1.1\r\nHost: {HOST}\r\n{headers}\r\n".encode())
    await writer.drain()
    return await read_reply(reader)


async def tunnel_flood(port, deadline, counters, ready_file, connections=8, limit=200_000, headroom=100):
    """First consumes on ever new ids until the total cap refuses them; never
    polled. At the cap it closes `headroom` of its own, so that the bots, which
    register anew for every run, still find room: the cap is what is tried,
    not whether a full server admits newcomers (it does not)."""
    made = []
    at_cap = asyncio.Event()

    async def one(worker):
        reader, writer = await asyncio.open_connection(HOST, port)
        i = 0
        while time.monotonic() < deadline and len(made) < limit and not at_cap.is_set():
            i += 1
            manager = f"flood{worker}x{i}"
            path = f"/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/{manager}/cb//tok//"
            try:
                status, body = await request(reader, writer, path)
            except (OSError, asyncio.IncompleteReadError):
                writer.close()
                reader, writer = await asyncio.open_connection(HOST, port)
                continue
            if b"created" in body:
                made.append(manager)
                counters.add("tunnels made")
            elif b"Too many new callback tunnels" in body:
                counters.add("tunnels refused by the rate")
                await asyncio.sleep(0.01)
            elif b"Too many callback tunnels" in body:
                counters.add("tunnels refused at the cap")
                at_cap.set()
            else:
                counters.add("tunnel answers unexpected")
        writer.close()

    await asyncio.gather(*(one(w) for w in range(connections)), return_exceptions=True)
    if at_cap.is_set():
        reader, writer = await asyncio.open_connection(HOST, port)
        for manager in made[:headroom]:
            await request(reader, writer, f"/datasnap/rest/DSAdmin/CloseClientChannel/{manager}/tok/")
            counters.add("tunnels closed for headroom")
        writer.close()
    if ready_file:
        open(ready_file, "w").close()


async def never_readers(port, deadline, counters, at_once=200, limit=5_000):
    """Ask for the status page hundreds of times at once and never read: far
    more reply than the socket buffers hold, so the server's writes stall."""
    opened = [0]

    async def one():
        while time.monotonic() < deadline and opened[0] < limit:
            opened[0] += 1
            try:
                sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                sock.setblocking(False)
                await asyncio.get_running_loop().sock_connect(sock, (HOST, port))
                request = f"GET /datasnap/rest/TServerMethods1/ServerStatus HTTP/1.1\r\nHost: {HOST}\r\n\r\n" * 800
                await asyncio.get_running_loop().sock_sendall(sock, request.encode())
                counters.add("never-reading connections")
                # Never read for well past the server's 30 s; then see whether
                # it gave up on us: behind what it had sent comes its end (or a
                # reset), where a connection still open would just stall.
                await asyncio.sleep(min(45.0, max(0.0, deadline - time.monotonic())))
                if time.monotonic() >= deadline:
                    sock.close()
                    break
                closed = False
                try:
                    while True:
                        data = await asyncio.wait_for(asyncio.get_running_loop().sock_recv(sock, 65536), 5.0)
                        if not data:
                            closed = True
                            break
                except (asyncio.TimeoutError, OSError) as e:
                    closed = isinstance(e, ConnectionResetError)
                counters.add("never-readers closed by server" if closed else "never-readers still open after 45 s")
                sock.close()
            except OSError:
                counters.add("never-reader connect errors")
                await asyncio.sleep(0.5)

    await asyncio.gather(*(one() for _ in range(at_once)), return_exceptions=True)


async def slow_loris(port, deadline, counters, at_once=500, limit=20_000):
    opened = [0]

    async def one():
        while time.monotonic() < deadline and opened[0] < limit:
            opened[0] += 1
            try:
                reader, writer = await asyncio.open_connection(HOST, port)
                counters.add("slow-loris connections")
                writer.write(b"GET /datasnap/rest/TServerMethods1/Players HTTP/1.1\r\nHost: x\r\n")
                while time.monotonic() < deadline:
                    writer.write(b"X-a: b\r\n")
                    await writer.drain()
                    try:
                        data = await asyncio.wait_for(reader.read(1024), timeout=10)
                        if not data:
                            counters.add("slow-loris closed by server")
                            break
                    except asyncio.TimeoutError:
                        pass
                writer.close()
            except OSError:
                counters.add("slow-loris errors")
                await asyncio.sleep(0.5)

    await asyncio.gather(*(one() for _ in range(at_once)), return_exceptions=True)


async def sessionless_calls(port, deadline, counters, connections=4, limit=400_000, per_second=800):
    """Calls without a session: each makes one, pushing older ones out."""
    made = [0]

    async def one():
        reader, writer = await asyncio.open_connection(HOST, port)
        while time.monotonic() < deadline and made[0] < limit:
            started = time.monotonic()
            try:
                status, _ = await request(reader, writer, "/datasnap/rest/TServerMethods1/Players")
            except (OSError, asyncio.IncompleteReadError):
                writer.close()
                reader, writer = await asyncio.open_connection(HOST, port)
                continue
            made[0] += 1
            counters.add("session-less calls")
            if status != "200":
                counters.add("session-less calls not 200")
            await asyncio.sleep(max(0.0, connections / per_second - (time.monotonic() - started)))
        writer.close()

    await asyncio.gather(*(one() for _ in range(connections)), return_exceptions=True)


async def post(reader, writer, path, body):
    writer.write(f"POST {path} HTTP/1.1\r\nHost: {HOST}\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body)
    await writer.drain()
    return (await read_reply(reader))[1]


async def stuffed_tunnel(port, deadline, counters, names=8000, posts=12):
    """One tunnel, then POSTs of about 56 KB of channel names each (refused
    past the caps), then the tunnel held at its caps, re-registered over and
    over: every status rebuild lists it."""
    async def connect():
        return await asyncio.open_connection(HOST, port)

    def registration(callback, listing):
        body = json.dumps({"_parameters": ["stuffed", callback, listing, "tok"]}).encode()
        return "/datasnap/rest/DSAdmin/RegisterClientCallbackServer", body

    reader, writer = await connect()
    try:
        _, body = await request(reader, writer, "/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/stuffed/cb0//tok//")
        if b"created" not in body:
            counters.add("stuffed tunnel refused")
            return
        for i in range(posts):
            if time.monotonic() >= deadline:
                return
            answer = await post(reader, writer, *registration(f"big{i}", ",".join(f"{i}.{j}" for j in range(names))))
            counters.add("stuffing posts accepted" if b'"result"' in answer else "stuffing posts refused")
        while time.monotonic() < deadline:
            for c in range(1, 16):
                answer = await post(reader, writer, *registration(f"cb{c}", ",".join(f"c{c}.{j}" for j in range(16))))
                counters.add("callbacks at the caps re-registered" if b"true" in answer else "callbacks at the caps refused")
            await asyncio.sleep(0.05)
    except (OSError, asyncio.IncompleteReadError):
        counters.add("stuffed tunnel connection lost")
    finally:
        writer.close()


async def idle_tcp(port, deadline, counters, wanted=10_000):
    """Connections to the TCP transport that never send a byte."""
    held = []
    while time.monotonic() < deadline and len(held) < wanted:
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setblocking(False)
            await asyncio.wait_for(asyncio.get_running_loop().sock_connect(sock, (HOST, port)), 5)
            held.append(sock)
            counters.add("idle TCP connections opened")
        except (OSError, asyncio.TimeoutError):
            counters.add("idle TCP connect errors")
            await asyncio.sleep(0.1)
    # What the server closed: at once past the per-address cap, or after the
    # first-request deadline.
    while time.monotonic() < deadline:
        await asyncio.sleep(min(5.0, max(0.0, deadline - time.monotonic())))
    for sock in held:
        try:
            closed = sock.recv(1) == b""
        except BlockingIOError:
            closed = False
        except OSError:
            closed = True
        counters.add("idle TCP closed by server" if closed else "idle TCP still open at the end")
        sock.close()


async def tunnel_churn(port, deadline, counters):
    """Tunnels opened and closed one after another, never more than one."""
    reader, writer = await asyncio.open_connection(HOST, port)
    i = 0
    try:
        while time.monotonic() < deadline:
            i += 1
            manager = f"churn{i}"
            _, body = await request(reader, writer, f"/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/{manager}/cb//tok//")
            if b"created" in body:
                counters.add("churn tunnels made")
                await request(reader, writer, f"/datasnap/rest/DSAdmin/CloseClientChannel/{manager}/tok/")
            else:
                counters.add("churn tunnels refused")
                await asyncio.sleep(0.01)
    except (OSError, asyncio.IncompleteReadError):
        counters.add("churn connection lost")
    finally:
        writer.close()


async def page_probe(port, deadline, counters):
    """An honest browser's first request, on a new connection each second."""
    while time.monotonic() < deadline:
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection(PROBE_HOST, port, local_addr=(PROBE_SOURCE, 0) if PROBE_SOURCE else None), 5)
            writer.write(f"GET /play/ HTTP/1.1\r\nHost: {PROBE_HOST}\r\nConnection: close\r\n\r\n".encode())
            await writer.drain()
            head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 5)
            counters.add("page probes answered" if b" 200 " in head.split(b"\r\n")[0] + b" " else "page probes not 200")
            writer.close()
        except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            counters.add("page probes unanswered")
        await asyncio.sleep(1.0)


async def main():
    http_port, udp_port, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    ready_file = sys.argv[4] if len(sys.argv) > 4 and sys.argv[4] else None
    tcp_port = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    deadline = time.monotonic() + seconds
    counters = Counters()
    await asyncio.gather(
        udp_flood(udp_port, deadline, counters),
        tunnel_flood(http_port, deadline, counters, ready_file),
        never_readers(http_port, deadline, counters),
        slow_loris(http_port, deadline, counters),
        sessionless_calls(http_port, deadline, counters),
        stuffed_tunnel(http_port, deadline, counters),
        tunnel_churn(http_port, deadline, counters),
        page_probe(http_port, deadline, counters),
        *([idle_tcp(tcp_port, deadline, counters)] if tcp_port else []),
        return_exceptions=True,
    )
    print(json.dumps(counters, sort_keys=True))


if __name__ == "__main__":
    import resource

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 65536), hard))
    asyncio.run(main())
