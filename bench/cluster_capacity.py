#!/usr/bin/env python3
"""Searches per second that one tolvaris-server, or three behind haproxy
(deploy/haproxy.cfg), hold with p99 under 1 s, and the bytes of a search
reply with and without gzip, and the median latency of a rare word, a common
word and a phrase searched one at a time.

Searches arrive at a fixed rate (open loop), each on its own connection as
the application sends them; a rate is held when p99 (from the moment the
search was due) stays under 1 s and none fails. Rates double until one is
not held.

    cluster_capacity.py --server tolvaris-server --library ROOT \
        [--instances 1|3] [--config deploy/haproxy.cfg] [--seconds 10] [--start 1]
        [--latency-runs 9] [--no-capacity]

ROOT is a served library (bench/server_bench --store DIR leaves 200,000
generated cards in DIR; bench/search_bench --generate-only --cards 3200000
--store ROOT/Bench/one makes one store of 3.2M).
"""

import argparse
import concurrent.futures
import gzip
import http.client
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "cluster"))
from cluster_test import (PASSWORD, USER, Instance, free_ports, haproxy_config,  # noqa: E402
                          login, request, run, wait_for)

# As the application sends them: the search box's "nuclear; war" arrives as
# "nuclear AND war", and a phrase in quotes.
QUERIES = ["war", "nuclear AND war", "china AND security AND risk", "taiwan OR korea",
           "deterrence"]
# One search of each kind, timed on its own: the generator's rarest words
# stand in a few hundred of 3.2M cards, "trielba" in some thousands.
LATENCY_QUERIES = [("rare word", {"query": "kixota"}), ("less rare word", {"query": "trielba"}),
                   ("common word", {"query": "war"}), ("phrase", {"query": '"nuclear war"'}),
                   ("common word, all text", {"query": "war", "emph_only": False})]


def reply_bytes(port, token, databases, query):
    """(bytes as sent plain, bytes as sent gzipped) of one search reply."""
    sizes = []
    for encoding in (None, "gzip"):
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        headers = {"Content-Type": "application/json", "Authorization": "Bearer " + token}
        if encoding:
            headers["Accept-Encoding"] = encoding
        conn.request("POST", "/api/search",
                     json.dumps({"query": query, "db_paths": databases}), headers)
        reply = conn.getresponse()
        body = reply.read()
        if reply.getheader("Content-Encoding") == "gzip":
            gzip.decompress(body)
        sizes.append(len(body))
        conn.close()
    return sizes


def latencies(port, token, databases, runs):
    """Median milliseconds of each latency query, searched `runs` times in turn."""
    times = {name: [] for name, _ in LATENCY_QUERIES}
    for _ in range(runs):
        for name, body in LATENCY_QUERIES:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
            start = time.monotonic()
            conn.request("POST", "/api/search", json.dumps(dict(body, db_paths=databases)),
                         {"Content-Type": "application/json", "Accept-Encoding": "gzip",
                          "Authorization": "Bearer " + token})
            reply = conn.getresponse()
            reply.read()
            times[name].append((time.monotonic() - start) * 1000)
            conn.close()
    return {name: sorted(values)[len(values) // 2] for name, values in times.items()}


def hold(port, token, databases, rate, seconds):
    """p50 and p99 (seconds) and the failures of searches due at `rate` a second."""
    latencies = []
    failures = [0]
    lock = threading.Lock()
    rng = random.Random(rate)

    def one(due, query):
        # As the application asks: its own connection, gzip accepted. The
        # reply is read, not parsed, so this program is not what is measured.
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
            conn.request("POST", "/api/search",
                         json.dumps({"query": query, "db_paths": databases}),
                         {"Content-Type": "application/json", "Accept-Encoding": "gzip",
                          "Authorization": "Bearer " + token})
            reply = conn.getresponse()
            ok = reply.status == 200 and len(reply.read()) > 0
            conn.close()
        except Exception:  # noqa: BLE001 - a failure is counted, whatever it is
            ok = False
        with lock:
            latencies.append(time.monotonic() - due)
            if not ok:
                failures[0] += 1

    count = max(1, int(rate * seconds))
    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=256) as pool:
        for idx in range(count):
            due = start + idx / rate
            delay = due - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            pool.submit(one, due, rng.choice(QUERIES))
    latencies.sort()
    return (latencies[len(latencies) // 2], latencies[min(len(latencies) - 1,
                                                         int(len(latencies) * 0.99))], failures[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--instances", type=int, choices=(1, 3), default=1)
    parser.add_argument("--config", default=os.path.join(os.path.dirname(__file__), "..",
                                                         "deploy", "haproxy.cfg"))
    parser.add_argument("--haproxy", default=shutil.which("haproxy") or "haproxy")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--start", type=float, default=1.0)
    parser.add_argument("--latency-runs", type=int, default=9,
                        help="times each latency query is searched (0: none)")
    parser.add_argument("--no-capacity", action="store_true", help="latency and bytes only")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="tolvaris-capacity-")
    instances = []
    balancer = None
    try:
        users = os.path.join(work, "users")
        run([args.server, "adduser", users, USER], input=PASSWORD + "\n")
        ports = free_ports(args.instances + 1)
        instances = [Instance(args, work, os.path.abspath(args.library), users, number,
                              ports[number - 1]) for number in range(1, args.instances + 1)]
        for instance in instances:
            instance.start()
        port = instances[0].port
        if args.instances == 3:
            port = ports[3]
            config = os.path.join(work, "haproxy.cfg")
            stats = free_ports(1)[0]
            with open(config, "w") as out:
                out.write(haproxy_config(args, port, instances, stats))
            balancer = subprocess.Popen([args.haproxy, "-db", "-f", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for("all three instances up",
                     lambda: request(stats, "GET", "/stats;csv", timeout=2)[2].count(",UP,")
                     >= 3)
        status, _, body = login(port, PASSWORD)
        token = body["token"]
        _, _, body = request(port, "GET", "/api/collections", token=token)
        databases = [db["rel_path"] for collection in body.values()
                     for db in collection["databases"]]
        cards = sum(collection["card_count"] for collection in body.values())
        where = "three instances behind haproxy" if balancer else "one instance"
        print(f"{where}, {cards} cards in {len(databases)} databases, {os.cpu_count()} cores")
        for query in ("war", "deterrence"):
            plain, packed = reply_bytes(port, token, databases, query)
            print(f"reply of '{query}': {plain} bytes, {packed} gzipped")
        if args.latency_runs > 0:
            print(f"median of {args.latency_runs} searches, one at a time (gzip accepted):")
            for name, ms in latencies(port, token, databases, args.latency_runs).items():
                print(f"  {name:24s} {ms:8.1f} ms")
        if args.no_capacity:
            return
        rate = args.start
        held = 0.0
        while True:
            p50, p99, failed = hold(port, token, databases, rate, args.seconds)
            print(f"{rate:6.1f} searches/s: p50 {p50 * 1000:6.0f} ms, p99 {p99 * 1000:6.0f} ms, "
                  f"{failed} failed")
            if p99 >= 1.0 or failed:
                break
            held = rate
            rate *= 2
        print(f"capacity: {held:.1f} searches/s with p99 under 1 s")
    finally:
        for instance in instances:
            instance.stop()
        if balancer:
            balancer.terminate()
            balancer.wait(5)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
