#!/usr/bin/env python3
"""A mixed load on a running `ovra-host serve`: CONNECTIONS keep-alive connections on the
loopback, each asking REQUESTS times, every FOURTH request an export of the full extent
(1024 x 768) and the others the service root. Prints the count, the errors (no answer or a
status other than 200) and p50/p99/max of the root requests and of the exports, in ms.

    mixed_load.py PORT [SERVICE] [CONNECTIONS] [REQUESTS] [FOURTH]
"""
import asyncio
import sys
import time

PORT = int(sys.argv[1])
SERVICE = sys.argv[2] if len(sys.argv) > 2 else "Countries"
CONNECTIONS = int(sys.argv[3]) if len(sys.argv) > 3 else 128
REQUESTS = int(sys.argv[4]) if len(sys.argv) > 4 else 20
EVERY = int(sys.argv[5]) if len(sys.argv) > 5 else 4
ROOT = f"/rest/services/{SERVICE}/MapServer?f=json"
EXPORT = f"/rest/services/{SERVICE}/MapServer/export?bbox=-180,-90,180,90&size=1024,768&f=image"


async def ask(reader, writer, target):
    writer.write(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
    await writer.drain()
    head = await reader.readuntil(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1])
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    await reader.readexactly(length)
    return status


async def client(index, times, errors):
    try:
        reader, writer = await asyncio.open_connection("127.0.0.1", PORT)
    except OSError:
        errors.append("connect")
        return
    for i in range(REQUESTS):
        kind = "export" if (index + i) % EVERY == 0 else "root"
        start = time.monotonic()
        try:
            status = await asyncio.wait_for(ask(reader, writer, EXPORT if kind == "export" else ROOT), 60)
        except Exception as error:  # noqa: BLE001 - any failure is an error of the run
            errors.append(type(error).__name__)
            return
        times[kind].append((time.monotonic() - start) * 1000)
        if status != 200:
            errors.append(status)
    writer.close()


def quantile(values, q):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))]


async def main():
    times = {"root": [], "export": []}
    errors = []
    start = time.monotonic()
    await asyncio.gather(*(client(c, times, errors) for c in range(CONNECTIONS)))
    elapsed = time.monotonic() - start
    print(f"{CONNECTIONS} connections x {REQUESTS} requests in {elapsed:.1f} s, errors {len(errors)}"
          + (f" ({sorted(set(map(str, errors)))})" if errors else ""))
    for kind, values in times.items():
        print(f"{kind:6s} n={len(values):5d}  p50 {quantile(values, 0.5):8.1f}  p99 {quantile(values, 0.99):8.1f}"
              f"  max {max(values) if values else float('nan'):8.1f} ms")


asyncio.run(main())
